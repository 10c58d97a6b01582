// SPDX-License-Identifier: MIT
// Texts shown to the user: English first, then "  /  " and the Japanese, in one string.
#pragma once

#include <QString>

// The text of a UTF-8 literal, as every text the user sees is written in the source.
inline QString PKWText(const char *utf8)
{
    return QString::fromUtf8(utf8);
}
