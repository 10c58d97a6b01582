// SPDX-License-Identifier: MIT
#include "platform/Log.h"

namespace {

// Characters a terminal or a log viewer acts on instead of showing: the C0 and C1 controls and
// DEL (escape sequences, colours), the line and paragraph separators, and the bidirectional
// embeddings, overrides and isolates, which would reorder the rest of the line.
bool actsOnTheLine(char16_t u)
{
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029 ||
           (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

QString PKWEscapeForLogLine(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!actsOnTheLine(u)) {
            escaped.append(c);
            continue;
        }
        switch (u) {
            case u'\n': escaped.append(QLatin1String("\\n")); break;
            case u'\r': escaped.append(QLatin1String("\\r")); break;
            case u'\t': escaped.append(QLatin1String("\\t")); break;
            default:
                escaped.append(u <= 0xff ? QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'))
                                         : QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')));
        }
    }
    return escaped;
}

QString PKWFormatLogLine(const char *utf8Format, const QString &argument)
{
    QString line = QString::fromUtf8(utf8Format);
    const qsizetype at = line.indexOf(QLatin1String("%@"));
    if (at >= 0) {
        line.replace(at, 2, PKWEscapeForLogLine(argument));
    }
    return line;
}
