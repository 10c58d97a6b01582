// SPDX-License-Identifier: MIT
#include "converter/Converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "converter/MarkupReaders.h"
#include "converter/Memory.h"
#include "converter/RtfReader.h"
#include "converter/WebArchiveReader.h"
#include "converter/WordReader.h"
#include "platform/linux/UniqueFd.h"

namespace pkw::converter {
namespace {

// Works byte by byte, so non-ASCII text is not properly folded. The lambda takes `unsigned char`
// because std::tolower is undefined for negative values other than EOF.
std::string lowerCase(std::string_view s)
{
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A dot counts only after the last slash: "/a.b/readme" has no extension, "/a.b/Page.HTM" gives
// "htm".
std::string extensionOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = lowerCase(std::string_view(path).substr(dot + 1));
    while (!extension.empty() && extension.back() == '/') extension.pop_back();
    return extension;
}

bool startsWithCompoundFileSignature(std::string_view bytes)
{
    return bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

std::string_view skipLeadingSpace(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

// Reads a regular file, whole or (when `limit` is smaller than the file) its first `limit`
// bytes; a folder is reported as such.
enum class ReadResult { Read, Folder, Failed };

// `error` is set only with Failed; a Folder result leaves both `bytes` and `error` as they were.
// The type and size checks use the opened descriptor, not the path, so they describe the very file
// that is then read.
ReadResult readFile(const std::string &path, std::string &bytes, std::string &error,
                    size_t limit = kMaxDocumentBytes)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const PKWUniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        error = std::strerror(errno);
        return ReadResult::Failed;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        error = std::strerror(errno);
        return ReadResult::Failed;
    }
    if (S_ISDIR(info.st_mode))
        return ReadResult::Folder;
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return ReadResult::Failed;
    }
    // The whole file's size is judged here, even when `limit` asks only for its start.
    if (static_cast<unsigned long long>(info.st_size) > kMaxDocumentBytes) {
        error = "file too large";
        return ReadResult::Failed;
    }
    bytes.clear();
    // The size only sets how much is reserved; the loop below goes by what read() returns, so a
    // file that has shrunk since is simply shorter.
    reserveWithPages(bytes, std::min(static_cast<size_t>(info.st_size), limit));
    char buffer[65536];
    while (bytes.size() < limit) {
        // The request never passes `limit`. With a limit of 16 MiB + 1 and full reads, 256 rounds
        // give 16 MiB and the last one asks for a single byte.
        ssize_t n = read(fd.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
        // A signal arrived before any data did; nothing was lost, so the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<size_t>(n) > kMaxDocumentBytes) {
            error = "file too large";
            return ReadResult::Failed;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return ReadResult::Read;
}

Conversion failure(std::string error)
{
    return Conversion{std::nullopt, std::move(error)};
}

Conversion convertRTF(std::string_view bytes)
{
    auto text = convertRTFToText(bytes);
    if (!text)
        return failure("not an RTF document");
    return Conversion{std::move(text), {}};
}

// "Notes.rtfd" and "Notes.rtfd/" both lead to "Notes.rtfd/TXT.rtf", the one file of the package
// that is read.
Conversion convertRTFD(const std::string &folder)
{
    std::string bytes;
    std::string error;
    std::string inner = folder;
    if (inner.empty() || inner.back() != '/')
        inner += '/';
    inner += "TXT.rtf";
    switch (readFile(inner, bytes, error)) {
        case ReadResult::Read: break;
        case ReadResult::Folder: return failure("RTFD package whose TXT.rtf is a folder");
        case ReadResult::Failed:
            // readFile hands back only a message, so a missing file is recognised by comparing its
            // text with the one strerror gives for ENOENT.
            return failure(error == std::strerror(ENOENT) ? "RTFD package without TXT.rtf"
                                                          : "TXT.rtf: " + error);
    }
    if (!looksLikeRTF(bytes))
        return failure("RTFD package whose TXT.rtf is not RTF");
    return convertRTF(bytes);
}

}  // namespace

bool looksLikeHTML(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    // Leading space counts towards the 2048 bytes: a page that opens with more than that is not
    // recognised by content.
    std::string head = lowerCase(skipLeadingSpace(bytes.substr(0, 2048)));
    if (head.empty() || head.front() != '<')
        return false;
    // Other XML files open with the same declaration, so an html tag or doctype must also turn up
    // within the window.
    if (head.starts_with("<?xml")) {
        return head.find("<html") != std::string::npos ||
               head.find("<!doctype html") != std::string::npos;
    }
    // These are prefixes, so "<head" also accepts "<header". The paragraph tag is listed with its
    // closing bracket or a space, which keeps "<path" and the like out.
    for (const char *start :
         {"<!doctype html", "<html",   "<head", "<body",  "<meta", "<title", "<!--",
          "<div",           "<p>",     "<p ",   "<table", "<h1",   "<h2",    "<br",
          "<style",         "<script", "<link", "<base",  "<ul",   "<ol",    "<pre"}) {
        if (head.starts_with(start))
            return true;
    }
    return false;
}

// Content wins over the name: RTF saved as "letter.doc" goes to the RTF reader. The extension
// decides only when every content test fails, as for a page that starts with plain words or with a
// UTF-16 byte order mark.
DocumentFormat sniffDocumentFormat(std::string_view bytes, std::string_view extension,
                                   bool isFolder)
{
    if (isFolder)
        return DocumentFormat::RTFD;
    if (looksLikeRTF(bytes))
        return DocumentFormat::RTF;
    if (startsWithCompoundFileSignature(bytes))
        return DocumentFormat::Word;
    if (looksLikeBinaryPropertyList(bytes))
        return DocumentFormat::WebArchive;
    if (looksLikeHTML(bytes))
        return DocumentFormat::HTML;
    std::string ext = lowerCase(extension);
    if (ext == "html" || ext == "htm")
        return DocumentFormat::HTML;
    if (ext == "rtf")
        return DocumentFormat::RTF;
    if (ext == "doc")
        return DocumentFormat::Word;
    if (ext == "webarchive")
        return DocumentFormat::WebArchive;
    return DocumentFormat::Unknown;
}

Conversion convertDocumentBytes(std::string_view bytes, std::string_view extension)
{
    // Refused before sniffing, or an empty "page.html" would be taken for HTML by its extension.
    if (bytes.empty())
        return failure("empty file");
    DocumentFormat format = sniffDocumentFormat(bytes, extension);
    switch (format) {
        case DocumentFormat::HTML:
        case DocumentFormat::WebArchive: return convertMarkupDocument(format, bytes);
        case DocumentFormat::RTF: return convertRTF(bytes);
        case DocumentFormat::Word: {
            std::string error;
            auto text = convertWordToText(bytes, error);
            return Conversion{std::move(text), std::move(error)};
        }
        // The sniff above leaves `isFolder` false, so this case only keeps the switch complete.
        case DocumentFormat::RTFD: return failure("RTFD package is a folder");
        case DocumentFormat::Unknown: break;
    }
    return failure("unrecognised document format");
}

// Reads in two steps, so that a huge HTML page is never loaded whole: a 20 MiB page stays at its
// first 16 MiB + 1 bytes, while a 20 MiB Word file is read again in full.
Conversion convertDocumentAtPath(const std::string &path)
{
    std::string bytes;
    std::string error;
    // A page larger than the HTML reader reads is read only as far as it reads; the first
    // bytes of anything larger tell whether it is one.
    switch (readFile(path, bytes, error, kMaxPageBytes + 1)) {
        case ReadResult::Folder: return convertRTFD(path);
        case ReadResult::Failed: return failure(error);
        case ReadResult::Read: break;
    }
    const std::string extension = extensionOf(path);
    if (bytes.size() > kMaxPageBytes &&
        sniffDocumentFormat(bytes, extension) != DocumentFormat::HTML) {
        // The path is opened afresh and may have changed in between, so each outcome is handled
        // again. readFile clears `bytes` first, so the prefix is not doubled.
        switch (readFile(path, bytes, error)) {
            case ReadResult::Folder: return convertRTFD(path);
            case ReadResult::Failed: return failure(error);
            case ReadResult::Read: break;
        }
    }
    // Sniffs the same bytes and extension again, so a page kept as a prefix is still taken for
    // HTML.
    return convertDocumentBytes(bytes, extension);
}

}  // namespace pkw::converter
