// SPDX-License-Identifier: MIT
// The one preview window. It shows one content view (a picture or a text view) filling its
// client area; installing a new one gives up the previous. Space and Escape ask for the preview
// to be dismissed, Enter (the main one or the keypad's) for the shown file to be opened, and the
// arrow keys for a step through the folder, whichever of its widgets has the focus.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class PKWPreviewWindow : public QWidget {
    Q_OBJECT

public:
    PKWPreviewWindow();
    ~PKWPreviewWindow() override;

    // Makes view the content, filling the client area. The previous view is hidden at once and
    // deleted from the event loop, so a view may safely be replaced from its own event handler.
    void setContentView(std::unique_ptr<QWidget> view);
    QWidget *contentView() const { return _contentView; }

Q_SIGNALS:
    // Space or Escape was pressed.
    void dismissRequested();
    // An arrow was pressed: -1 for Left and Up, +1 for Right and Down.
    void stepRequested(int delta);
    // Enter or the keypad's Enter was pressed.
    void openRequested();

protected:
    // Key presses for any widget of this window come here before that widget sees them, so the
    // text view's own use of Space and the arrows (scrolling) never takes the preview keys.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The content view follows the client area. (No layout: a layout would also impose the
    // view's own minimum size on the window.)
    void resizeEvent(QResizeEvent *event) override;

private:
    // Signals a preview key; true when the key was one (and is consumed).
    bool handlePreviewKey(const QKeyEvent &event);

    QPointer<QWidget> _contentView;
};
