// SPDX-License-Identifier: MIT
// What the workbook and presentation readers share: the package's relationships, and the text
// written within its budget. Their members are read with PKWXmlScanner, by local names, so a
// member written with unusual prefixes, or with prefixes it never declares, still reads.
#pragma once

#include "text/OfficePackage.h"
#include "text/XmlScanner.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringView>

struct PKWRelationship {
    QString type;    // the last part of the type's URI: "worksheet", "slide", "styles"...
    QString target;  // the member it points at, resolved against the source's folder
};

// The relationships of the member source ("xl/workbook.xml" has its own in
// "xl/_rels/workbook.xml.rels"), by id. External targets and targets outside the package are
// left out.
QHash<QString, PKWRelationship> PKWReadRelationships(PKWPackageMembers &package,
                                                     const QString &source);

// The member the package's own relationships name as its main document, or fallback when
// that is a member (the usual name) or there is none.
QString PKWMainDocument(PKWPackageMembers &package, const QString &fallback);

// Text that grows up to a budget of UTF-16 units and one beyond: once over, more is ignored,
// and the caller's cut shows the budget exactly.
class PKWTextBudget {
public:
    explicit PKWTextBudget(qsizetype units) : _units(units) {}
    bool full() const { return _text.size() > _units; }
    void append(QStringView text);
    void append(QChar c, qsizetype count = 1);
    // A cell's value: tabs and line breaks become spaces.
    void appendCell(QStringView text);
    const QString &text() const { return _text; }
    QString take() { return std::move(_text); }

private:
    qsizetype room() const { return _units + 1 - _text.size(); }
    qsizetype _units;
    QString _text;
};
