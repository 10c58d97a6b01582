// SPDX-License-Identifier: MIT
// textutil: converts one document (doc, rtf, rtfd, html, htm, webarchive) to plain text.
//   textutil -convert txt -stdout [--] FILE
// The text goes to standard output in UTF-8 (exit 0). On failure nothing goes to standard
// output, one line to standard error, and the exit status is 1; a wrong command line gets the
// usage line and status 2.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "converter/CommandLine.h"
#include "converter/Converter.h"
#include "converter/Memory.h"

namespace {

// Writes all of the text; answers false when the reader has gone (the preview stops reading
// at its cap) or the write fails.
bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A path or reason as part of one line of text: control characters would break the one-line
// report, and a hostile document can put them into a reason.
std::string printable(const std::string &text)
{
    std::string printable = text;
    for (char &c : printable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return printable;
}

}  // namespace

int main(int argc, char **argv)
{
    // A closed pipe is an ordinary end here, reported by write() rather than by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Whatever a document holds, the converter stays inside its bound: past it an allocation
    // fails and the conversion with it, and the desktop keeps its memory.
    if (!pkw::converter::limitAddressSpace(pkw::converter::kAddressSpaceLimit)) {
        std::fprintf(stderr, "textutil: cannot limit its own memory\n");
        return 1;
    }

    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto path = pkw::converter::documentPathFromArguments(arguments);
    if (!path) {
        std::fprintf(stderr, "%s\n", pkw::converter::kUsageLine);
        return 2;
    }
    pkw::converter::Conversion conversion;
    try {
        conversion = pkw::converter::convertDocumentAtPath(*path);
    } catch (const std::bad_alloc &) {
        conversion = pkw::converter::Conversion{std::nullopt, "out of memory"};
    }
    if (!conversion.text) {
        std::fprintf(stderr, "textutil: %s: %s\n", printable(*path).c_str(),
                     printable(conversion.error).c_str());
        return 1;
    }
    return writeAll(STDOUT_FILENO, *conversion.text) ? 0 : 1;
}
