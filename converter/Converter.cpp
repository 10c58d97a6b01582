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

// How much of a file is read first, to tell what it is.
constexpr size_t kFirstBytes = size_t{64} << 10;

// True when the first bytes of a file hold nothing but the space an RTF document may begin
// with (looksLikeRTF), and too little after it to tell "{\rtf": whether the whole file is RTF is
// still open.
bool onlySpaceSoFar(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    const size_t text = bytes.find_first_not_of(" \t\r\n");
    return text == std::string_view::npos || bytes.size() - text < 5;
}

std::string_view skipLeadingSpace(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

// A document file opened for reading: a regular file, read in parts as far as needed, or a
// folder.
class DocumentFile {
public:
    enum class Kind { File, Folder, Failed };

    explicit DocumentFile(const std::string &path)
        // O_NONBLOCK: opening a FIFO must not wait for a writer.
        : _fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        struct stat info {};
        if (!_fd.valid() || fstat(_fd.get(), &info) != 0) {
            _error = std::strerror(errno);
        } else if (S_ISDIR(info.st_mode)) {
            _kind = Kind::Folder;
        } else if (!S_ISREG(info.st_mode)) {
            _error = "not a regular file";
        } else if (static_cast<unsigned long long>(info.st_size) > kMaxDocumentBytes) {
            _error = "file too large";
        } else {
            _kind = Kind::File;
            _size = static_cast<size_t>(info.st_size);
        }
    }

    Kind kind() const { return _kind; }
    // Why the file could not be opened.
    const std::string &error() const { return _error; }
    // Why a read failed, or nullptr when none has.
    const char *readError() const { return _readError; }
    // The size the file had when it was opened.
    size_t size() const { return _size; }
    // True once a read has found the end.
    bool ended() const { return _ended; }

    // Appends the file's next bytes to `bytes` until it holds `limit` bytes or the file ends.
    // False when reading failed.
    [[nodiscard]] bool readUpTo(std::string &bytes, size_t limit)
    {
        char buffer[65536];
        while (bytes.size() < limit) {
            const long n = read(buffer, std::min(sizeof buffer, limit - bytes.size()));
            if (n < 0)
                return false;
            if (n == 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // The reader of a page (PageRead) over a DocumentFile.
    static long readPage(void *file, char *buffer, size_t size)
    {
        return static_cast<DocumentFile *>(file)->read(buffer, size);
    }

private:
    long read(char *buffer, size_t size)
    {
        for (;;) {
            const ssize_t n = ::read(_fd.get(), buffer, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // Kept as strerror's text, which allocates nothing: a page's reader must not
                // throw.
                _readError = std::strerror(errno);
                return -1;
            }
            if (n == 0)
                _ended = true;
            return n;
        }
    }

    PKWUniqueFd _fd;
    Kind _kind = Kind::Failed;
    std::string _error;
    const char *_readError = nullptr;
    size_t _size = 0;
    bool _ended = false;
};

// Reads a regular file, whole or (when `limit` is smaller than the file) its first `limit`
// bytes; a folder is reported as such.
enum class ReadResult { Read, Folder, Failed };

ReadResult readFile(const std::string &path, std::string &bytes, std::string &error,
                    size_t limit = kMaxDocumentBytes)
{
    DocumentFile file(path);
    switch (file.kind()) {
        case DocumentFile::Kind::File: break;
        case DocumentFile::Kind::Folder: return ReadResult::Folder;
        case DocumentFile::Kind::Failed: error = file.error(); return ReadResult::Failed;
    }
    bytes.clear();
    reserveWithPages(bytes, std::min(file.size(), limit));
    if (!file.readUpTo(bytes, limit)) {
        error = file.readError();
        return ReadResult::Failed;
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

Conversion convertDocumentAtPath(const std::string &path)
{
    DocumentFile file(path);
    switch (file.kind()) {
        case DocumentFile::Kind::File: break;
        case DocumentFile::Kind::Folder: return convertRTFD(path);
        case DocumentFile::Kind::Failed: return failure(file.error());
    }
    const std::string extension = extensionOf(path);
    // The first bytes tell what the document is. A page is read on from there only as far as
    // its text needs: never more than kMaxPageBytes, and for a large page far less.
    std::string bytes;
    size_t head = kFirstBytes;
    for (;;) {
        if (!file.readUpTo(bytes, head))
            return failure(file.readError());
        if (bytes.empty())
            return failure("empty file");
        if (sniffDocumentFormat(bytes, extension) != DocumentFormat::HTML)
            break;
        if (file.ended() || bytes.size() > kMaxPageBytes || !onlySpaceSoFar(bytes)) {
            Conversion conversion = convertHTMLPage({bytes, DocumentFile::readPage, &file});
            if (!conversion.text && file.readError() != nullptr)
                conversion.error = file.readError();
            return conversion;
        }
        head = std::min(head * 4, kMaxPageBytes + 1);
    }
    // Anything else is read whole.
    reserveWithPages(bytes, file.size());
    if (!file.readUpTo(bytes, kMaxDocumentBytes))
        return failure(file.readError());
    return convertDocumentBytes(bytes, extension);
}

}  // namespace pkw::converter
