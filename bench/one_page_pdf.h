// SPDX-License-Identifier: MIT
// A one-page US Letter PDF made on the spot from its page's content stream, with Helvetica as
// font F1: the benchmarks' PDF files, each with a page of its own.
#pragma once

#include "tests/graphics/PdfFile.h"

#include <QByteArray>
#include <QList>

inline QByteArray PKWBenchOnePagePDF(QByteArray content)
{
    if (!content.endsWith('\n')) {
        content += '\n';
    }
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
            "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return PKWPDFFileOfObjects(objects);
}
