// SPDX-License-Identifier: MIT
// Helpers for the converter's tests: fixtures, a scratch folder, and running textutil.
#pragma once

#include <string>
#include <vector>

namespace pkw::converter::test {

// The path of a fixture under tests/fixtures/converter.
std::string fixturePath(const std::string &name);
// The whole content of a file; empty when it cannot be read.
std::string readWholeFile(const std::string &path);

// A temporary folder, removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return _path; }
    // Writes a file in the folder and answers its full path.
    std::string write(const std::string &name, const std::string &bytes) const;

private:
    std::string _path;
};

struct ProcessResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    int signal = 0;
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
};

// Runs the built textutil with the arguments, no shell, standard input closed; gives up (and
// kills it) after the timeout.
ProcessResult runTextutil(const std::vector<std::string> &arguments,
                          int timeoutMilliseconds = 10000);

// The same for another copy of the program, with NAME=VALUE entries added to the environment,
// started in `folder` when it is not empty.
ProcessResult runProgram(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &extraEnvironment = {},
                         const std::string &folder = {}, int timeoutMilliseconds = 10000);

}  // namespace pkw::converter::test
