// SPDX-License-Identifier: MIT
// The peers: the smallest Qt Widgets programs with a window, ending at their first painted
// frame.
//   bare_window_first_paint          a label
//   bare_window_first_paint empty    an empty widget
//   bare_window_first_paint FILE     a read-only QPlainTextEdit holding FILE as UTF-8 in the
//                                    system's fixed-pitch font at 12 points, 380 x 600
//   bare_window_first_paint picture FILE
//                                    a label showing the picture FILE decoded at 600 x 600 at
//                                    most; it never ends by itself (bench/content_shown ends it)
#include "bench/FirstPaint.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>

#include <memory>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("picture") && argc > 2) {
        QImageReader reader(QString::fromLocal8Bit(argv[2]));
        reader.setScaledSize(reader.size().scaled(600, 600, Qt::KeepAspectRatio));
        QLabel picture;
        picture.setPixmap(QPixmap::fromImage(reader.read()));
        picture.show();
        return application.exec();
    }
    FirstPaintExit exitAtFirstPaint;
    application.installEventFilter(&exitAtFirstPaint);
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
