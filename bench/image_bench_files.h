// SPDX-License-Identifier: MIT
// Large pictures for the image benchmarks, made on the spot: a photo-like JPEG (smooth
// gradients under fine noise, so the decoder has a camera's amount of detail to work through)
// and an 8-bit RGB PNG.
#pragma once

#include <QImage>
#include <QImageWriter>
#include <QString>
#include <cstdint>

inline QImage PKWBenchPhoto(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 27) - 16;
            const int red = (x * 255) / width + grain;
            const int green = (y * 255) / height + grain;
            const int blue = ((x + y) * 127) / (width + height) + 64 - grain;
            row[x] = qRgb(qBound(0, red, 255), qBound(0, green, 255), qBound(0, blue, 255));
        }
    }
    return image;
}

// Writes the picture; answers false when it could not be written.
inline bool PKWWriteBenchPicture(const QImage &image, const QString &path, const char *format,
                                 int quality)
{
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    return writer.write(image);
}
