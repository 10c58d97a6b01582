// SPDX-License-Identifier: MIT
#include "converter/HtmlReader.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "converter/TextEncoding.h"
#include "converter/TextLayout.h"

namespace pkw::converter {
namespace {

// How an element shapes the text.
enum class Role {
    Inline,
    Skip,       // nothing inside is shown (script, style, head…)
    Block,      // on its own lines
    Paragraph,  // on its own lines, a blank line before and after
    Break,      // <br>
    List,       // <ul>, <menu>, <dir>
    OrderedList,
    ListItem,
    Table,
    Row,
    Cell,
    Preformatted,
};

Role roleForElement(const char *name)
{
    static const std::unordered_map<std::string_view, Role> kRoles = {
        {"script", Role::Skip},
        {"style", Role::Skip},
        {"head", Role::Skip},
        {"title", Role::Skip},
        {"noscript", Role::Skip},
        {"template", Role::Skip},
        {"iframe", Role::Skip},
        {"svg", Role::Skip},
        {"object", Role::Inline},
        {"input", Role::Skip},
        {"datalist", Role::Skip},
        {"noembed", Role::Skip},
        {"noframes", Role::Skip},

        {"p", Role::Paragraph},
        {"h1", Role::Paragraph},
        {"h2", Role::Paragraph},
        {"h3", Role::Paragraph},
        {"h4", Role::Paragraph},
        {"h5", Role::Paragraph},
        {"h6", Role::Paragraph},
        {"blockquote", Role::Paragraph},
        {"dl", Role::Paragraph},
        {"figure", Role::Paragraph},
        {"hr", Role::Paragraph},
        {"address", Role::Paragraph},
        {"fieldset", Role::Paragraph},

        {"div", Role::Block},
        {"section", Role::Block},
        {"article", Role::Block},
        {"header", Role::Block},
        {"footer", Role::Block},
        {"nav", Role::Block},
        {"main", Role::Block},
        {"aside", Role::Block},
        {"form", Role::Block},
        {"center", Role::Block},
        {"caption", Role::Block},
        {"dt", Role::Block},
        {"dd", Role::Block},
        {"figcaption", Role::Block},
        {"legend", Role::Block},
        {"details", Role::Block},
        {"summary", Role::Block},
        {"body", Role::Block},
        {"html", Role::Block},
        {"option", Role::Block},
        {"frameset", Role::Block},
        {"tbody", Role::Block},
        {"thead", Role::Block},
        {"tfoot", Role::Block},

        {"br", Role::Break},
        {"ul", Role::List},
        {"menu", Role::List},
        {"dir", Role::List},
        {"ol", Role::OrderedList},
        {"li", Role::ListItem},
        {"table", Role::Table},
        {"tr", Role::Row},
        {"td", Role::Cell},
        {"th", Role::Cell},
        {"pre", Role::Preformatted},
        {"listing", Role::Preformatted},
        {"xmp", Role::Preformatted},
        {"plaintext", Role::Preformatted},
        {"textarea", Role::Preformatted},
    };
    auto found = kRoles.find(name);
    return found == kRoles.end() ? Role::Inline : found->second;
}

bool isHTMLSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Builds the text as a browser would show it, white space collapsed.
class PageLayout {
public:
    void text(std::string_view s)
    {
        if (_preformatted > 0) {
            preformattedText(s);
            return;
        }
        for (unsigned char c : s) {
            if (isHTMLSpace(c)) {
                _pendingSpace = true;
                continue;
            }
            startWriting();
            if (_pendingSpace && !_atLineStart)
                _out.push_back(' ');
            _pendingSpace = false;
            _out.push_back(static_cast<char>(c));
            _atLineStart = false;
        }
    }

    // At least `count` line feeds before whatever comes next (none at the very start).
    void boundary(int count)
    {
        _pendingLines = std::max(_pendingLines, count);
        _pendingSpace = false;
    }

    void lineBreak()
    {
        startWriting();
        _out.push_back('\n');
        _atLineStart = true;
        _pendingSpace = false;
    }

    // Text that begins a line of its own, such as a list bullet: what follows starts fresh.
    void marker(std::string_view s)
    {
        startWriting();
        _out.append(s);
        _atLineStart = true;
        _pendingSpace = false;
    }

    void enterPreformatted() { ++_preformatted; }
    void leavePreformatted() { --_preformatted; }

