// SPDX-License-Identifier: MIT
// Image thumbnails and the first page of PDF documents as preview windows.
#include "app/AppDelegate.h"
#include "graphics/PdfPage.h"
#include "graphics/PreviewView.h"
#include "graphics/Thumbnail.h"

#include <poppler-document.h>
#include <poppler-page.h>
#include <sys/stat.h>
#include <QFile>
#include <cmath>

namespace {

constexpr float kMaxContentWidth = 760;
constexpr float kMaxContentHeight = 600;
constexpr float kMinContentWidth = 200;
constexpr float kMinContentHeight = 150;
constexpr float kMaxScale = 1;

// Only regular files are decoded: opening a FIFO named like a picture would wait for a writer
// forever, and a device would be read without end.
bool isRegularFile(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

std::unique_ptr<PKWPreviewView> makeViewOfSize(PKWSize size)
{
    auto view = std::make_unique<PKWPreviewView>();
    view->resize(qRound(size.width), qRound(size.height));
    return view;
}

}  // namespace

PKWSize PKWAppDelegate::fittedSizeForImageSize(PKWSize imageSize)
{
    const float width = imageSize.width;
    const float height = imageSize.height;
    // A side that is not a number or infinite (a PDF box can claim that) has no usable size
    // either; without this the window would be given a size of NaN.
    if (width <= 0 || height <= 0 || !std::isfinite(width) || !std::isfinite(height)) {
        return PKWSize{kMaxContentWidth, kMaxContentHeight};
    }
    float scale = std::min(kMaxContentWidth / width, kMaxContentHeight / height);
    if (scale > kMaxScale) {
        scale = kMaxScale;
    }
    // The minimums enlarge the window, not the picture: the view centres what it draws.
    float fittedWidth = scale * width;
    float fittedHeight = scale * height;
    if (fittedWidth < kMinContentWidth) {
        fittedWidth = kMinContentWidth;
    }
    if (fittedHeight < kMinContentHeight) {
        fittedHeight = kMinContentHeight;
    }
    return PKWSize{fittedWidth, fittedHeight};
}

bool PKWAppDelegate::buildImageWindowForPath(const QString &path, const QString &filename)
{
    std::optional<QImage> thumbnail = isRegularFile(path) ? PKWReadThumbnail(path) : std::nullopt;
    if (!thumbnail) {
        logLine("Peekwell: 画像を読み込めませんでした: %@", path);
        return false;
    }
    const PKWSize size =
        fittedSizeForImageSize(PKWSize{float(thumbnail->width()), float(thumbnail->height())});
    std::unique_ptr<PKWPreviewView> view = makeViewOfSize(size);
    view->setCGImage(std::move(thumbnail));
    installContentView(std::move(view), size, filename);
    return true;
}

bool PKWAppDelegate::buildPDFWindowForPath(const QString &path, const QString &filename)
{
    std::shared_ptr<poppler::document> document =
        isRegularFile(path) ? PKWLoadPDFDocument(path) : nullptr;
    if (!document) {
        logLine("Peekwell: PDFを読み込めませんでした: %@", path);
        return false;
    }
    const std::unique_ptr<poppler::page> page = PKWFirstPage(*document);
    if (!page) {
        logLine("Peekwell: PDFにページがありません: %@", path);
        return false;
    }
    // The size comes from the unturned media box; its origin and the rotation play no part.
    const PKWPageBoxes boxes = PKWBoxesOfPage(*page);
    const PKWSize size = fittedSizeForImageSize(PKWSize{boxes.mediaWidth, boxes.mediaHeight});
    std::unique_ptr<PKWPreviewView> view = makeViewOfSize(size);
    view->setPDFDocument(std::move(document));
    installContentView(std::move(view), size, filename);
    return true;
}
