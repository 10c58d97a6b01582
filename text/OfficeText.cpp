// SPDX-License-Identifier: MIT
#include "text/OfficeText.h"

#include "classify/PathNames.h"
#include "text/StringRules.h"

#include <QStringView>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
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

// Every target is at least this long, so its first units are compared in one go.
constexpr std::size_t kShortestTarget = 4;

struct Replacement {
    std::u16string_view target;  // at least kShortestTarget units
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

// The rule whose target the text at `at` begins with, or null.
template <std::size_t N>
const Replacement *ruleAt(const char16_t *at, const char16_t *end, const Replacement (&rules)[N])
{
    const auto available = static_cast<std::size_t>(end - at);
    if (available < kShortestTarget) {
        return nullptr;
    }
    for (const Replacement &rule : rules) {
        const std::size_t length = rule.target.size();
        // The fixed-size comparison of the first units sorts most candidates out.
        if (std::memcmp(at, rule.target.data(), kShortestTarget * sizeof(char16_t)) == 0 &&
            length <= available &&
            std::equal(at + kShortestTarget, at + length, rule.target.begin() + kShortestTarget)) {
            return &rule;
        }
    }
    return nullptr;
}

// Why each rule set can be applied in one pass, and the break pass fused with the tag walk, with
// the result of one PKWReplaceAll per rule in the rules' order followed by the walk: every target
// begins with its set's opening character ('<' or '&') and ends with its closing one ('>' or
// ';'), and neither appears anywhere else in the set's targets, so occurrences of different
// targets never overlap and each pass replaces exactly the occurrences found in the original
// text. A replacement holds neither character of its own set, so none makes an occurrence for a
// later pass, and the break replacements (a newline, a tab) neither start nor end a tag. No
// replacement is longer than its target, so results are written into buffers of the input's
// length.

template <std::size_t N>
constexpr bool targetsAreLongEnough(const Replacement (&rules)[N])
{
    return std::all_of(std::begin(rules), std::end(rules), [](const Replacement &rule) {
        return rule.target.size() >= kShortestTarget;
    });
}
static_assert(targetsAreLongEnough(kBreakMarkup) && targetsAreLongEnough(kEntities));

// Break markup to newlines and tab markup to tabs, then every tag dropped, brackets included,
// with nothing in its place: the first ">" after a "<" ends a tag, a "<" inside it has no
// effect, and an unclosed tag runs to the end. Break markup met inside a tag was replaced
// before the walk, so its replacement is dropped with the tag and its ">" does not end it.
QString breakMarkupReplacedAndTagsDropped(const QString &xml)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(xml.constData());
    const char16_t *const end = in + xml.size();
    QString result(xml.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    bool insideTag = false;
    while (in != end) {
        const char16_t c = *in;
        if (c == u'<') {
            if (const Replacement *rule = ruleAt(in, end, kBreakMarkup)) {
                if (!insideTag) {
                    out = std::copy(rule->replacement.begin(), rule->replacement.end(), out);
                }
                in += rule->target.size();
                continue;
            }
            insideTag = true;
        } else if (insideTag) {
            insideTag = c != u'>';
        } else {
            *out++ = c;
        }
        ++in;
    }
    result.truncate(out - reinterpret_cast<const char16_t *>(result.constData()));
    return result;
}

// The longest numeric character reference decoded ("&#x10FFFF;", "&#1114111;" and their
// leading zeros); a longer one is left as it stands.
constexpr std::size_t kLongestNumericReference = 16;

// The character of the numeric character reference ("&#233;", "&#x65E5;") at `at`, and the
// reference's length; nothing when there is none there or it names no character (zero, a
// surrogate, past U+10FFFF).
struct NumericReference {
    char32_t character;
    std::size_t length;
};

std::optional<NumericReference> numericReferenceAt(const char16_t *at, const char16_t *end)
{
    const auto available = std::min(static_cast<std::size_t>(end - at), kLongestNumericReference);
    if (available < 4 || at[1] != u'#') {
        return std::nullopt;
    }
    const bool hex = at[2] == u'x' || at[2] == u'X';
    std::size_t index = hex ? 3 : 2;
    const std::size_t firstDigit = index;
    char32_t value = 0;
    for (; index < available && at[index] != u';'; ++index) {
        const char16_t c = at[index];
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (hex && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (hex && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        if (value > 0x10ffff) {
            return std::nullopt;
        }
    }
    if (index == firstDigit || index >= available || value == 0 ||
        (value >= 0xd800 && value <= 0xdfff)) {
        return std::nullopt;
    }
    return NumericReference{value, index + 1};
}

// Each entity decoded once: the six passes in one, with the numeric character references.
QString entitiesDecoded(const QString &text)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = in + text.size();
    const char16_t *hit = std::find(in, end, u'&');
    if (hit == end) {
        return text;  // Nothing to decode: keep the shared buffer.
    }
    QString result(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    while (hit != end) {
        out = std::copy(in, hit, out);
        if (const Replacement *rule = ruleAt(hit, end, kEntities)) {
            out = std::copy(rule->replacement.begin(), rule->replacement.end(), out);
            in = hit + rule->target.size();
        } else if (const std::optional<NumericReference> reference = numericReferenceAt(hit, end)) {
            // At least four units ("&#9;") become at most two.
            if (QChar::requiresSurrogates(reference->character)) {
                *out++ = QChar::highSurrogate(reference->character);
                *out++ = QChar::lowSurrogate(reference->character);
            } else {
                *out++ = static_cast<char16_t>(reference->character);
            }
            in = hit + reference->length;
        } else {
            *out++ = *hit;
            in = hit + 1;
        }
        hit = std::find(in, end, u'&');
    }
    out = std::copy(in, end, out);
    result.truncate(out - reinterpret_cast<const char16_t *>(result.constData()));
    return result;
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
    QString text = entitiesDecoded(breakMarkupReplacedAndTagsDropped(xml));

    // Runs of three or more newlines become two; each pass shortens every run by a third.
    const QString threeNewlines = QStringLiteral("\n\n\n");
    const QString twoNewlines = QStringLiteral("\n\n");
    while (PKWReplaceAll(text, threeNewlines, twoNewlines) > 0) {
    }

    // QString's white space is the set the rule names: U+0009-U+000D, U+0085 and the Unicode
    // separators (category Z), no-break space among them.
    return text.trimmed();
}
