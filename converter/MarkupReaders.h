// SPDX-License-Identifier: MIT
// HTML pages and web archives: the readers that need libxml2 (and with it ICU) and libplist.
// The converter library runs them in process (MarkupInProcess.cpp). The textutil program
// instead loads them on first use from its HTML module, a shared object installed beside it
// (HtmlModuleLoader.cpp, HtmlModule.cpp), so that a Word or RTF document never pays for
// loading those libraries at start-up.
#pragma once

#include <cstddef>
#include <string_view>

#include "converter/Converter.h"
#include "converter/PageSource.h"

namespace pkw::converter {

// Converts an HTML page or a web archive (the only formats it accepts) held in memory.
Conversion convertMarkupDocument(DocumentFormat format, std::string_view bytes);

// Converts an HTML page pulled from its source as far as its text needs
// (convertHTMLPageToText). When the source fails, the conversion fails; the source itself knows
// why.
Conversion convertHTMLPage(const PageSource &page);

// The file name of the HTML module, in the program's own folder.
inline constexpr const char *kHtmlModuleFileName = "textutil-html.so";

}  // namespace pkw::converter

extern "C" {
// A receiver of bytes from the module: answers 1 when it took them, 0 when it could not (out
// of memory). It must not throw.
typedef int (*PkwHtmlModuleSink)(void *receiver, const char *bytes, size_t size);

// The rest of a page, pulled by the module: puts at most `size` bytes into `buffer` and answers
// how many, 0 at the end, -1 when reading failed. It must not throw.
typedef long (*PkwHtmlModuleRead)(void *source, char *buffer, size_t size);

// The module's one entry point, a C function so that the program and the module share no C++
// runtime state (the program may carry its own static copy of the C++ library). It converts a
// document of the format `format` (a DocumentFormat value): the `size` bytes at `bytes`, or,
// when `read` is not null (an HTML page only), those as the page's first bytes and the rest as
// `read` gives them from `source`, pulled only as far as the page's text needs. On success it
// hands the text to `text` and answers 1; on failure it hands the reason to `error` (when it
// can) and answers 0. The version in its name changes whenever this signature or the meaning
// of its arguments does.
typedef int (*PkwHtmlModuleConvert)(int format, const char *bytes, size_t size,
                                    PkwHtmlModuleRead read, void *source, PkwHtmlModuleSink text,
                                    PkwHtmlModuleSink error, void *receiver);
}

#define PKW_HTML_MODULE_ENTRY "pkw_html_module_convert_v2"
