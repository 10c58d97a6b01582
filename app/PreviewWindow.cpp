// SPDX-License-Identifier: MIT
#include "app/PreviewWindow.h"

#include <QKeyEvent>
#include <QVBoxLayout>

PKWPreviewWindow::PKWPreviewWindow() : QWidget(nullptr, Qt::Window), _layout(new QVBoxLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
}

PKWPreviewWindow::~PKWPreviewWindow() = default;

void PKWPreviewWindow::setContentView(std::unique_ptr<QWidget> view)
{
    if (_contentView) {
        _layout->removeWidget(_contentView);
        _contentView->hide();
        _contentView->deleteLater();
    }
    _contentView = view.release();
    _layout->addWidget(_contentView);
    _contentView->show();
}

void PKWPreviewWindow::keyPressEvent(QKeyEvent *event)
{
    QWidget::keyPressEvent(event);
}
