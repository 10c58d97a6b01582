// SPDX-License-Identifier: MIT
// xcb's XKB header, made usable from C++: one of its structs has a field named `explicit`, a
// C++ keyword, so the name is changed while the header is read.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
