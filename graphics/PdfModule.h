// SPDX-License-Identifier: MIT
// The PDF module (peekwell-pdf.so): the one piece of the program that opens a PDF with poppler,
// loaded the first time a PDF is previewed, so that a picture or a text preview never loads
// poppler and the libraries beneath it. It answers, for a file, whether the document opens and
// the boxes of its first page; the page itself is rendered by the page program.
#pragma once

#include "graphics/PageBoxes.h"

// The module's file name, beside the page program (libexec/peekwell, or graphics/ in a build
// tree).
inline constexpr char kPKWPdfModuleFileName[] = "peekwell-pdf.so";

// What the entry point answers.
enum PKWPdfModuleAnswer : int {
    // Poppler cannot open the file, or the document is locked (needs a password to be read).
    kPKWPdfModuleUnreadable = 0,
    // The document opens and has no pages.
    kPKWPdfModuleNoPages = 1,
    // The document opens; *boxes holds its first page's boxes.
    kPKWPdfModuleFirstPage = 2,
};

// int entry(const char *path, PKWPageBoxes *boxes): path is the file's name in the file
// system's encoding. Poppler's own diagnostics are dropped; no exception leaves it.
#define PKW_PDF_MODULE_ENTRY "pkw_pdf_module_first_page"
extern "C" {
using PKWPdfModuleFirstPage = int (*)(const char *path, PKWPageBoxes *boxes);
}
