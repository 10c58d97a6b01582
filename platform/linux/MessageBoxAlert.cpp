// SPDX-License-Identifier: MIT
#include "platform/Alert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

// Raises a window and asks the window manager to make it the active one.
void bringToFront(QWidget &window)
{
    window.raise();
    window.activateWindow();
}

class MessageBoxAlert final : public PKWAlertPort {
public:
    void bringProgramToFront() override
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->isWindow()) {
                bringToFront(*window);
            }
        }
    }

    void showAlert(const QString &title, const QString &message, const QString &buttonText) override
    {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(title);
        // Plain text: a message is shown as written, never read as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(message);
        QPushButton *button = box.addButton(buttonText, QMessageBox::AcceptRole);
        box.setDefaultButton(button);
        // Escape and the window's close button answer the alert like its only button.
        box.setEscapeButton(button);
        box.setWindowModality(Qt::ApplicationModal);
        // The box exists as a window only once exec() has shown it: raise it from the loop.
        QTimer::singleShot(0, &box, [&box] { bringToFront(box); });
        box.exec();
    }
};

}  // namespace

PKWAlertPort &PKWSystemAlert()
{
    static MessageBoxAlert alert;
    return alert;
}
