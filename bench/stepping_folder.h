// SPDX-License-Identifier: MIT
// The stepping benchmarks' folder: file names as cameras, scanners and people make them, in a
// shuffled creation order (numbered pictures, numbered notes, version-like names, some of no
// previewable kind), all of them empty.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

inline void PKWMakeSteppingFolder(const QString &path, int fileCount)
{
    std::vector<QByteArray> names;
    names.reserve(fileCount);
    const char *patterns[] = {"IMG_%d.JPG",           "photo %d.png",   "notes-%d.txt",
                              "Scan %d page 2.pdf",   "build-1.%d.log", "track%d.mp3",
                              "Report v%d final.docx"};
    for (int i = 0; i < fileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, patterns[i % 7], i / 7 * 3 + 1);
        names.emplace_back(name);
    }
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    const QByteArray folder = QFile::encodeName(path);
    for (const QByteArray &name : names) {
        const int fd = open((folder + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
            close(fd);
        }
    }
}
