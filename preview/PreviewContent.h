// SPDX-License-Identifier: MIT
// The one switch from a file's kind to its content and from the content to a view.
#pragma once

#include "classify/PreviewKind.h"
#include "graphics/FittedSize.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class PKWLogPort;

struct PKWPreviewContent {
    std::unique_ptr<QWidget> view;
    // The window's content size for the view.
    PKWSize size;
};

// The view of the file at path, read as kind says (the rich-document converter at
// converterPath): a picture view for images and PDF documents, a text view for the rest.
// Nothing when the file cannot be shown; then exactly one line, with the full path, went to log.
std::optional<PKWPreviewContent> PKWPreviewContentForPath(const QString &path, PKWPreviewKind kind,
                                                          const QString &converterPath,
                                                          PKWLogPort &log);
