// SPDX-License-Identifier: MIT
// A preview controller with a recording log, for tests that show files and look at what the
// window then holds.
#pragma once

#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

// Turns the event loop until the controller's show or step under way has ended, for at most
// boundMs; false when one was still under way then.
inline bool PKWFinishPreviewWork(const PKWPreviewController &controller, int boundMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while ((controller.showPending() || controller.stepping()) && clock.elapsed() < boundMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return !controller.showPending() && !controller.stepping();
}

// Shows path (the kind decided by the controller) and waits for the show's end; true when the
// preview of path is then the one shown.
inline bool PKWShowAndWait(PKWPreviewController &controller, const QString &path,
                           bool keepingPlacement = false)
{
    bool shown = false;
    const QMetaObject::Connection finished =
        QObject::connect(&controller, &PKWPreviewController::showFinished,
                         [&shown, path](const QString &finishedPath, bool ok) {
                             shown = ok && finishedPath == path;
                         });
    const bool started = controller.showPreviewForPath(path, keepingPlacement);
    PKWFinishPreviewWork(controller);
    QObject::disconnect(finished);
    return started && shown;
}

// Steps and waits for the step's end.
inline void PKWStepAndWait(PKWPreviewController &controller, int delta)
{
    controller.stepPreviewBy(delta);
    PKWFinishPreviewWork(controller);
}

class PKWPreviewHarness {
public:
    explicit PKWPreviewHarness(PKWPorts ports = PKWPorts()) : controller(withLog(ports, log)) {}

    // The content view the window holds, as View; null when there is no window or the view is
    // of another type.
    template <class View>
    View *installed() const
    {
        return controller.window() ? qobject_cast<View *>(controller.window()->contentView())
                                   : nullptr;
    }

    // Shows path as kind, with the log emptied first, and waits for the show's end; true when
    // path's preview was shown.
    bool show(const QString &path, PKWPreviewKind kind)
    {
        log.lines.clear();
        bool shown = false;
        const QMetaObject::Connection finished =
            QObject::connect(&controller, &PKWPreviewController::showFinished,
                             [&shown, path](const QString &finishedPath, bool ok) {
                                 shown = ok && finishedPath == path;
                             });
        const bool started = controller.showPreviewOfKind(path, kind, /*keepingPlacement=*/false);
        PKWFinishPreviewWork(controller);
        QObject::disconnect(finished);
        return started && shown;
    }

    PKWRecordingLog log;
    PKWPreviewController controller;

private:
    static PKWPorts withLog(PKWPorts ports, PKWRecordingLog &log)
    {
        ports.log = &log;
        return ports;
    }
};
