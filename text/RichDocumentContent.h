// SPDX-License-Identifier: MIT
// Where the program finds its document converter.
#pragma once

#include <QString>
#include <cstdint>

// The converter is looked for next to the program as the install rules lay it out
// (<bindir>/../libexec/peekwell/textutil, from applicationDir, the folder of the running
// executable), then at the configured install path, then in the build tree. Answers the first
// that is an executable file, or the configured install path when none is.
QString PKWTextutilLaunchPath(const QString &applicationDir);

// The most bytes of converter output read for one document.
inline constexpr std::uint32_t kPKWTextutilOutputCap = 1048576;
