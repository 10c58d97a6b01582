// SPDX-License-Identifier: MIT
// The Office text rules written out as their plain sequence of replacement passes, one
// PKWReplaceAll per target and a character walk for the tags. The program's own version fuses
// passes for speed; tests and the fuzzer check it against this one.
#pragma once

#include "text/StringRules.h"

#include <QString>
#include <QStringView>
#include <algorithm>

inline QString PKWPlainTextFromOfficeXMLByPasses(const QString &xml)
{
    QString text = xml;
    for (const char *markup : {"</w:p>", "</a:p>", "</text:p>", "</text:h>", "<w:br/>", "<w:br />",
                               "<a:br/>", "<text:line-break/>", "</tr>"}) {
        PKWReplaceAll(text, QString::fromLatin1(markup), QStringLiteral("\n"));
    }
    PKWReplaceAll(text, QStringLiteral("<w:tab/>"), QStringLiteral("\t"));

    QString stripped;
    stripped.reserve(text.size());
    bool insideTag = false;
    for (const QChar c : text) {
        if (insideTag) {
            if (c == u'>') {
                insideTag = false;
            }
        } else if (c == u'<') {
            insideTag = true;
        } else {
            stripped.append(c);
        }
    }

    const char *entities[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}};
    for (const auto &entity : entities) {
        PKWReplaceAll(stripped, QString::fromLatin1(entity[0]), QString::fromLatin1(entity[1]));
    }
    // Last, in one walk so that each is decoded once: "&amp;" and the numeric character
    // references (decimal or hexadecimal, of a character from U+0001 up, not a surrogate).
    QString decoded;
    for (qsizetype i = 0; i < stripped.size();) {
        if (QStringView(stripped).sliced(i).startsWith(u"&amp;")) {
            decoded.append(u'&');
            i += 5;
            continue;
        }
        if (QStringView(stripped).sliced(i).startsWith(u"&#")) {
            const qsizetype semicolon = stripped.indexOf(u';', i);
            const bool hex =
                i + 2 < stripped.size() && (stripped[i + 2] == u'x' || stripped[i + 2] == u'X');
            const QString digits =
                semicolon < 0 ? QString()
                              : stripped.mid(i + (hex ? 3 : 2), semicolon - i - (hex ? 3 : 2));
            bool ok = false;
            const uint value = digits.toUInt(&ok, hex ? 16 : 10);
            const bool plainDigits =
                !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [hex](QChar c) {
                    return c.isDigit() || (hex && QStringLiteral("abcdefABCDEF").contains(c));
                });
            if (ok && plainDigits && digits.size() + (hex ? 4 : 3) <= 16 && value > 0 &&
                value <= 0x10ffff && (value < 0xd800 || value > 0xdfff)) {
                decoded.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&value), 1));
                i = semicolon + 1;
                continue;
            }
        }
        decoded.append(stripped[i]);
        ++i;
    }
    stripped = decoded;
    while (PKWReplaceAll(stripped, QStringLiteral("\n\n\n"), QStringLiteral("\n\n")) > 0) {
    }
    return stripped.trimmed();
}
