// SPDX-License-Identifier: MIT
// The one preview window. It shows one content view (a picture or a text view) filling its
// client area; installing a new one gives up the previous.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class PKWPreviewWindow : public QWidget {
    Q_OBJECT

public:
    PKWPreviewWindow();
    ~PKWPreviewWindow() override;

    // The window may always become the active (key) window.
    bool canBecomeKeyWindow() const { return true; }

    // Makes view the content, filling the client area. The previous view is hidden at once and
    // deleted from the event loop, so a view may safely be replaced from its own event handler.
    void setContentView(std::unique_ptr<QWidget> view);
    QWidget *contentView() const { return _contentView; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The content view follows the client area. (No layout: a layout would also impose the
    // view's own minimum size on the window.)
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> _contentView;
};
