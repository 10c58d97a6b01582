// SPDX-License-Identifier: MIT
// Image thumbnails and the first page of PDF documents.
#include "app/AppDelegate.h"

// Not built yet: until the picture view exists, images and PDF documents are not previewed.
bool PKWAppDelegate::buildImageWindowForPath(const QString &, const QString &)
{
    return false;
}

bool PKWAppDelegate::buildPDFWindowForPath(const QString &, const QString &)
{
    return false;
}

PKWSize PKWAppDelegate::fittedSizeForImageSize(PKWSize imageSize)
{
    return imageSize;
}
