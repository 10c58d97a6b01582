// SPDX-License-Identifier: MIT
// The running applications as the file manager's raise() walks them: the processes that own
// windows, their names, and bringing one to the front.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PKWProcessList {
public:
    virtual ~PKWProcessList() = default;
    // The processes, each once, in the desktop's order.
    virtual std::vector<std::uint32_t> processes() = 0;
    // The name the process runs under; nothing when it cannot be had.
    virtual std::optional<QString> nameOf(std::uint32_t pid) = 0;
    // Asks for the process's topmost window to become the active one; false when it has no
    // window that can, or the request could not be made.
    virtual bool bringToFront(std::uint32_t pid) = 0;
};

// The real list: the processes that own top-level windows of the X display (the window
// manager's _NET_CLIENT_LIST, each window's _NET_WM_PID), named from /proc and brought to the
// front with an EWMH _NET_ACTIVE_WINDOW request for their topmost window.
std::unique_ptr<PKWProcessList> PKWMakeX11ProcessList();
