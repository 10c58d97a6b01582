// SPDX-License-Identifier: MIT
// The one preview window. It shows one content view (a picture or a text view) filling its
// client area; installing a new one gives up the previous. Space and Escape dismiss the preview
// and the arrow keys step through the folder, whichever of its widgets has the focus.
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
    // Key presses for any widget of this window come here before that widget sees them, so the
    // text view's own use of Space and the arrows (scrolling) never takes the preview keys.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The content view follows the client area. (No layout: a layout would also impose the
    // view's own minimum size on the window.)
    void resizeEvent(QResizeEvent *event) override;

private:
    // Acts on a preview key through the running program's delegate, found anew at each press.
    // True when the key was consumed: it is a preview key and there is a delegate to send it to.
    bool handlePreviewKey(const QKeyEvent &event);

    QPointer<QWidget> _contentView;
};
