// SPDX-License-Identifier: MIT
// The textutil program's contract, run as a process: its command line, text on standard output
// with status 0, and on failure nothing on standard output, one line on standard error and a
// non-zero status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ConverterTestSupport.h"
#include "converter/CommandLine.h"

namespace pkw::converter {
namespace {

using test::fixturePath;
using test::readWholeFile;
using test::runTextutil;
using test::ScratchFolder;

// Counts line feeds rather than lines of text: "a\nb\n" gives 2, and a message without its final
// line feed gives 0. A result of 1 therefore shows that a report was ended.
size_t lineCount(const std::string &text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(TextutilCommandLine, ParsesOnlyTheConverterCommandLine)
{
    using Args = std::vector<std::string>;
    EXPECT_EQ("f.rtf",
              documentPathFromArguments(Args{"-convert", "txt", "-stdout", "--", "f.rtf"}));
    EXPECT_EQ("f.rtf", documentPathFromArguments(Args{"-convert", "txt", "-stdout", "f.rtf"}));
    // After "--" a leading dash no longer marks an option, so the name comes back unchanged; "-f"
    // without the separator is in the refused list below.
    EXPECT_EQ("-f.rtf",
              documentPathFromArguments(Args{"-convert", "txt", "-stdout", "--", "-f.rtf"}));
    // Only the first "--" is the separator; the second is taken as the path.
    EXPECT_EQ("--", documentPathFromArguments(Args{"-convert", "txt", "-stdout", "--", "--"}));
    // Options are matched by position, so swapping -convert and -stdout is refused. Exactly one
    // path must follow, and an empty one is refused with or without "--".
    const Args wrong[] = {
        {},
        {"-convert", "txt", "-stdout"},
        {"-convert", "txt", "-stdout", "--"},
        {"-convert", "html", "-stdout", "f"},
        {"-convert", "txt", "f"},
        {"-stdout", "-convert", "txt", "f"},
        {"-convert", "txt", "-stdout", "-f"},
        {"-convert", "txt", "-stdout", "f", "g"},
        {"-convert", "txt", "-stdout", "--", "f", "g"},
        {"-convert", "txt", "-stdout", ""},
        {"-convert", "txt", "-stdout", "--", ""},
    };
    for (const auto &args : wrong) EXPECT_FALSE(documentPathFromArguments(args).has_value());
}

TEST(TextutilProcess, WrongCommandLineGetsUsageAndStatus2)
{
    // "x" need not exist: the unsupported "rtf" target must be refused from the arguments alone,
    // since a missing document gives status 1 instead.
    for (const auto &args : std::vector<std::vector<std::string>>{
             {}, {"-convert", "txt"}, {"-convert", "rtf", "-stdout", "--", "x"}, {"--help"}}) {
        auto result = runTextutil(args);
        EXPECT_EQ(2, result.exitStatus);
        EXPECT_TRUE(result.standardOutput.empty());
        EXPECT_EQ(std::string(kUsageLine) + "\n", result.standardError);
    }
}

TEST(TextutilProcess, ConvertsToStandardOutput)
{
    std::string path = fixturePath("rtf/ja-unicode.rtf");
    auto withDashes = runTextutil({"-convert", "txt", "-stdout", "--", path});
    EXPECT_EQ(0, withDashes.exitStatus);
    // The expected text lies beside the fixture under its full name plus ".txt", here
    // ja-unicode.rtf.txt, and is compared byte for byte.
    EXPECT_EQ(readWholeFile(path + ".txt"), withDashes.standardOutput);
    EXPECT_TRUE(withDashes.standardError.empty());

    auto withoutDashes = runTextutil({"-convert", "txt", "-stdout", path});
    EXPECT_EQ(0, withoutDashes.exitStatus);
    EXPECT_EQ(withDashes.standardOutput, withoutDashes.standardOutput);

    // An RTFD document is a directory, so this path takes the converter through a package instead
    // of a single file.
    auto folder = runTextutil({"-convert", "txt", "-stdout", "--", fixturePath("rtfd/note.rtfd")});
    EXPECT_EQ(0, folder.exitStatus);
    EXPECT_EQ(readWholeFile(fixturePath("rtfd/note.rtfd.txt")), folder.standardOutput);
}

TEST(TextutilProcess, PathsThatLookLikeOptionsOrHoldNewlines)
{
    ScratchFolder scratch;
    std::string rtf = "{\\rtf1 from a dashed name\\par}";
    scratch.write("-dashed.rtf", rtf);
    // The argument starts with a dash only as a relative name; scratch.path() in front would hide
    // it. The child process must therefore run in the scratch folder.
    std::filesystem::current_path(scratch.path());
    auto dashed = runTextutil({"-convert", "txt", "-stdout", "--", "-dashed.rtf"});
    EXPECT_EQ(0, dashed.exitStatus);
    EXPECT_EQ("from a dashed name\n", dashed.standardOutput);
    auto refused = runTextutil({"-convert", "txt", "-stdout", "-dashed.rtf"});
    // The file exists and has just converted, so status 2 can only come from reading the name as
    // an option.
    EXPECT_EQ(2, refused.exitStatus);

    // A failure report stays one line even when the path has a line feed in it.
    auto odd = runTextutil({"-convert", "txt", "-stdout", "--", scratch.path() + "/no\nsuch.rtf"});
    EXPECT_EQ(1, odd.exitStatus);
    EXPECT_EQ(1u, lineCount(odd.standardError)) << odd.standardError;
    // The working directory belongs to the whole process; left alone, later tests in this run
    // would start in the scratch folder.
    std::filesystem::current_path("/");
}

TEST(TextutilProcess, FailuresWriteNothingToStandardOutput)
{
    ScratchFolder scratch;
    std::string fifo = scratch.path() + "/pipe.rtf";
    // Stops the test if the pipe can't be made: the last case would otherwise be one more missing
    // file and pass without testing a pipe.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string failing[] = {
        scratch.path() + "/missing.doc",
        fixturePath("doc/encrypted.doc"),
        fixturePath("doc/truncated.doc"),
        fixturePath("empty/empty.rtf"),
        fixturePath("rtfd/no-text.rtfd"),
        scratch.write("unknown.bin", "\x01\x02\x03"),
        fifo,  // must not wait for a writer
    };
    for (const auto &path : failing) {
        // Opening a pipe for reading normally blocks until a writer appears; the limit turns such
        // a wait into a failed check.
        auto result = runTextutil({"-convert", "txt", "-stdout", "--", path}, 5000);
        EXPECT_FALSE(result.timedOut) << path;
        EXPECT_EQ(1, result.exitStatus) << path;
        EXPECT_TRUE(result.standardOutput.empty()) << path;
        EXPECT_EQ(1u, lineCount(result.standardError)) << path << ": " << result.standardError;
        // find must answer 0, so the prefix has to open the report; found later it gives a larger
        // position, and absent it gives npos.
        EXPECT_EQ(0u, result.standardError.find("textutil: ")) << result.standardError;
    }
}

}  // namespace
}  // namespace pkw::converter
