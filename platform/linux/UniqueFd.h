// SPDX-License-Identifier: MIT
// The one owner of a file descriptor. Plain C++ (no Qt), so the converter uses it too.
#pragma once

#include <unistd.h>

#include <utility>

// Owns one file descriptor and closes it exactly once: when the owner goes, is reset or is
// assigned another. Moving hands the descriptor over; the moved-from owner holds none.
class PKWUniqueFd {
public:
    PKWUniqueFd() = default;
    explicit PKWUniqueFd(int fd) : _fd(fd) {}
    PKWUniqueFd(PKWUniqueFd &&other) noexcept : _fd(other.release()) {}
    PKWUniqueFd &operator=(PKWUniqueFd &&other) noexcept
    {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    PKWUniqueFd(const PKWUniqueFd &) = delete;
    PKWUniqueFd &operator=(const PKWUniqueFd &) = delete;
    ~PKWUniqueFd() { reset(); }

    // The descriptor, still owned; -1 when there is none.
    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }

    // Closes the descriptor held and takes fd in its place.
    void reset(int fd = -1)
    {
        if (_fd >= 0 && _fd != fd) {
            // Not retried on EINTR: on Linux the descriptor is gone whatever close answers.
            ::close(_fd);
        }
        _fd = fd;
    }

    // Gives the descriptor up without closing it; the caller owns it then.
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd = -1;
};
