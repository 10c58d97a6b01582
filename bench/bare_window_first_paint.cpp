// SPDX-License-Identifier: MIT
// The peers: the smallest Qt Widgets programs with a window, ending at their first painted
// frame.
//   bare_window_first_paint          a label
//   bare_window_first_paint empty    an empty widget
//   bare_window_first_paint FILE     a read-only QPlainTextEdit holding FILE as UTF-8 in the
//                                    system's fixed-pitch font at 12 points, 380 x 600
#include "bench/FirstPaint.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>

#include <memory>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    FirstPaintExit exitAtFirstPaint;
    application.installEventFilter(&exitAtFirstPaint);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    std::unique_ptr<QWidget> window;
    if (mode.isEmpty()) {
        window = std::make_unique<QLabel>(QStringLiteral("hello"));
        window->resize(300, 120);
    } else if (mode == QLatin1String("empty")) {
        window = std::make_unique<QWidget>();
        window->resize(464, 600);
    } else {
        QFile file(mode);
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        auto view = std::make_unique<QPlainTextEdit>();
        view->setReadOnly(true);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(12);
        view->setFont(font);
        view->setPlainText(QString::fromUtf8(file.readAll()));
        view->resize(380, 600);
        window = std::move(view);
    }
    window->show();
    return application.exec();
}
