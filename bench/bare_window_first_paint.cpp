// SPDX-License-Identifier: MIT
// The peer: the smallest Qt Widgets program with a window, ending at its first painted frame.
#include "bench/FirstPaint.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    FirstPaintExit exitAtFirstPaint;
    application.installEventFilter(&exitAtFirstPaint);
    QLabel window(QStringLiteral("hello"));
    window.resize(300, 120);
    window.show();
    return application.exec();
}
