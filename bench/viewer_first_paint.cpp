// SPDX-License-Identifier: MIT
// peekwell's own start-up, ending at its first painted frame.
#include "app/Launch.h"
#include "bench/FirstPaint.h"

#include <QApplication>

int main(int argc, char **argv)
{
    FirstPaintExit exitAtFirstPaint;
    return PKWRunApplication(argc, argv, [&](QApplication &application, PKWProgram &) {
        application.installEventFilter(&exitAtFirstPaint);
    });
}