    std::string take()
    {
        finishText(_out);
        return std::move(_out);
    }

private:
    void startWriting()
    {
        if (_pendingLines == 0)
            return;
        if (!_out.empty()) {
            int have = 0;
            for (auto it = _out.rbegin(); it != _out.rend() && *it == '\n' && have < _pendingLines;
                 ++it) {
                ++have;
            }
            _out.append(static_cast<size_t>(_pendingLines - have), '\n');
            _atLineStart = true;
        }
        _pendingLines = 0;
        _pendingSpace = false;
    }

    void preformattedText(std::string_view s)
    {
        startWriting();
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c == '\r') {
                if (i + 1 < s.size() && s[i + 1] == '\n')
                    continue;
                c = '\n';
            }
            _out.push_back(c);
        }
        if (!s.empty())
            _atLineStart = _out.back() == '\n';
        _pendingSpace = false;
    }

    std::string _out;
    int _pendingLines = 0;
    bool _pendingSpace = false;
    bool _atLineStart = true;
    int _preformatted = 0;
};

// Walks the document tree into a PageLayout.
class PageWalker {
public:
    explicit PageWalker(PageLayout &layout) : _layout(layout) {}

    void walk(xmlNodePtr node, int depth)
    {
        // The parser caps its own nesting; this guards the walk whatever the tree.
        if (depth > kMaxDepth)
            return;
        for (xmlNodePtr child = node; child != nullptr; child = child->next) {
            switch (child->type) {
                case XML_TEXT_NODE:
                    if (child->content != nullptr) {
                        _layout.text(reinterpret_cast<const char *>(child->content));
                    }
                    break;
                case XML_ELEMENT_NODE: element(child, depth); break;
                default: break;  // comments, processing instructions, DTD
            }
        }
    }

private:
    static constexpr int kMaxDepth = 1000;

    struct ListLevel {
        bool ordered;
        long next;
    };

    void element(xmlNodePtr node, int depth)
    {
        Role role = roleForElement(reinterpret_cast<const char *>(node->name));
        switch (role) {
            case Role::Skip: return;
            case Role::Break: _layout.lineBreak(); return;
            case Role::Inline: walk(node->children, depth + 1); return;
            case Role::Block:
            case Role::Paragraph: {
                int lines = role == Role::Paragraph ? 2 : 1;
                _layout.boundary(lines);
                walk(node->children, depth + 1);
                _layout.boundary(lines);
                return;
            }
            case Role::Preformatted:
                _layout.boundary(2);
                _layout.enterPreformatted();
                walk(node->children, depth + 1);
                _layout.leavePreformatted();
                _layout.boundary(2);
                return;
            case Role::List:
            case Role::OrderedList: {
                // A list inside a list item hangs under it; a list of its own stands apart.
                int lines = _lists.empty() ? 2 : 1;
                _layout.boundary(lines);
                _lists.push_back({role == Role::OrderedList, startNumber(node)});
                walk(node->children, depth + 1);
                _lists.pop_back();
                _layout.boundary(lines);
                return;
            }
            case Role::ListItem: listItem(node, depth); return;
            case Role::Table:
                _layout.boundary(2);
                _cellsInRow.push_back(0);
                walk(node->children, depth + 1);
                _cellsInRow.pop_back();
                _layout.boundary(2);
                return;
            case Role::Row:
                _layout.boundary(1);
                if (!_cellsInRow.empty())
                    _cellsInRow.back() = 0;
                walk(node->children, depth + 1);
                _layout.boundary(1);
                return;
            case Role::Cell:
                if (!_cellsInRow.empty() && _cellsInRow.back()++ > 0)
                    _layout.marker("\t");
                walk(node->children, depth + 1);
                return;
        }
    }

    void listItem(xmlNodePtr node, int depth)
    {
        _layout.boundary(1);
        std::string marker(_lists.size() > 1 ? (_lists.size() - 1) * 4 : 0, ' ');
        if (!_lists.empty() && _lists.back().ordered) {
            marker += std::to_string(_lists.back().next++) + ". ";
        } else {
            marker += "\xE2\x80\xA2 ";  // •
        }
        _layout.marker(marker);
        walk(node->children, depth + 1);
        _layout.boundary(1);
    }

    static long startNumber(xmlNodePtr list)
    {
        std::unique_ptr<xmlChar, decltype(xmlFree)> start(
            xmlGetProp(list, reinterpret_cast<const xmlChar *>("start")), xmlFree);
        if (!start)
            return 1;
        char *end = nullptr;
        long value = std::strtol(reinterpret_cast<const char *>(start.get()), &end, 10);
        return (end == reinterpret_cast<const char *>(start.get()) || value < -1000000000 ||
                value > 1000000000)
                   ? 1
                   : value;
    }

