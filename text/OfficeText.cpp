// SPDX-License-Identifier: MIT
#include "text/OfficeText.h"

#include "classify/PathNames.h"
#include "text/StringRules.h"

#include <iterator>

namespace {

struct MemberRule {
    const char *extensionPrefix;
    const char *member;
};

// Prefix tests in this order; the first that holds decides.
constexpr MemberRule kMemberRules[] = {
    {"doc", "word/document.xml"},     {"dot", "word/document.xml"},
    {"ppt", "ppt/slides/slide*.xml"}, {"pps", "ppt/slides/slide*.xml"},
    {"xls", "xl/sharedStrings.xml"},
};
constexpr const char *kOpenDocumentMember = "content.xml";

// Markup that ends a paragraph, a heading, a line or a table row, in the order it is replaced.
constexpr const char *kBreakMarkup[] = {
    "</w:p>",   "</a:p>",  "</text:p>",          "</text:h>", "<w:br/>",
    "<w:br />", "<a:br/>", "<text:line-break/>", "</tr>",
};

struct Entity {
    const char *target;
    const char *replacement;
};

// "&amp;" comes last, so text that spells an entity ("&amp;lt;") keeps it ("&lt;").
constexpr Entity kEntities[] = {
    {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"},
};

// Drops every tag, brackets included, and puts nothing in its place.
QString stripTags(const QString &text)
{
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
    return stripped;
}

}  // namespace

QString PKWOfficeMemberForPath(const QString &path)
{
    const QString extension = PKWPathExtension(path).toLower();
    for (const MemberRule &rule : kMemberRules) {
        if (extension.startsWith(QLatin1String(rule.extensionPrefix))) {
            return QString::fromLatin1(rule.member);
        }
    }
    return QString::fromLatin1(kOpenDocumentMember);
}

QString PKWPlainTextFromOfficeXML(const QString &xml)
{
    QString text = xml;
    const QString newline(QChar(u'\n'));
    for (const char *markup : kBreakMarkup) {
        PKWReplaceAll(text, QString::fromLatin1(markup), newline);
    }
    PKWReplaceAll(text, QStringLiteral("<w:tab/>"), QStringLiteral("\t"));

    text = stripTags(text);

    for (const Entity &entity : kEntities) {
        PKWReplaceAll(text, QString::fromLatin1(entity.target),
                      QString::fromLatin1(entity.replacement));
    }

    const QString threeNewlines = QStringLiteral("\n\n\n");
    const QString twoNewlines = QStringLiteral("\n\n");
    while (PKWReplaceAll(text, threeNewlines, twoNewlines) > 0) {
    }

    // QString's white space is the set the rule names: U+0009-U+000D, U+0085 and the Unicode
    // separators (category Z), no-break space among them.
    return text.trimmed();
}
