// SPDX-License-Identifier: MIT
// The program's alerts: bringing the program to the front and a modal alert.
#pragma once

#include <QString>

class PKWAlertPort {
public:
    virtual ~PKWAlertPort() = default;
    // Brings the program to the front, even while another application is active.
    virtual void bringProgramToFront() = 0;
    // Shows a modal alert with a title, a message shown verbatim and a single button, and
    // returns once the alert has been answered (by the button, Escape or its close button).
    virtual void showAlert(const QString &title, const QString &message, const QString &button) = 0;
};

// The real alerts: Qt's message box on the program's display.
PKWAlertPort &PKWSystemAlert();
