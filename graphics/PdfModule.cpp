// SPDX-License-Identifier: MIT
// The PDF module's entry point (graphics/PdfModule.h).
#include "graphics/PdfModule.h"

#include "graphics/PopplerDocument.h"

#include <poppler-document.h>
#include <poppler-page.h>
#include <type_traits>

// Opens the document, takes its first page and copies that page's boxes out as plain numbers, each
// step running only if the one before succeeded. The caller's boxes are written only with the
// first-page answer, and both poppler objects are freed before returning.
extern "C" __attribute__((visibility("default"))) int pkw_pdf_module_first_page(const char *path,
                                                                                PKWPageBoxes *boxes)
{
    if (path == nullptr || boxes == nullptr) {
        return kPKWPdfModuleUnreadable;
    }
    try {
        const std::unique_ptr<poppler::document> document = PKWOpenPopplerDocument(path);
        if (!document) {
            return kPKWPdfModuleUnreadable;
        }
        // Declared after the document, so it is destroyed first, while the document it came from
        // still exists.
        const std::unique_ptr<poppler::page> page = PKWFirstPage(*document);
        if (!page) {
            return kPKWPdfModuleNoPages;
        }
        *boxes = PKWBoxesOfPage(*page);
        return kPKWPdfModuleFirstPage;
    } catch (...) {
        // Poppler's binding is not meant to throw; an allocation failure inside it still may.
        return kPKWPdfModuleUnreadable;
    }
}

// The program casts the symbol it looks up by name, so a changed signature would otherwise surface
// only at the call.
static_assert(std::is_same_v<decltype(&pkw_pdf_module_first_page), PKWPdfModuleFirstPage>,
              "the entry point has the type the program calls it with");
