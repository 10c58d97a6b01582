// SPDX-License-Identifier: MIT
// The textutil program keeps its HTML and web-archive readers in a module beside it, loaded
// only when a page or an archive comes: run as a process, it must read those exactly as the
// library does, start without libxml2 or libplist, load the module from its own folder only,
// and fail cleanly without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ConverterTestSupport.h"
#include "converter/Converter.h"

namespace pkw::converter {
namespace {

using test::fixturePath;
using test::ProcessResult;
using test::readWholeFile;
using test::runProgram;
using test::runTextutil;
using test::ScratchFolder;

namespace fs = std::filesystem;

ProcessResult convert(const std::string &program, const std::string &document,
                      const std::vector<std::string> &environment = {},
                      const std::string &folder = {})
{
    return runProgram(program, {"-convert", "txt", "-stdout", "--", document}, environment, folder);
}

size_t lineCount(const std::string &text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A copy of the program alone in a scratch folder, without its module.
std::string copyOfProgramIn(const ScratchFolder &scratch)
{
    std::string copy = scratch.path() + "/textutil";
    fs::copy_file(PEEKWELL_TEXTUTIL, copy);
    return copy;
}

// Pages and archives, converted or refused, as the library converts or refuses them in process.
TEST(TextutilHtmlModule, ProgramReadsPagesAndArchivesAsTheLibraryDoes)
{
    for (const char *name : {"html/layout.html", "html/shiftjis-http-equiv.html",
                             "html/utf16le-bom.html", "html/broken-markup.html",
                             "webarchive/utf8.webarchive", "webarchive/plain-text.webarchive",
                             "webarchive/image.webarchive", "webarchive/not-a-plist.webarchive",
                             "webarchive/fuzz-string-with-nul.webarchive", "doc/really-html.doc"}) {
        Conversion expected = convertDocumentAtPath(fixturePath(name));
        ProcessResult result = runTextutil({"-convert", "txt", "-stdout", "--", fixturePath(name)});
        if (expected.text) {
            EXPECT_EQ(0, result.exitStatus) << name << ": " << result.standardError;
            EXPECT_EQ(*expected.text, result.standardOutput) << name;
            EXPECT_TRUE(result.standardError.empty()) << name << ": " << result.standardError;
        } else {
            EXPECT_EQ(1, result.exitStatus) << name;
            EXPECT_TRUE(result.standardOutput.empty()) << name;
            // As the program prints it: control characters (a quoted NUL...) become '?'.
            std::string reason = expected.error;
            std::replace_if(
                reason.begin(), reason.end(),
                [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
            EXPECT_NE(result.standardError.find(reason), std::string::npos)
                << name << ": " << result.standardError;
            EXPECT_EQ(1u, lineCount(result.standardError)) << name << ": " << result.standardError;
        }
    }
}

// The dynamic loader lists what the program needs at start-up (and stops there).
TEST(TextutilHtmlModule, ProgramStartsWithoutTheMarkupLibraries)
{
    ProcessResult listed =
        convert(PEEKWELL_TEXTUTIL, fixturePath("rtf/layout.rtf"), {"LD_TRACE_LOADED_OBJECTS=1"});
    ASSERT_EQ(0, listed.exitStatus) << listed.standardError;
    ASSERT_NE(listed.standardOutput.find("libc.so"), std::string::npos) << listed.standardOutput;
    for (const char *library : {"libxml2", "libicu", "libplist"}) {
        EXPECT_EQ(listed.standardOutput.find(library), std::string::npos) << library << " in:\n"
                                                                          << listed.standardOutput;
    }
}

// Without its module the program still converts Word and RTF documents; a page or an archive
// fails with one line, nothing on standard output and status 1. Neither the current folder
// nor the library search path can stand in for the program's own folder.
TEST(TextutilHtmlModule, WithoutTheModuleOnlyPagesAndArchivesFail)
{
    ScratchFolder scratch;
    std::string program = copyOfProgramIn(scratch);
    ScratchFolder elsewhere;
    fs::copy_file(PEEKWELL_TEXTUTIL_HTML_MODULE, elsewhere.path() + "/textutil-html.so");

    for (const char *name : {"rtf/layout.rtf", "doc/report.doc", "rtfd/note.rtfd"}) {
        ProcessResult result = convert(program, fixturePath(name));
        EXPECT_EQ(0, result.exitStatus) << name << ": " << result.standardError;
        EXPECT_EQ(readWholeFile(fixturePath(std::string(name) + ".txt")), result.standardOutput)
            << name;
    }
    const std::vector<std::vector<std::string>> environments = {
        {}, {"LD_LIBRARY_PATH=" + elsewhere.path()}};
    for (const char *name : {"html/layout.html", "webarchive/utf8.webarchive"}) {
        for (const auto &environment : environments) {
            ProcessResult result =
                convert(program, fixturePath(name), environment, elsewhere.path());
            EXPECT_EQ(1, result.exitStatus) << name;
            EXPECT_TRUE(result.standardOutput.empty()) << name;
            EXPECT_EQ(1u, lineCount(result.standardError)) << name << ": " << result.standardError;
            EXPECT_EQ(0u, result.standardError.find("textutil: ")) << result.standardError;
            EXPECT_NE(result.standardError.find("HTML module could not be loaded"),
                      std::string::npos)
                << result.standardError;
        }
    }
}

// A file of that name that is no shared object is refused the same way.
TEST(TextutilHtmlModule, BrokenModuleFailsCleanly)
{
    ScratchFolder scratch;
    std::string program = copyOfProgramIn(scratch);
    scratch.write("textutil-html.so", "not a shared object\n");
    ProcessResult result = convert(program, fixturePath("html/layout.html"));
    EXPECT_EQ(1, result.exitStatus);
    EXPECT_TRUE(result.standardOutput.empty());
    EXPECT_EQ(1u, lineCount(result.standardError)) << result.standardError;
    EXPECT_NE(result.standardError.find("HTML module could not be loaded"), std::string::npos)
        << result.standardError;
}

// Started through a symbolic link elsewhere, the program finds the module beside its real file.
TEST(TextutilHtmlModule, FoundBesideTheRealProgramThroughALink)
{
    ScratchFolder scratch;
    std::string link = scratch.path() + "/textutil";
    fs::create_symlink(PEEKWELL_TEXTUTIL, link);
    ProcessResult result = convert(link, fixturePath("html/layout.html"));
    EXPECT_EQ(0, result.exitStatus) << result.standardError;
    EXPECT_EQ(readWholeFile(fixturePath("html/layout.html.txt")), result.standardOutput);
}

}  // namespace
}  // namespace pkw::converter
