// SPDX-License-Identifier: MIT
// PDF documents through poppler's C++ binding: loading one quietly and measuring its first
// page. Linked by the PDF module (graphics/PdfModule.h) and the fuzzer, never by the program.
#pragma once

#include "graphics/PageBoxes.h"

#include <memory>
#include <string>

namespace poppler {
class document;
class page;
}  // namespace poppler

// Loads the PDF whose name (in the file system's encoding) is fileName. Answers null when
// poppler cannot open it, and for a locked document (one that needs a password to be read):
// neither can be shown. Poppler's own diagnostics are dropped.
std::unique_ptr<poppler::document> PKWOpenPopplerDocument(const std::string &fileName);

// Page 1 of the document, or null when it has no pages.
std::unique_ptr<poppler::page> PKWFirstPage(const poppler::document &document);

PKWPageBoxes PKWBoxesOfPage(const poppler::page &page);
