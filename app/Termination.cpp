// SPDX-License-Identifier: MIT
#include "app/Termination.h"

#include <QCoreApplication>

// Posts quit to the application object's event queue, and does nothing when no application object
// exists.
void PKWTerminateApplication()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        return;
    }
    QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
}
