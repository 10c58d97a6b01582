// SPDX-License-Identifier: MIT
// Writes the benchmark pictures into a folder: photo.jpg (6000 x 4000) and large.png
// (10 000 x 8000, 8-bit RGB). Usage: image_bench_files FOLDER
#include "image_bench_files.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_bench_files FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!PKWWriteBenchPicture(PKWBenchPhoto(6000, 4000), folder.filePath("photo.jpg"), "jpeg",
                              90) ||
        !PKWWriteBenchPicture(PKWBenchPhoto(10000, 8000), folder.filePath("large.png"), "png",
                              10)) {
        std::fprintf(stderr, "image_bench_files: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
