// SPDX-License-Identifier: MIT
// The descriptor owner closes what it owns exactly once: never too early, never twice.
#include "platform/linux/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <functional>
#include <vector>

namespace {

// True once every write end of the pipe whose read end this is has been closed.
bool writeEndClosed(int readEnd)
{
    pollfd request{readEnd, POLLIN, 0};
    return ::poll(&request, 1, 0) == 1 && (request.revents & POLLHUP) != 0;
}

// Where a descriptor should have just been closed, checks that it was and puts an open one at
// its number. Should an owner close that number a second time, the stand-in is what goes, and
// the test sees it.
class StandIns {
public:
    StandIns() : _source(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}
    ~StandIns()
    {
        for (const int fd : _placed) {
            ::close(fd);
        }
    }
    void placeAt(int fd)
    {
        if (::fcntl(fd, F_GETFD) >= 0) {
            _foundOpen = true;
            return;
        }
        ASSERT_EQ(::dup3(_source.get(), fd, O_CLOEXEC), fd);
        _placed.push_back(fd);
    }
    // True when a descriptor was still open where it should have been closed.
    bool foundOpen() const { return _foundOpen; }
    bool allStandInsOpen() const
    {
        for (const int fd : _placed) {
            if (::fcntl(fd, F_GETFD) < 0) {
                return false;
            }
        }
        return true;
    }

private:
    PKWUniqueFd _source;
    std::vector<int> _placed;
    bool _foundOpen = false;
};

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce)
{
    struct Case {
        const char *name;
        // Works with the write ends of two pipes; places stand-ins where it expects a close.
        std::function<void(int first, int second, StandIns &standIns)> run;
        bool firstClosed;
        bool secondClosed;
    };
    const Case cases[] = {
        {"the owner goes",
         [](int first, int, StandIns &standIns) {
             {
                 PKWUniqueFd owner(first);
             }
             standIns.placeAt(first);
         },
         true, false},
        {"moved into a new owner, which goes first",
         [](int first, int, StandIns &standIns) {
             PKWUniqueFd from(first);
             {
                 PKWUniqueFd to(std::move(from));
                 EXPECT_FALSE(from.valid());
                 EXPECT_EQ(to.get(), first);
             }
             standIns.placeAt(first);
         },
         true, false},
        {"moved onto an owner of another",
         [](int first, int second, StandIns &standIns) {
             PKWUniqueFd from(first);
             {
                 PKWUniqueFd to(second);
                 to = std::move(from);
                 standIns.placeAt(second);
                 EXPECT_EQ(to.get(), first);
             }
             standIns.placeAt(first);
         },
         true, true},
        {"moved onto itself",
         [](int first, int, StandIns &standIns) {
             {
                 PKWUniqueFd owner(first);
                 PKWUniqueFd &same = owner;
                 owner = std::move(same);
                 EXPECT_EQ(owner.get(), first);
             }
             standIns.placeAt(first);
         },
         true, false},
        {"reset to another",
         [](int first, int second, StandIns &standIns) {
             {
                 PKWUniqueFd owner(first);
                 owner.reset(second);
                 standIns.placeAt(first);
                 EXPECT_EQ(owner.get(), second);
             }
             standIns.placeAt(second);
         },
         true, true},
        {"reset to the one it owns",
         [](int first, int, StandIns &standIns) {
             {
                 PKWUniqueFd owner(first);
                 owner.reset(first);
                 EXPECT_GE(::fcntl(first, F_GETFD), 0);
             }
             standIns.placeAt(first);
         },
         true, false},
        {"reset to none, then goes",
         [](int first, int, StandIns &standIns) {
             PKWUniqueFd owner(first);
             owner.reset();
             EXPECT_FALSE(owner.valid());
             standIns.placeAt(first);
         },
         true, false},
        {"released",
         [](int first, int, StandIns &) {
             {
                 PKWUniqueFd owner(first);
                 EXPECT_EQ(owner.release(), first);
                 EXPECT_FALSE(owner.valid());
             }
         },
         false, false},
    };
    for (const Case &c : cases) {
        int firstPipe[2];
        int secondPipe[2];
        ASSERT_EQ(::pipe2(firstPipe, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(secondPipe, O_CLOEXEC), 0);
        const PKWUniqueFd firstRead(firstPipe[0]);
        const PKWUniqueFd secondRead(secondPipe[0]);
        {
            StandIns standIns;
            c.run(firstPipe[1], secondPipe[1], standIns);
            EXPECT_FALSE(standIns.foundOpen()) << c.name << ": a descriptor was left open";
            EXPECT_TRUE(standIns.allStandInsOpen()) << c.name << ": a descriptor was closed twice";
            EXPECT_EQ(writeEndClosed(firstRead.get()), c.firstClosed) << c.name;
            EXPECT_EQ(writeEndClosed(secondRead.get()), c.secondClosed) << c.name;
        }
        // What the case left open is the test's to close.
        for (const auto &[writeEnd, closed] :
             {std::pair{firstPipe[1], c.firstClosed}, std::pair{secondPipe[1], c.secondClosed}}) {
            if (!closed) {
                ::close(writeEnd);
            }
        }
    }
}

}  // namespace
