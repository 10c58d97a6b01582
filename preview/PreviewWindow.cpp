// SPDX-License-Identifier: MIT
#include "preview/PreviewWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>

PKWPreviewWindow::PKWPreviewWindow() : QWidget(nullptr, Qt::Window)
{
    // Key events go to the focused widget first (the text view); an application-wide filter sees
    // them before it does.
    QCoreApplication::instance()->installEventFilter(this);
}

PKWPreviewWindow::~PKWPreviewWindow()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

void PKWPreviewWindow::setContentView(std::unique_ptr<QWidget> view)
{
    if (_contentView) {
        _contentView->hide();
        _contentView->deleteLater();
    }
    _contentView = view.release();
    _contentView->setParent(this);
    _contentView->setGeometry(rect());
    _contentView->show();
}

bool PKWPreviewWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this &&
        handlePreviewKey(*static_cast<QKeyEvent *>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool PKWPreviewWindow::handlePreviewKey(const QKeyEvent &event)
{
    // Modifiers and auto-repeat are not looked at: every press of a held arrow is a step.
    switch (event.key()) {
        case Qt::Key_Space:
        case Qt::Key_Escape: emit dismissRequested(); return true;
        case Qt::Key_Left:
        case Qt::Key_Up: emit stepRequested(-1); return true;
        case Qt::Key_Right:
        case Qt::Key_Down: emit stepRequested(+1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: emit openRequested(); return true;
        default: return false;
    }
}

void PKWPreviewWindow::resizeEvent(QResizeEvent *event)
{
    if (_contentView) {
        _contentView->setGeometry(rect());
    }
    QWidget::resizeEvent(event);
}
