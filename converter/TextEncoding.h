// SPDX-License-Identifier: MIT
// Character set conversion to UTF-8 for the converter's readers (iconv underneath).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pkw::converter {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// isValidUTF8 over bytes that come a piece at a time: a character cut at the end of one piece
// is carried over and checked whole with the next. The pieces are valid together, as one run of
// bytes, exactly when every check() answered true and finish() does.
class UTF8Checker {
public:
    // False at the first sequence known to be invalid; a check after that answers false again.
    [[nodiscard]] bool check(std::string_view piece);
    // True when no character is left cut short by the end of the last piece.
    [[nodiscard]] bool finish() const { return !_failed && _carried == 0; }

private:
    char _carry[4] = {};
    std::size_t _carried = 0;  // bytes of a cut character in _carry
    bool _failed = false;
};

// Appends the UTF-8 form of one code point; surrogates and values past U+10FFFF become U+FFFD.
void appendUTF8(std::string &out, char32_t codePoint);

// A reusable conversion from one character set to UTF-8 (one iconv descriptor, opened once).
class CharsetDecoder {
public:
    explicit CharsetDecoder(const char *charset);
    ~CharsetDecoder();
    CharsetDecoder(const CharsetDecoder &) = delete;
    CharsetDecoder &operator=(const CharsetDecoder &) = delete;

    bool valid() const;
    // Appends the UTF-8 form of the bytes to out. Strict: answers false at the first invalid
    // byte (out then holds what came before it). Lenient: each invalid byte, and a sequence cut
    // short by the end, becomes U+FFFD; answers true.
    bool decode(std::string_view bytes, std::string &out, bool strict);

private:
    void *_cd;
};

// Converts bytes in the named character set to UTF-8. Strict mode answers nothing at the first
// byte that is not valid in the set; lenient mode puts U+FFFD for such bytes and goes on. An
// unknown character set name answers nothing in both modes.
std::optional<std::string> convertToUTF8(std::string_view bytes, const char *charset, bool strict);

// The iconv name of a Windows code page as RTF and Word files number them (1252, 932…), or
// nullptr when the program does not know it.
const char *charsetForCodePage(int codePage);

// The Windows code page an RTF font's \fcharset stands for, or 0 when it names none.
int codePageForFontCharset(int fontCharset);

// Normalises a character set label from a web page or archive ("shift_jis", "x-sjis",
// "iso-8859-1"…) to the name iconv should use, or nullptr when it is not known. Labels that
// browsers treat as windows-1252 (latin1, ascii) map to it, as browsers do.
const char *charsetForLabel(std::string_view label);

// Guesses whether bytes that are not UTF-8 are Japanese text in Shift JIS or EUC-JP: answers
// the charset when the bytes decode strictly in it and read as Japanese (kana present), else
// nullptr.
const char *guessJapaneseCharset(std::string_view bytes);

// Converts UTF-16 code units (little-endian bytes) to UTF-8, pairing surrogates; lone
// surrogates become U+FFFD.
void appendUTF16LE(std::string &out, std::string_view bytes);

}  // namespace pkw::converter
