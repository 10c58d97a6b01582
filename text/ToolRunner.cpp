// SPDX-License-Identifier: MIT
#include "text/ToolRunner.h"

#include "platform/Process.h"
#include "text/TextDecoding.h"

std::optional<QString> PKWRunToolWithin(const QString &launchPath, const QStringList &arguments,
                                        std::uint32_t outputCap,
                                        std::chrono::milliseconds timeLimit)
{
    const std::optional<QByteArray> output = PKWRunProcessForOutput(
        launchPath, arguments, outputCap, timeLimit, kPKWToolAddressSpaceLimitBytes);
    // A tool that could not run and one that wrote nothing give the same answer, so a caller needs
    // a single test before it turns to another way of showing the file.
    if (!output || output->isEmpty()) {
        return std::nullopt;
    }
    // Output read up to the cap was cut there, wherever a character ended or not.
    return static_cast<std::uint64_t>(output->size()) >= outputCap ? PKWDecodeCutText(*output)
                                                                   : PKWDecodeText(*output);
}

// Forwards to PKWRunToolWithin with the usual limit of 10000 ms, so both share one path for
// running the tool and decoding its output.
std::optional<QString> PKWRunTool(const QString &launchPath, const QStringList &arguments,
                                  std::uint32_t outputCap)
{
    return PKWRunToolWithin(launchPath, arguments, outputCap,
                            std::chrono::milliseconds(kPKWToolRunTimeLimitMs));
}
