// SPDX-License-Identifier: MIT
// A file whose content takes long to read (its converter is slow) holds up nothing: the event
// loop goes on meanwhile, and whatever makes the read unwanted ends its converter at once and
// keeps its late answer off the screen.
#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <unistd.h>
#include <functional>
#include <memory>

namespace {

class SlowReadTest : public ::testing::Test {
protected:
    SlowReadTest()
    {
        // One process that never answers: the converter is a single `sleep` once it runs.
        converter = dir.write("slow-converter", "#!/bin/sh\nexec sleep 30\n");
        QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        document = dir.write("letter.rtf", "{\\rtf1 letter}");
        text = dir.write("notes.txt", "notes");
    }

    std::unique_ptr<PKWPreviewController> makeController()
    {
        PKWPorts ports;
        ports.log = &log;
        ports.textutilPath = converter;
        return std::make_unique<PKWPreviewController>(ports);
    }

    PKWRecordingLog log;
    PKWScratchDir dir;
    QString converter, document, text;
};

TEST_F(SlowReadTest, TheEventLoopTurnsWhileTheConverterRuns)
{
    const std::unique_ptr<PKWPreviewController> controller = makeController();
    ASSERT_TRUE(controller->showPreviewForPath(document, false));
    const qint64 tool = PKWChildRunning(::getpid(), "sleep", 10000);
    ASSERT_GT(tool, 0);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    // The timer keeps firing while the converter (which sleeps for 30 s) is still at work.
    QElapsedTimer clock;
    clock.start();
    while (ticks < 10 && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(controller->showPending());
    EXPECT_FALSE(PKWProcessEndsWithin(tool, 0));
    EXPECT_EQ(controller->window(), nullptr);  // nothing to show yet
    controller->dismissPreview();
    EXPECT_TRUE(PKWProcessEndsWithin(tool, 1000));
}

TEST_F(SlowReadTest, WhateverDropsTheReadEndsItsConverterAndItsAnswerNeverShows)
{
    struct Case {
        const char *name;
        std::function<void(std::unique_ptr<PKWPreviewController> &)> drop;
        // The preview left when it is over: the newer file's, or none.
        bool textShown;
    };
    const Case cases[] = {
        {"a dismissal", [](auto &controller) { controller->dismissPreview(); }, false},
        {"a newer show",
         [this](auto &controller) { ASSERT_TRUE(PKWShowAndWait(*controller, text)); }, true},
        {"the controller going (the program ends)", [](auto &controller) { controller.reset(); },
         false},
    };
    for (const Case &c : cases) {
        log.lines.clear();
        std::unique_ptr<PKWPreviewController> controller = makeController();
        QSignalSpy finished(controller.get(), &PKWPreviewController::showFinished);
        ASSERT_TRUE(controller->showPreviewForPath(document, false)) << c.name;
        const qint64 tool = PKWChildRunning(::getpid(), "sleep", 10000);
        ASSERT_GT(tool, 0) << c.name;

        c.drop(controller);
        EXPECT_TRUE(PKWProcessEndsWithin(tool, 1000)) << c.name;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_TRUE(log.lines.isEmpty()) << c.name << ": " << log.lines.join('\n').toStdString();
        if (!controller) {
            continue;
        }
        EXPECT_FALSE(controller->showPending()) << c.name;
        EXPECT_EQ(controller->previewVisible(), c.textShown) << c.name;
        EXPECT_EQ(controller->currentPath(), c.textShown ? std::optional(text) : std::nullopt)
            << c.name;
        // Only the newer show finished; the dropped one never does.
        ASSERT_EQ(finished.count(), c.textShown ? 1 : 0) << c.name;
        if (c.textShown) {
            EXPECT_EQ(finished.at(0).at(0).toString(), text) << c.name;
            EXPECT_EQ(controller->window()->windowTitle(), "notes.txt") << c.name;
        }
    }
}

}  // namespace
