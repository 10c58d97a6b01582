// SPDX-License-Identifier: MIT
// A PDF file from its objects, numbered from 1 in order (the catalog first): the header, the
// objects, the cross-reference table and the trailer. For the tests' and the benchmarks' PDFs.
#pragma once

#include <QByteArray>
#include <QList>

inline QByteArray PKWPDFFileOfObjects(const QList<QByteArray> &objects,
                                      const QByteArray &version = "1.4")
{
    QByteArray file = "%PDF-" + version + "\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(file.size());
        file += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = file.size();
    const QByteArray count = QByteArray::number(objects.size() + 1);
    file += "xref\n0 " + count + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    file += "trailer\n<< /Size " + count + " /Root 1 0 R >>\nstartxref\n" +
            QByteArray::number(xref) + "\n%%EOF\n";
    return file;
}
