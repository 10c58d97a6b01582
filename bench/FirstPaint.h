// SPDX-License-Identifier: MIT
// Ends the process at the first paint of any window: a program's wall time is then its start
// to its first painted frame (plus a teardown both measured programs share).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdlib>

class FirstPaintExit final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            // Quit after this paint has been delivered and flushed to the screen.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { std::_Exit(0); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};
