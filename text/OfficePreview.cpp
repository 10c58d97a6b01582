// SPDX-License-Identifier: MIT
// Office Open XML and OpenDocument packages: the text of their main XML member.
#include "app/AppDelegate.h"

// Not built yet: until the extraction exists, packages are not previewed.
bool PKWAppDelegate::buildOfficeZipWindowForPath(const QString &, const QString &)
{
    return false;
}
