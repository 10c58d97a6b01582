// SPDX-License-Identifier: MIT
// The HTML module of the textutil program: the HTML and web-archive readers behind one C entry
// point (see MarkupReaders.h). Only that entry point is exported.
#include <cstring>
#include <new>
#include <type_traits>

#include "converter/MarkupReaders.h"

namespace {

int fail(const char *reason, PkwHtmlModuleSink error, void *receiver)
{
    error(receiver, reason, std::strlen(reason));
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pkw_html_module_convert_v2(
    int format, const char *bytes, size_t size, PkwHtmlModuleRead read, void *source,
    PkwHtmlModuleSink text, PkwHtmlModuleSink error, void *receiver)
{
    static_assert(std::is_same_v<decltype(&pkw_html_module_convert_v2), PkwHtmlModuleConvert>);
    static_assert(std::is_same_v<PkwHtmlModuleRead, pkw::converter::PageRead>);
    using pkw::converter::DocumentFormat;
    auto documentFormat = static_cast<DocumentFormat>(format);
    if (documentFormat != DocumentFormat::HTML && documentFormat != DocumentFormat::WebArchive)
        return fail("not an HTML page or web archive", error, receiver);
    if (read != nullptr && documentFormat != DocumentFormat::HTML)
        return fail("only an HTML page is read a piece at a time", error, receiver);
    // No exception may leave a C function: running out of memory is reported as a failure.
    try {
        const std::string_view head(bytes, size);
        pkw::converter::Conversion conversion =
            read != nullptr ? pkw::converter::convertHTMLPage({head, read, source})
                            : pkw::converter::convertMarkupDocument(documentFormat, head);
        if (!conversion.text) {
            error(receiver, conversion.error.data(), conversion.error.size());
            return 0;
        }
        if (text(receiver, conversion.text->data(), conversion.text->size()) != 1)
            return fail("out of memory", error, receiver);
        return 1;
    } catch (const std::bad_alloc &) {
        return fail("out of memory", error, receiver);
    } catch (...) {
        return fail("the HTML reader failed", error, receiver);
    }
}
