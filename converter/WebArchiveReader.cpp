// SPDX-License-Identifier: MIT
#include "converter/WebArchiveReader.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "converter/HtmlReader.h"
#include "converter/PropertyListShape.h"
#include "converter/TextEncoding.h"
#include "converter/TextLayout.h"

namespace pkw::converter {
namespace {

// Takes a web archive from raw bytes to text: size and shape checks, the libplist parse, the walk
// from the root dictionary through WebMainResource to WebResourceData, then a branch on the MIME
// type. One PlistOwner holds the parsed tree; the nodes and the data view are borrowed from it, so
// they are good only while it lives. Strings are copied out instead.
struct PlistFree {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistOwner = std::unique_ptr<void, PlistFree>;

// Reads a string by pointer and length: libplist's copying getter asserts (and so aborts the
// process) on a string with a NUL inside, which a hostile archive can hold.
std::optional<std::string> stringValue(plist_t dict, const char *key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char *value = plist_get_string_ptr(node, &length);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value, static_cast<size_t>(length));
}

}  // namespace

std::optional<std::string> convertWebArchiveToText(std::string_view bytes, std::string &error)
{
    // libplist takes a 32-bit length, so the cast below would cut a larger size: 4 GiB + 10 bytes
    // would be parsed as 10.
    if (bytes.size() > UINT32_MAX) {
        error = "web archive too large";
        return std::nullopt;
    }
    if (!checkPropertyListShape(bytes, error))
        return std::nullopt;
    plist_t rootNode = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &rootNode);
    // Owned before the first check, so each later return frees the tree.
    PlistOwner root(rootNode);
    if (!root || plist_get_node_type(rootNode) != PLIST_DICT) {
        error = "not a web archive (no property list)";
        return std::nullopt;
    }
    plist_t main = plist_dict_get_item(rootNode, "WebMainResource");
    if (main == nullptr || plist_get_node_type(main) != PLIST_DICT) {
        error = "web archive without a main resource";
        return std::nullopt;
    }
    plist_t dataNode = plist_dict_get_item(main, "WebResourceData");
    if (dataNode == nullptr || plist_get_node_type(dataNode) != PLIST_DATA) {
        error = "web archive main resource without data";
        return std::nullopt;
    }
    uint64_t length = 0;
    const char *dataBytes = plist_get_data_ptr(dataNode, &length);
    // A null data pointer gives an empty view, and the conversion goes on with an empty resource.
    std::string_view data(dataBytes != nullptr ? dataBytes : "",
                          dataBytes != nullptr ? static_cast<size_t>(length) : 0);

    // A missing or non-string MIME type counts as HTML.
    std::string mimeType = stringValue(main, "WebResourceMIMEType").value_or("text/html");
    const char *charset = nullptr;
    if (auto name = stringValue(main, "WebResourceTextEncodingName")) {
        // An unknown label gives nullptr, just as an absent name does, which leaves the charset to
        // detection.
        charset = charsetForLabel(*name);
    }

    if (mimeType.starts_with("text/plain")) {
        if (charset == nullptr)
            charset = detectHTMLCharset(data);
        auto text = convertToUTF8(data, charset, /*strict=*/false);
        // Lenient decoding answers nothing only for an unknown character set name, so this retry
        // is about the name, not about bad bytes.
        if (!text)
            text = convertToUTF8(data, "CP1252", /*strict=*/false);
        if (!text) {
            error = "web archive text could not be decoded";
            return std::nullopt;
        }
        // Cut first: finishText may then add its line feed, so the result can be one byte over the
        // limit.
        cutText(*text);
        finishText(*text);
        return text;
    }
    if (!mimeType.starts_with("text/html") && !mimeType.starts_with("application/xhtml")) {
        error = "web archive main resource is not a page (" + mimeType + ")";
        return std::nullopt;
    }
    auto text = convertHTMLToText(data, charset);
    if (!text)
        error = "web archive page could not be read";
    return text;
}

}  // namespace pkw::converter
