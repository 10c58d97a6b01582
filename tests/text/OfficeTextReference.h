// SPDX-License-Identifier: MIT
// The Office text rules written out as their plain sequence of replacement passes, one
// PKWReplaceAll per target and a character walk for the tags. The program's own version fuses
// passes for speed; tests and the fuzzer check it against this one.
#pragma once

#include "text/StringRules.h"

#include <QString>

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

    const char *entities[][2] = {{"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
                                 {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto &entity : entities) {
        PKWReplaceAll(stripped, QString::fromLatin1(entity[0]), QString::fromLatin1(entity[1]));
    }
    while (PKWReplaceAll(stripped, QStringLiteral("\n\n\n"), QStringLiteral("\n\n")) > 0) {
    }
    return stripped.trimmed();
}
