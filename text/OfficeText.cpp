// SPDX-License-Identifier: MIT
#include "text/OfficeText.h"

#include "classify/PathNames.h"
#include "text/StringRules.h"

#include <QStringView>
#include <algorithm>
#include <string_view>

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

struct Replacement {
    std::u16string_view target;
    std::u16string_view replacement;
};

// Markup that ends a paragraph, a heading, a line or a table row becomes a newline, then Word's
// tab markup a tab, in this order. No other markup is a separator.
constexpr Replacement kBreakMarkup[] = {
    {u"</w:p>", u"\n"},    {u"</a:p>", u"\n"},
    {u"</text:p>", u"\n"}, {u"</text:h>", u"\n"},
    {u"<w:br/>", u"\n"},   {u"<w:br />", u"\n"},
    {u"<a:br/>", u"\n"},   {u"<text:line-break/>", u"\n"},
    {u"</tr>", u"\n"},     {u"<w:tab/>", u"\t"},
};

// The entities, decoded in this order. "&amp;" comes last, so text that spells an entity
// ("&amp;lt;") keeps it ("&lt;").
constexpr Replacement kEntities[] = {
    {u"&lt;", u"<"},   {u"&gt;", u">"},  {u"&quot;", u"\""},
    {u"&apos;", u"'"}, {u"&#39;", u"'"}, {u"&amp;", u"&"},
};

// The same as one PKWReplaceAll pass per rule, in the rules' order, for rule sets like the two
// above, in one pass over the text instead of one per rule. That holds because every target
// begins with the opening character and ends with a closing one ('>' or ';') that appear nowhere
// else in any target, and no replacement holds the opening character: occurrences of different
// targets can never overlap, so each pass would replace exactly the occurrences found in the
// original text, and no replacement can make an occurrence for a later pass. No replacement is
// longer than its target, so the result is written into a buffer of the input's length.
template <std::size_t N>
QString replaceEachInOnePass(const QString &text, char16_t opening, const Replacement (&rules)[N])
{
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = in + text.size();
    const char16_t *hit = std::find(in, end, opening);
    if (hit == end) {
        return text;  // Nothing to replace: keep the shared buffer.
    }
    QString result(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    while (hit != end) {
        out = std::copy(in, hit, out);
        const std::u16string_view rest(hit, static_cast<std::size_t>(end - hit));
        in = hit + 1;
        *out++ = *hit;
        for (const Replacement &rule : rules) {
            // The second unit sorts most candidates out before a full comparison.
            if (rest.size() > 1 && rest[1] == rule.target[1] && rest.starts_with(rule.target)) {
                out = std::copy(rule.replacement.begin(), rule.replacement.end(), out - 1);
                in = hit + rule.target.size();
                break;
            }
        }
        hit = std::find(in, end, opening);
    }
    out = std::copy(in, end, out);
    result.truncate(out - reinterpret_cast<const char16_t *>(result.constData()));
    return result;
}

// Drops every tag, brackets included, and puts nothing in its place: the first ">" after a "<"
// ends the tag, a "<" inside it has no effect, and an unclosed tag runs to the end. The output
// never outgrows the input, so it is written into a buffer of the input's length.
QString stripTags(const QString &text)
{
    QString stripped(text.size(), Qt::Uninitialized);
    QChar *out = stripped.data();
    bool insideTag = false;
    for (const QChar c : text) {
        if (insideTag) {
            insideTag = c != u'>';
        } else if (c == u'<') {
            insideTag = true;
        } else {
            *out++ = c;
        }
    }
    stripped.truncate(out - stripped.constData());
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
    QString text = replaceEachInOnePass(xml, u'<', kBreakMarkup);
    text = stripTags(text);
    text = replaceEachInOnePass(text, u'&', kEntities);

    // Runs of three or more newlines become two; each pass shortens every run by a third.
    const QString threeNewlines = QStringLiteral("\n\n\n");
    const QString twoNewlines = QStringLiteral("\n\n");
    while (PKWReplaceAll(text, threeNewlines, twoNewlines) > 0) {
    }

    // QString's white space is the set the rule names: U+0009-U+000D, U+0085 and the Unicode
    // separators (category Z), no-break space among them.
    return text.trimmed();
}
