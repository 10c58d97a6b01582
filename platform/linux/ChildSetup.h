// SPDX-License-Identifier: MIT
// What starting a child program with fork and exec needs on both sides of the fork: keeping
// our descriptors clear of 0, 1 and 2, and, in the child (async-signal-safe calls only),
// closing the descriptors it must not inherit and reporting a failure before exec.
#pragma once

#include "platform/linux/UniqueFd.h"

// Moves fd above the standard descriptors, so that setting up the child's 0, 1 and 2 can never
// overwrite it (it could be 0, 1 or 2 when the program was started with those closed).
PKWUniqueFd PKWAboveStandardFds(int fd);

// Closes every descriptor from `from` to `to`, both included. Safe between fork and exec.
void PKWCloseDescriptorRange(unsigned from, unsigned to);

// Writes errno to reportFd and ends the child with status 127. Safe between fork and exec.
[[noreturn]] void PKWFailInChild(int reportFd);
