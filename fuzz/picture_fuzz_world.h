// SPDX-License-Identifier: MIT
// What the picture fuzzers share: the application object a view needs to paint, a scratch
// folder for the input written as a file, and the window sizes a fitted size must lie within.
#pragma once

#include "graphics/FittedSize.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

class PKWPictureFuzzWorld {
public:
    PKWPictureFuzzWorld()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "picture_fuzz";
        static char *argv[] = {name, nullptr};
        _application = new QApplication(argc, argv);
    }

    // The input as the file `name` in the scratch folder; its path.
    QString write(const char *name, const std::uint8_t *data, std::size_t size)
    {
        const QString path = _dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
            std::abort();
        }
        return path;
    }

    // A fitted size, whatever the picture's or the page's own, lies within the smallest and
    // the largest window.
    static bool isWindowSize(PKWSize size)
    {
        return std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 200 &&
               size.width <= 760 && size.height >= 150 && size.height <= 600;
    }

private:
    QApplication *_application;  // never deleted: the fuzzer ends with the process
    QTemporaryDir _dir;
};
