// SPDX-License-Identifier: MIT
// The shape of a property list, checked before libplist builds it. libplist's readers recurse
// once per level of nesting, and its binary reader builds a separate copy of an object for
// every reference to it: a deep list overflows the stack, and a small archive whose objects
// refer to each other in layers (each twice to the next) becomes a tree of billions of nodes.
// So the nesting and the size of the tree libplist would build are measured here first, on the
// bytes, without building anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pkw::converter {

// Deeper than this is refused: a web archive nests a few levels.
inline constexpr std::size_t kMaxPropertyListDepth = 512;
// The most objects the built tree may hold, counting an object once per reference that
// reaches it; a binary list that declares more objects than this is refused as well.
inline constexpr std::uint64_t kMaxPropertyListObjects = std::uint64_t{1} << 20;

// True when libplist may be given the bytes: a binary list (bplist00) whose object graph,
// walked from its top object, is acyclic, at most kMaxPropertyListDepth deep, expands to at
// most kMaxPropertyListObjects objects and copies at most a few times its own size in data and
// strings; or anything else (read as XML) whose elements nest at most kMaxPropertyListDepth
// deep. A binary list too damaged to walk is left to libplist, which refuses it itself. When
// false, says why in `error`.
[[nodiscard]] bool checkPropertyListShape(std::string_view bytes, std::string &error);

}  // namespace pkw::converter
