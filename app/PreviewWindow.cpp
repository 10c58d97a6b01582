// SPDX-License-Identifier: MIT
#include "app/PreviewWindow.h"

#include <QKeyEvent>

// Keeps a single content view stretched over the client area: setContentView installs it, and
// resizeEvent refits it.
PKWPreviewWindow::PKWPreviewWindow() : QWidget(nullptr, Qt::Window) {}

PKWPreviewWindow::~PKWPreviewWindow() = default;

void PKWPreviewWindow::setContentView(std::unique_ptr<QWidget> view)
{
    if (_contentView) {
        _contentView->hide();
        _contentView->deleteLater();
    }
    // Ownership passes to this window through setParent; view must not be null, as it is
    // dereferenced at once.
    _contentView = view.release();
    _contentView->setParent(this);
    _contentView->setGeometry(rect());
    // setParent leaves a widget hidden, so it needs an explicit show.
    _contentView->show();
}

void PKWPreviewWindow::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}

void PKWPreviewWindow::resizeEvent(QResizeEvent *event)
{
    // Null before the first setContentView, or once the view is destroyed, since QPointer clears
    // itself.
    if (_contentView) {
        _contentView->setGeometry(rect());
    }
    QWidget::resizeEvent(event);
}