    PageLayout &_layout;
    std::vector<ListLevel> _lists;
    std::vector<int> _cellsInRow;
};

void ignoreParserMessage(void *, const char *, ...) {}
void ignoreStructuredError(void *, xmlErrorPtr) {}

// Finds charset=VALUE inside one tag's text (lower-cased), as <meta charset> and the
// http-equiv content attribute both carry it.
std::string_view charsetInTag(std::string_view tag)
{
    size_t at = tag.find("charset");
    while (at != std::string_view::npos) {
        size_t i = at + 7;
        while (i < tag.size() && isHTMLSpace(tag[i])) ++i;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && (isHTMLSpace(tag[i]) || tag[i] == '"' || tag[i] == '\'')) ++i;
            size_t end = i;
            while (end < tag.size() && !isHTMLSpace(tag[end]) && tag[end] != '"' &&
                   tag[end] != '\'' && tag[end] != ';' && tag[end] != '>' && tag[end] != '/') {
                ++end;
            }
            if (end > i)
                return tag.substr(i, end - i);
        }
        at = tag.find("charset", at + 7);
    }
    return {};
}

const char *charsetFromMeta(std::string_view bytes)
{
    std::string head(bytes.substr(0, 8192));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view view(head);
    size_t at = view.find("<meta");
    while (at != std::string_view::npos) {
        size_t end = view.find('>', at);
        std::string_view tag =
            view.substr(at, end == std::string_view::npos ? view.npos : end - at);
        std::string_view label = charsetInTag(tag);
        if (!label.empty()) {
            const char *charset = charsetForLabel(label);
            // A page cannot declare itself UTF-16 in ASCII; browsers read it as UTF-8 then.
            if (charset != nullptr && std::strncmp(charset, "UTF-16", 6) == 0)
                return "UTF-8";
            if (charset != nullptr)
                return charset;
        }
        if (end == std::string_view::npos)
            break;
        at = view.find("<meta", end);
    }
    return nullptr;
}

}  // namespace

const char *detectHTMLCharset(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return "UTF-8";
    if (bytes.starts_with("\xFF\xFE"))
        return "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF"))
        return "UTF-16BE";
    if (const char *declared = charsetFromMeta(bytes))
        return declared;
    if (isValidUTF8(bytes))
        return "UTF-8";
    if (const char *japanese = guessJapaneseCharset(bytes))
        return japanese;
    return "CP1252";
}

std::optional<std::string> convertHTMLToText(std::string_view bytes, const char *charset)
{
    if (charset == nullptr)
        charset = detectHTMLCharset(bytes);
    // The byte order mark has done its work.
    if (bytes.starts_with("\xEF\xBB\xBF") && std::strcmp(charset, "UTF-8") == 0) {
        bytes.remove_prefix(3);
    } else if ((bytes.starts_with("\xFF\xFE") && std::strcmp(charset, "UTF-16LE") == 0) ||
               (bytes.starts_with("\xFE\xFF") && std::strcmp(charset, "UTF-16BE") == 0)) {
        bytes.remove_prefix(2);
    }
    if (std::strcmp(charset, "UTF-8") == 0 && isValidUTF8(bytes)) {
        return convertUTF8HTMLToText(bytes);
    }
    auto utf8 = convertToUTF8(bytes, charset, /*strict=*/false);
    if (!utf8)
        utf8 = convertToUTF8(bytes, "CP1252", /*strict=*/false);
    if (!utf8)
        return std::nullopt;
    return convertUTF8HTMLToText(*utf8);
}

std::optional<std::string> convertUTF8HTMLToText(std::string_view utf8)
{
    if (utf8.size() > INT_MAX)
        return std::nullopt;
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, ignoreParserMessage);
    xmlSetStructuredErrorFunc(nullptr, ignoreStructuredError);
    // The text is UTF-8 already: the parser must not switch on the page's own <meta> again.
    constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                             HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", kOptions),
        xmlFreeDoc);
    if (!doc) {
        // The parser builds nothing from a page with no markup and no text at all.
        bool blank = std::all_of(utf8.begin(), utf8.end(),
                                 [](unsigned char c) { return isHTMLSpace(c) || c == 0; });
        if (blank)
            return std::string();
        return std::nullopt;
    }
    PageLayout layout;
    PageWalker walker(layout);
    walker.walk(xmlDocGetRootElement(doc.get()), 0);
    return layout.take();
}

}  // namespace pkw::converter
