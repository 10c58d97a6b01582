// SPDX-License-Identifier: MIT
// A preview controller with a recording log, for tests that show files and look at what the
// window then holds.
#pragma once

#include "preview/PreviewController.h"
#include "preview/PreviewWindow.h"
#include "support/TestSupport.h"

#include <QWidget>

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

    // Shows path as kind, with the log emptied first.
    bool show(const QString &path, PKWPreviewKind kind)
    {
        log.lines.clear();
        return controller.showPreviewOfKind(path, kind, /*keepingPlacement=*/false);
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
