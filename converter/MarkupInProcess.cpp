// SPDX-License-Identifier: MIT
// The HTML and web-archive readers called directly, for the converter library and the module.
#include <string>

#include "converter/HtmlReader.h"
#include "converter/MarkupReaders.h"
#include "converter/WebArchiveReader.h"

namespace pkw::converter {

// Turns markup into a Conversion by direct calls to the readers: a document in memory is
// dispatched on its format, a page pulled from a source goes straight to the HTML reader, and a
// missing text becomes a failure with its reason.
Conversion convertMarkupDocument(DocumentFormat format, std::string_view bytes)
{
    switch (format) {
        case DocumentFormat::HTML: {
            auto text = convertHTMLToText(bytes);
            // Tests for a missing text, not an empty one: a page without text still converts, to
            // an empty string.
            if (!text)
                return Conversion{std::nullopt, "HTML page could not be read"};
            return Conversion{std::move(text), {}};
        }
        case DocumentFormat::WebArchive: {
            std::string error;
            auto text = convertWebArchiveToText(bytes, error);
            return Conversion{std::move(text), std::move(error)};
        }
        default: break;
    }
    return Conversion{std::nullopt, "not an HTML page or web archive"};
}

Conversion convertHTMLPage(const PageSource &page)
{
    bool readFailed = false;
    auto text = convertHTMLPageToText(page, readFailed);
    // The flag matters only when there is no text: it tells a failed source from a page the parser
    // built no document for.
    if (!text)
        return Conversion{std::nullopt, readFailed ? "the page could not be read"
                                                   : "HTML page could not be read"};
    return Conversion{std::move(text), {}};
}

}  // namespace pkw::converter
