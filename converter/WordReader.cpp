// SPDX-License-Identifier: MIT
#include "converter/WordReader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "converter/CompoundFile.h"
#include "converter/Memory.h"
#include "converter/TextEncoding.h"
#include "converter/TextLayout.h"

namespace pkw::converter {
namespace {

constexpr std::uint16_t kWord97Ident = 0xA5EC;
constexpr std::uint16_t kWord6Ident = 0xA5DC;
constexpr std::uint16_t kFirstWord97Version = 0x00C1;
constexpr std::uint16_t kEncryptedFlag = 0x0100;
constexpr std::uint16_t kTableStreamFlag = 0x0200;
constexpr std::uint16_t kObfuscatedFlag = 0x8000;
constexpr size_t kClxPairIndex = 33;   // fcClx/lcbClx in FibRgFcLcb97
constexpr size_t kMaxFieldDepth = 64;  // deeper nesting is read as instructions
// The characters gathered before layout: field instructions among them are dropped, so room
// for more than the text budget itself.
constexpr size_t kMaxRawTextBytes = 2 * kMaxTextBytes;

std::uint16_t u16(std::string_view b, size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32(std::string_view b, size_t at)
{
    return static_cast<std::uint32_t>(u16(b, at)) |
           (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

struct FileInformationBlock {
    bool useTable1 = false;
    std::uint32_t ccpText = 0;
    std::uint32_t fcClx = 0;
    std::uint32_t lcbClx = 0;
};

bool readFIB(std::string_view word, FileInformationBlock &fib, std::string &error)
{
    if (word.size() < 0x22) {
        error = "Word document with a truncated header";
        return false;
    }
    std::uint16_t ident = u16(word, 0);
    std::uint16_t version = u16(word, 2);
    if (ident == kWord6Ident || (ident == kWord97Ident && version < kFirstWord97Version)) {
        error = "Word 6/95 documents are not supported";
        return false;
    }
    if (ident != kWord97Ident) {
        error = "not a Word document";
        return false;
    }
    std::uint16_t flags = u16(word, 0x0A);
    if (flags & (kEncryptedFlag | kObfuscatedFlag)) {
        error = "encrypted Word document";
        return false;
    }
    fib.useTable1 = (flags & kTableStreamFlag) != 0;

    // FibBase (32 bytes), then three arrays, each led by its count.
    size_t at = 0x20;
    std::uint16_t csw = u16(word, at);
    at += 2 + static_cast<size_t>(csw) * 2;
    if (at + 2 > word.size()) {
        error = "Word document with a truncated header";
        return false;
    }
    std::uint16_t cslw = u16(word, at);
    size_t rgLw = at + 2;
    at = rgLw + static_cast<size_t>(cslw) * 4;
    if (cslw < 4 || at + 2 > word.size()) {
        error = "Word document with a truncated header";
        return false;
    }
    fib.ccpText = u32(word, rgLw + 12);
    std::uint16_t pairs = u16(word, at);
    size_t rgFcLcb = at + 2;
    if (pairs <= kClxPairIndex || rgFcLcb + (kClxPairIndex + 1) * 8 > word.size()) {
        error = "Word document with a truncated header";
        return false;
    }
    fib.fcClx = u32(word, rgFcLcb + kClxPairIndex * 8);
    fib.lcbClx = u32(word, rgFcLcb + kClxPairIndex * 8 + 4);
    return true;
}

// Finds the piece table (PlcPcd) inside the Clx, past any property runs (Prc).
bool findPieceTable(std::string_view table, const FileInformationBlock &fib,
                    std::string_view &pieces, std::string &error)
{
    if (fib.lcbClx == 0 || fib.fcClx > table.size() || fib.lcbClx > table.size() - fib.fcClx) {
        error = "Word document without a readable piece table";
        return false;
    }
    std::string_view clx = table.substr(fib.fcClx, fib.lcbClx);
    size_t at = 0;
    while (at < clx.size()) {
        unsigned char kind = static_cast<unsigned char>(clx[at]);
        if (kind == 0x01 && at + 3 <= clx.size()) {
            at += 3 + u16(clx, at + 1);
        } else if (kind == 0x02 && at + 5 <= clx.size()) {
            std::uint32_t length = u32(clx, at + 1);
            if (length > clx.size() - at - 5 || length < 4 || (length - 4) % 12 != 0)
                break;
            pieces = clx.substr(at + 5, length);
            return true;
        } else {
            break;
        }
    }
    error = "Word document with a broken piece table";
    return false;
}

// Gathers the main document's characters, piece by piece, as UTF-8 with Word's control
// characters still in place (they are ASCII, so they survive the conversion unchanged).
// The pieces of a real document cover the main text once, so together they hold at most
// ccpText characters; a table whose pieces overlap or repeat one range holds more, and what
// it holds past that many (or past the text budget) is not read.
bool readPieces(std::string_view word, std::string_view pieces, std::uint32_t ccpText,
                std::string &raw, std::string &error)
{
    size_t count = (pieces.size() - 4) / 12;
    size_t descriptors = (count + 1) * 4;
    // Opened on the first 8-bit piece only: iconv loads a module for it, and a document
    // saved by a recent word processor is often all UTF-16.
    std::optional<CharsetDecoder> windows1252;
    size_t charactersLeft = ccpText;
    for (size_t i = 0; i < count && charactersLeft > 0 && raw.size() < kMaxRawTextBytes; ++i) {
        std::uint32_t cpStart = u32(pieces, 4 * i);
        std::uint32_t cpEnd = u32(pieces, 4 * (i + 1));
        if (cpStart >= ccpText)
            break;
        cpEnd = std::min(cpEnd, ccpText);
        if (cpEnd <= cpStart)
            continue;
        // Each character makes at least one byte of UTF-8.
        size_t characters =
            std::min({size_t{cpEnd - cpStart}, charactersLeft, kMaxRawTextBytes - raw.size()});
        charactersLeft -= characters;
        std::uint32_t fc = u32(pieces, descriptors + 8 * i + 2);
        bool compressed = (fc & 0x40000000u) != 0;
        fc &= 0x3FFFFFFFu;
        size_t offset = compressed ? fc / 2 : fc;
        size_t length = compressed ? characters : characters * 2;
        if (offset > word.size() || length > word.size() - offset) {
            error = "Word document whose text lies outside it";
            return false;
        }
        std::string_view bytes = word.substr(offset, length);
        if (compressed) {
            if (!windows1252)
                windows1252.emplace("CP1252");
            windows1252->decode(bytes, raw, /*strict=*/false);
        } else {
            appendUTF16LE(raw, bytes);
        }
    }
    return true;
}

// Turns Word's marks into plain text: paragraph, cell, line, page and column marks become line
// feeds; field instructions go, field results stay; object anchors and the like go.
std::string layOutText(std::string_view raw)
{
    std::string out;
    reserveWithPages(out, raw.size());
    std::vector<bool> fieldInInstructions;  // one per open field, innermost last
    size_t overflowFields = 0;
    auto showing = [&] {
        return overflowFields == 0 &&
               std::none_of(fieldInInstructions.begin(), fieldInInstructions.end(),
                            [](bool instructions) { return instructions; });
    };
    bool visible = true;
    for (unsigned char c : raw) {
        if (c >= 0x20) {
            if (visible)
                out.push_back(static_cast<char>(c));
            continue;
        }
        switch (c) {
            case 0x13:  // field begin
                if (fieldInInstructions.size() < kMaxFieldDepth) {
                    fieldInInstructions.push_back(true);
                } else {
                    ++overflowFields;
                }
                break;
            case 0x14:  // field separator: the result follows
                if (overflowFields == 0 && !fieldInInstructions.empty()) {
                    fieldInInstructions.back() = false;
                }
                break;
            case 0x15:  // field end
                if (overflowFields > 0) {
                    --overflowFields;
                } else if (!fieldInInstructions.empty()) {
                    fieldInInstructions.pop_back();
                }
                break;
            case 0x0D:
            case 0x07:
            case 0x0B:
            case 0x0C:
            case 0x0E:
                if (visible)
                    out.push_back('\n');
                break;
            case 0x09:
                if (visible)
                    out.push_back('\t');
                break;
            case 0x1E:
                if (visible)
                    appendUTF8(out, 0x2011);  // non-breaking hyphen
                break;
            default: break;  // optional hyphens, picture and footnote anchors
        }
        visible = showing();
    }
    return out;
}

}  // namespace

std::optional<std::string> convertWordToText(std::string_view bytes, std::string &error)
{
    auto file = CompoundFile::open(bytes, error);
    if (!file)
        return std::nullopt;
    if (file->hasStream("EncryptionInfo")) {
        error = "encrypted Word document";
        return std::nullopt;
    }
    std::string wordStorage;
    auto word = file->readStream("WordDocument", wordStorage, error);
    if (!word) {
        if (!file->hasStream("WordDocument"))
            error = "compound file that is not a Word document";
        return std::nullopt;
    }
    FileInformationBlock fib;
    if (!readFIB(*word, fib, error))
        return std::nullopt;
    std::string tableStorage;
    auto table = file->readStream(fib.useTable1 ? "1Table" : "0Table", tableStorage, error);
    if (!table)
        return std::nullopt;
    std::string_view pieces;
    if (!findPieceTable(*table, fib, pieces, error))
        return std::nullopt;
    std::string raw;
    if (!readPieces(*word, pieces, fib.ccpText, raw, error))
        return std::nullopt;
    std::string text = layOutText(raw);
    cutText(text);
    finishText(text);
    return text;
}

}  // namespace pkw::converter
