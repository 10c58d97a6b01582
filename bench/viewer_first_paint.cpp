// SPDX-License-Identifier: MIT
// peekwell's own start-up, ending at its first painted frame that shows the file's content: for
// a PDF that is the first paint after the page came from the page program (the view is white
// until then).
#include "app/Launch.h"
#include "bench/FirstPaint.h"
#include "graphics/PreviewView.h"

#include <QApplication>
#include <QPointer>

namespace {

class ContentPaintExit final : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Followed from its first event, before the page can come.
        if (auto *view = qobject_cast<PKWPreviewView *>(watched); view && view != _watched) {
            _watched = view;
            _pageCame = false;
            connect(view, &PKWPreviewView::pageRendered, this, [this] { _pageCame = true; });
        }
        if (event->type() == QEvent::Paint && watched->isWidgetType() && !waitingForPage(watched)) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { std::_Exit(0); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Whether the window being painted holds a PDF view whose page has not come yet.
    bool waitingForPage(QObject *watched)
    {
        QWidget *window = static_cast<QWidget *>(watched)->window();
        auto *view = qobject_cast<PKWPreviewView *>(window);
        if (view == nullptr) {
            view = window->findChild<PKWPreviewView *>();
        }
        if (view == nullptr || !view->pdfDocument()) {
            return false;
        }
        return view != _watched || !_pageCame || watched != view;
    }

    QPointer<PKWPreviewView> _watched;
    bool _pageCame = false;
};

}  // namespace

int main(int argc, char **argv)
{
    ContentPaintExit exitAtContent;
    return PKWRunApplication(argc, argv, [&](QApplication &application, PKWProgram &) {
        application.installEventFilter(&exitAtContent);
    });
}
