// SPDX-License-Identifier: MIT
#include "converter/PropertyListShape.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace pkw::converter {
namespace {

constexpr std::size_t kTrailerSize = 32;

// Reads `width` bytes (1 to 8) at `at` as a big-endian number; nothing past the end.
std::optional<std::uint64_t> bigEndian(std::string_view bytes, std::uint64_t at,
                                       std::uint64_t width)
{
    if (width == 0 || width > 8 || at > bytes.size() || width > bytes.size() - at)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// One object of a binary list, as far as its shape goes.
struct BinaryObject {
    std::uint64_t children = 0;    // references that follow at `references`
    std::uint64_t references = 0;  // offset of the first reference
    std::uint64_t payload = 0;     // bytes of data or string libplist copies for it
};

class BinaryListWalk {
public:
    explicit BinaryListWalk(std::string_view bytes) : _bytes(bytes) {}

    bool check(std::string &error)
    {
        const std::uint64_t trailer = _bytes.size() - kTrailerSize;
        const auto offsetSize = bigEndian(_bytes, trailer + 6, 1);
        const auto referenceSize = bigEndian(_bytes, trailer + 7, 1);
        const auto objects = bigEndian(_bytes, trailer + 8, 8);
        const auto top = bigEndian(_bytes, trailer + 16, 8);
        const auto table = bigEndian(_bytes, trailer + 24, 8);
        if (!offsetSize || !referenceSize || !objects || !top || !table || *offsetSize == 0 ||
            *offsetSize > 8 || *referenceSize == 0 || *referenceSize > 8 || *top >= *objects)
            return true;  // not walkable: libplist refuses it
        if (*objects > kMaxPropertyListObjects) {
            error = "web archive with too many objects";
            return false;
        }
        _offsetSize = *offsetSize;
        _referenceSize = *referenceSize;
        _table = *table;
        _objects = *objects;
        // The data and strings of a tree built without sharing are at most the list's own
        // size; sharing that multiplies them many times over is no real archive's.
        _payloadBudget = 4 * static_cast<std::uint64_t>(_bytes.size()) + (std::uint64_t{1} << 20);
        return walk(*top, error);
    }

private:
    enum class State : unsigned char { Unseen, Open, Done };

    struct Frame {
        std::uint64_t object;
        BinaryObject shape;
        std::uint64_t next = 0;   // the next reference to follow
        std::uint64_t nodes = 1;  // of the tree below, this object included
        std::uint64_t payload = 0;
    };

    std::optional<std::uint64_t> offsetOf(std::uint64_t object) const
    {
        if (_table > UINT64_MAX / 2 || object > (UINT64_MAX / 2 - _table) / _offsetSize)
            return std::nullopt;
        return bigEndian(_bytes, _table + object * _offsetSize, _offsetSize);
    }

    // A count as binary lists write it: in the marker's low four bits, or (when they are all
    // set) as an integer object that follows.
    std::optional<std::uint64_t> count(std::uint64_t at, unsigned info, std::uint64_t &after) const
    {
        if (info != 0x0F) {
            after = at + 1;
            return info;
        }
        const auto marker = bigEndian(_bytes, at + 1, 1);
        if (!marker || (*marker & 0xF0) != 0x10 || (*marker & 0x0F) > 3)
            return std::nullopt;
        const std::uint64_t width = std::uint64_t{1} << (*marker & 0x0F);
        after = at + 2 + width;
        return bigEndian(_bytes, at + 2, width);
    }

    BinaryObject shapeOf(std::uint64_t object) const
    {
        BinaryObject shape;
        const auto at = offsetOf(object);
        if (!at)
            return shape;
        const auto marker = bigEndian(_bytes, *at, 1);
        if (!marker)
            return shape;
        const unsigned type = static_cast<unsigned>(*marker >> 4);
        const unsigned info = static_cast<unsigned>(*marker & 0x0F);
        std::uint64_t after = 0;
        switch (type) {
            case 0x4:  // data
            case 0x5:  // ASCII string
            case 0x6:  // UTF-16 string: each unit is up to three bytes of UTF-8
            case 0x7:  // UTF-8 string
                if (const auto length = count(*at, info, after))
                    shape.payload = type == 0x6 ? saturatingAdd(*length, 2 * *length) : *length;
                break;
            case 0xA:  // array
            case 0xC:  // set
            case 0xD:  // dictionary: keys, then values
                if (const auto length = count(*at, info, after)) {
                    const std::uint64_t children = type == 0xD ? 2 * *length : *length;
                    // References past the end make libplist refuse the list; none are followed.
                    if (*length <= _bytes.size() && after <= _bytes.size() &&
                        children <= (_bytes.size() - after) / _referenceSize) {
                        shape.children = children;
                        shape.references = after;
                    }
                }
                break;
            default: break;  // numbers, dates, booleans, UIDs: nothing below them
        }
        return shape;
    }

    bool walk(std::uint64_t top, std::string &error)
    {
        std::vector<State> state(_objects, State::Unseen);
        std::vector<std::uint64_t> nodes(_objects, 0);
        std::vector<std::uint64_t> payload(_objects, 0);
        std::vector<Frame> path;
        auto open = [&](std::uint64_t object) {
            state[object] = State::Open;
            Frame frame{object, shapeOf(object)};
            frame.payload = frame.shape.payload;
            path.push_back(frame);
        };
        open(top);
        while (!path.empty()) {
            Frame &frame = path.back();
            if (frame.nodes > kMaxPropertyListObjects || frame.payload > _payloadBudget) {
                error = "web archive whose objects expand too far";
                return false;
            }
            if (frame.next < frame.shape.children) {
                const auto child = bigEndian(
                    _bytes, frame.shape.references + frame.next * _referenceSize, _referenceSize);
                ++frame.next;
                if (!child || *child >= _objects)
                    continue;  // libplist refuses the list there
                switch (state[*child]) {
                    case State::Done:
                        frame.nodes = saturatingAdd(frame.nodes, nodes[*child]);
                        frame.payload = saturatingAdd(frame.payload, payload[*child]);
                        continue;
                    case State::Open:
                        error = "web archive whose objects hold themselves";
                        return false;
                    case State::Unseen:
                        if (path.size() >= kMaxPropertyListDepth) {
                            error = "web archive nested too deep";
                            return false;
                        }
                        open(*child);
                        continue;
                }
            }
            state[frame.object] = State::Done;
            nodes[frame.object] = frame.nodes;
            payload[frame.object] = frame.payload;
            const std::uint64_t doneNodes = frame.nodes;
            const std::uint64_t donePayload = frame.payload;
            path.pop_back();
            if (!path.empty()) {
                path.back().nodes = saturatingAdd(path.back().nodes, doneNodes);
                path.back().payload = saturatingAdd(path.back().payload, donePayload);
            }
        }
        return true;
    }

    std::string_view _bytes;
    std::uint64_t _offsetSize = 1;
    std::uint64_t _referenceSize = 1;
    std::uint64_t _table = 0;
    std::uint64_t _objects = 0;
    std::uint64_t _payloadBudget = 0;
};

// The deepest nesting of elements in XML text: comments, processing instructions, CDATA
// sections and declarations do not nest; an element closed by "/>" holds nothing.
bool checkXMLDepth(std::string_view text, std::string &error)
{
    std::size_t depth = 0;
    std::size_t at = 0;
    auto skipPast = [&](std::string_view end) {
        std::size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at += 4;
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at += 9;
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            at += 2;
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            if (depth > 0)
                --depth;
            skipPast(">");
        } else {
            std::size_t end = text.find('>', at);
            if (end == std::string_view::npos)
                break;
            if (text[end - 1] != '/' && ++depth > kMaxPropertyListDepth) {
                error = "web archive nested too deep";
                return false;
            }
            at = end + 1;
        }
    }
    return true;
}

}  // namespace

bool checkPropertyListShape(std::string_view bytes, std::string &error)
{
    if (bytes.starts_with("bplist00")) {
        if (bytes.size() < 8 + kTrailerSize)
            return true;  // libplist refuses it
        return BinaryListWalk(bytes).check(error);
    }
    return checkXMLDepth(bytes, error);
}

}  // namespace pkw::converter
