// SPDX-License-Identifier: MIT
// Writes the viewer start-up benchmark's files into a folder: text.txt (64 KiB of source-like
// lines, the most a text preview reads), page.pdf (one US Letter page of text and shapes) and
// photo.jpg (1000 x 1000, photo-like, its centre a square of kCentreColour, which
// bench/content_shown looks for on the screen). With --stepping, the stepping benchmark's
// folder of COUNT files (bench/stepping_folder.h), of which IMG_1.JPG and the one after it,
// IMG_4.JPG, are real pictures whose centres are kFirstStepColour and kSecondStepColour.
//   viewer_bench_files FOLDER
//   viewer_bench_files --stepping FOLDER COUNT
#include "image_bench_files.h"
#include "one_page_pdf.h"
#include "stepping_folder.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr QRgb kCentreColour = 0xc81ea0;
constexpr QRgb kFirstStepColour = 0x1e64c8;
constexpr QRgb kSecondStepColour = 0x32b432;

QImage photoWithCentre(int width, int height, QRgb colour)
{
    QImage photo = PKWBenchPhoto(width, height);
    QPainter(&photo).fillRect(width * 3 / 10, height * 3 / 10, width * 2 / 5, height * 2 / 5,
                              QColor(colour));
    return photo;
}

QByteArray sourceText(qsizetype size)
{
    QByteArray text;
    for (int line = 0; text.size() < size; ++line) {
        // Indented lines of every length up to 90 columns, as a program's source has them.
        const int indent = (line % 5) * 4;
        QByteArray body = "value_" + QByteArray::number(line) + " = compute(" +
                          QByteArray::number(line * 7 % 1000) + ", \"" +
                          QByteArray("abcdefghijklmnopqrstuvwxyz").left(line * 11 % 27) + "\");";
        if (line % 9 == 0) {
            body += "  // the running total of what was read, kept for the next pass";
        }
        text += QByteArray(indent, ' ') + body.left(90 - indent) + '\n';
    }
    text.truncate(size - 1);
    text += '\n';
    return text;
}

QByteArray letterPage()
{
    QByteArray content = "BT /F1 12 Tf 72 720 Td 14 TL\n";
    for (int i = 0; i < 40; ++i) {
        content += "(Line " + QByteArray::number(i) +
                   " of the page: the quick brown fox jumps over the lazy dog.) '\n";
    }
    content += "ET\n0 0 0 rg 206 296 200 200 re f\n";
    return PKWBenchOnePagePDF(content);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    if (argc == 4 && QByteArrayView(argv[1]) == "--stepping") {
        const QDir folder(QString::fromLocal8Bit(argv[2]));
        PKWMakeSteppingFolder(folder.path(), std::atoi(argv[3]));
        if (!PKWWriteBenchPicture(photoWithCentre(600, 400, kFirstStepColour),
                                  folder.filePath("IMG_1.JPG"), "jpeg", 90) ||
            !PKWWriteBenchPicture(photoWithCentre(600, 400, kSecondStepColour),
                                  folder.filePath("IMG_4.JPG"), "jpeg", 90)) {
            std::fprintf(stderr, "viewer_bench_files: cannot write into %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: viewer_bench_files FOLDER | --stepping FOLDER COUNT\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QImage photo = photoWithCentre(1000, 1000, kCentreColour);
    if (!writeFile(folder.filePath("text.txt"), sourceText(65536)) ||
        !writeFile(folder.filePath("page.pdf"), letterPage()) ||
        !PKWWriteBenchPicture(photo, folder.filePath("photo.jpg"), "jpeg", 90)) {
        std::fprintf(stderr, "viewer_bench_files: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
