// SPDX-License-Identifier: MIT
// The files the Space benchmarks preview: a text file of 400 lines (notes.txt) and a
// 6000 x 4000 JPEG (photo.jpg).
#pragma once

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

inline void PKWMakeSpaceBenchFiles(const QString &folder)
{
    QFile text(folder + QStringLiteral("/notes.txt"));
    if (text.open(QIODevice::WriteOnly)) {
        for (int line = 0; line < 400; ++line) {
            text.write(QStringLiteral("%1 The quick brown fox jumps over the lazy dog.\n")
                           .arg(line)
                           .toUtf8());
        }
    }
    QImage picture(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(picture.rect(), gradient);
    // The remainders wrap hue and centre back into range: ellipse 24 has x = 6312 % 6000 = 312 and
    // y = 3624.
    for (int i = 0; i < 200; ++i) {
        painter.setPen(QColor::fromHsv((i * 37) % 360, 200, 220));
        painter.drawEllipse(QPoint((i * 263) % 6000, (i * 151) % 4000), 40 + i, 30 + i);
    }
    // Ends painting on the image before it is encoded.
    painter.end();
    picture.save(folder + QStringLiteral("/photo.jpg"), "JPEG", 90);
}
