// SPDX-License-Identifier: MIT
// The process port answers a program's bytes as they came, telling a program that wrote nothing
// from one that could not be started. The rest of its behaviour (caps, the time bound, the
// session, the event loop) is tested through PKWRunTool (tests/text/ToolRunnerTest.cpp).
#include "platform/Process.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(ProcessRunner, AnswersTheBytesUndecodedAndEmptyOutputAsOutput)
{
    struct Case {
        const char *name;
        QString launchPath;
        QStringList arguments;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"bytes valid in no text encoding",
         PKWTestToolPath(QStringLiteral("fake-printf")),
         {QStringLiteral("\\377\\000\\376")},
         QByteArray("\xff\0\xfe", 3)},
        {"nothing written",
         PKWTestToolPath(QStringLiteral("fake-write-nothing")),
         {},
         QByteArray()},
        {"no program there", PKWTestToolPath(QStringLiteral("missing")), {}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWRunProcessForOutput(c.launchPath, c.arguments, 1024, 10s), c.expected)
            << c.name;
    }
}

}  // namespace
