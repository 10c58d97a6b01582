// SPDX-License-Identifier: MIT
// The one switch from a file's kind to its content and from the content to a view.
#pragma once

#include "classify/PreviewKind.h"
#include "graphics/FittedSize.h"
#include "graphics/PictureContent.h"
#include "platform/Settings.h"
#include "text/TextContent.h"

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

// What reading a file for its preview found: the text, or the picture or PDF document, or the
// log line that says why there is none. It holds no widget, so it may be made on any thread.
struct PKWReadContent {
    std::optional<PKWTextContent> text;        // the text kinds
    std::optional<PKWPictureContent> picture;  // images and PDF documents
};

// Reads the file at path as kind says (the rich-document converter at converterPath; a picture
// for a window whose longer side is imageLongestSide at most). Touches no widget and writes no
// line: safe on a worker thread.
PKWReadContent PKWReadPreviewContent(const QString &path, PKWPreviewKind kind,
                                     const QString &converterPath,
                                     int imageLongestSide = kPKWDefaultImageLongestSide);

// The content size of the file at path, known before its read ends: for a picture whose decode
// takes long (PKWImageContentSizeBeforeDecode), nothing for the rest. Reads a header at most;
// touches no widget: safe on a worker thread.
std::optional<PKWSize> PKWContentSizeBeforeRead(const QString &path, PKWPreviewKind kind,
                                                int imageLongestSide = kPKWDefaultImageLongestSide);

// An empty picture view of size (white), for a preview shown before its picture is read; the
// picture comes with PKWFillPictureView.
PKWPreviewContent PKWEmptyPictureContent(PKWSize size);

// Puts what was read of the picture at path into view, an empty one of PKWEmptyPictureContent,
// and answers the content size; nothing when it cannot be shown: then the view is left as it was
// and exactly one line, with the full path, went to log.
std::optional<PKWSize> PKWFillPictureView(QWidget &view, PKWReadContent read, const QString &path,
                                          PKWLogPort &log);

// When what was read cannot be shown, the format of the log line that says why ("Peekwell:
// ...: %@"); null when it can.
const char *PKWReadFailureLogFormat(const PKWReadContent &read);

// The view for what was read (on the GUI thread): a picture view for images and PDF documents,
// a text view for the rest (in settings' font size, within its maximum size). Nothing when the
// file cannot be shown; then exactly one line, with the full path, went to log.
std::optional<PKWPreviewContent> PKWPreviewContentFromRead(
    PKWReadContent read, const QString &path, PKWLogPort &log,
    const PKWSettings &settings = PKWSettings());

// Both at once: the view of the file at path, read as kind says (the rich-document converter at
// converterPath): a picture view for images and PDF documents, a text view for the rest, sized
// by settings. Nothing when the file cannot be shown; then exactly one line, with the full
// path, went to log.
std::optional<PKWPreviewContent> PKWPreviewContentForPath(
    const QString &path, PKWPreviewKind kind, const QString &converterPath, PKWLogPort &log,
    const PKWSettings &settings = PKWSettings());
