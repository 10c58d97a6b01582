// SPDX-License-Identifier: MIT
// Rich documents (doc, rtf, rtfd, html, htm, webarchive) through the document converter.
#include "app/AppDelegate.h"

// Not built yet: until the converter runner exists, rich documents are not previewed.
bool PKWAppDelegate::buildTextutilWindowForPath(const QString &, const QString &)
{
    return false;
}
