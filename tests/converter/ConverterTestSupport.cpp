// SPDX-License-Identifier: MIT
#include "ConverterTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Gives the converter tests their file access and a way to run a program under a time limit.
// runProgram spawns the child with both output streams on pipes, drains them in one poll loop
// until both close or the deadline passes, then reaps it. If the pipes or the spawn fail, it
// returns the default ProcessResult, whose exitStatus of -1 marks a run without a normal exit.
extern char **environ;

namespace pkw::converter::test {

std::string fixturePath(const std::string &name)
{
    return std::string(PEEKWELL_CONVERTER_FIXTURES) + "/" + name;
}

std::string readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ScratchFolder::ScratchFolder()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "textutil-test-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable buffer. On failure _path
    // stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        _path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    if (!_path.empty())
        std::filesystem::remove_all(_path, ignored);
}

std::string ScratchFolder::write(const std::string &name, const std::string &bytes) const
{
    std::string full = _path + "/" + name;
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
}

ProcessResult runTextutil(const std::vector<std::string> &arguments, int timeoutMilliseconds)
{
    return runProgram(PEEKWELL_TEXTUTIL, arguments, {}, {}, timeoutMilliseconds);
}

ProcessResult runProgram(const std::string &program, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &extraEnvironment,
                         const std::string &folder, int timeoutMilliseconds)
{
    ProcessResult result;
    int out[2];
    int err[2];
    // Close-on-exec drops the original pipe ends in the child; the copies that adddup2 makes on 1
    // and 2 lose the flag and survive.
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    // The pointers refer into the strings of argv, which must not change until posix_spawn
    // returns.
    for (auto &a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // The added entries replace inherited ones of the same name.
    std::vector<std::string> environment = extraEnvironment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string_view inherited(*entry);
        // Names are compared up to and including '=', so an added PATH=/x drops an inherited
        // PATH=/y but leaves PATHEXT=z alone.
        bool replaced = std::any_of(
            extraEnvironment.begin(), extraEnvironment.end(), [&](const std::string &added) {
                return inherited.substr(0, inherited.find('=') + 1) ==
                       std::string_view(added).substr(0, added.find('=') + 1);
            });
        if (!replaced)
            environment.emplace_back(inherited);
    }
    std::vector<char *> environmentPointers;
    for (auto &e : environment) environmentPointers.push_back(e.data());
    environmentPointers.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(),
                              environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must let go of its write ends, or the reads below would never see end of file.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    // One deadline covers the whole run; output that keeps coming does not extend it.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.standardOutput, &result.standardError};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // poll skips the negative descriptor of a finished pipe. POLLHUP counts as ready
            // because a closed pipe may report it without POLLIN, and read must still return 0 to
            // end it.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0)
                continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto &fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    // Kill before waitpid, which would otherwise block on a child that is still running. Such a
    // run normally ends with signal set to SIGKILL and exitStatus still -1.
    if (result.timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace pkw::converter::test
