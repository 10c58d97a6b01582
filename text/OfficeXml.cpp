// SPDX-License-Identifier: MIT
#include "text/OfficeXml.h"

#include <QDir>
#include <algorithm>

namespace {

// target as the member it names, seen from the folder of source; empty when it leaves the
// package.
QString resolvedTarget(const QString &source, QStringView target)
{
    QString path;
    // Member names carry no leading slash, so a target given from the package root loses its own.
    if (target.startsWith(u'/')) {
        path = target.sliced(1).toString();
    } else {
        // With source "xl/workbook.xml", the target "worksheets/sheet1.xml" gives
        // "xl/worksheets/sheet1.xml"; a source without a folder leaves the target as written.
        const qsizetype slash = source.lastIndexOf(u'/');
        path = (slash < 0 ? QString() : source.first(slash + 1)) + target.toString();
    }
    // Cleaning comes before the test: it folds inner ".." parts, so those still at the front are
    // the ones that climb out of the package.
    path = QDir::cleanPath(path);
    if (path.startsWith(QLatin1String("../")) || path == QLatin1String("..") ||
        path.startsWith(u'/')) {
        return {};
    }
    return path;
}

QString relationshipsMember(const QString &source)
{
    // Without a slash the index is -1, so the folder part is empty; an empty source yields
    // "_rels/.rels", the package's own relationships.
    const qsizetype slash = source.lastIndexOf(u'/');
    return source.first(slash + 1) + QStringLiteral("_rels/") + source.sliced(slash + 1) +
           QStringLiteral(".rels");
}

}  // namespace

QHash<QString, PKWRelationship> PKWReadRelationships(PKWPackageMembers &package,
                                                     const QString &source)
{
    QHash<QString, PKWRelationship> relationships;
    const std::optional<QByteArray> xml = package.read(relationshipsMember(source));
    if (!xml) {
        return relationships;
    }
    PKWXmlScanner reader(*xml);
    while (reader.next() != PKWXmlScanner::EndOfDocument) {
        if (!reader.isStartElement() || reader.localName() != "Relationship" ||
            reader.attribute("TargetMode") == u"External") {
            continue;
        }
        const QString id = reader.attribute("Id");
        const QString type = reader.attribute("Type");
        const QString target = resolvedTarget(source, reader.attribute("Target"));
        // The first relationship with a given id wins.
        if (!id.isEmpty() && !target.isEmpty() && !relationships.contains(id)) {
            relationships.insert(id,
                                 PKWRelationship{type.sliced(type.lastIndexOf(u'/') + 1), target});
        }
    }
    return relationships;
}

QString PKWMainDocument(PKWPackageMembers &package, const QString &fallback)
{
    // Checked against the listing first, which spends none of the package's limited reads.
    if (package.names().contains(fallback)) {
        return fallback;
    }
    const QHash<QString, PKWRelationship> relationships = PKWReadRelationships(package, {});
    for (const PKWRelationship &relationship : relationships) {
        if (relationship.type == u"officeDocument") {
            return relationship.target;
        }
    }
    return fallback;
}

void PKWTextBudget::append(QStringView text)
{
    // While not full, room() is at least 1. With a budget of 10 and 8 units held it is 3, so a
    // long text stops at 11 units and full() turns true.
    if (!full()) {
        _text.append(text.first(std::min(text.size(), room())));
    }
}

void PKWTextBudget::append(QChar c, qsizetype count)
{
    if (!full() && count > 0) {
        _text.append(QString(std::min(count, room()), c));
    }
}

void PKWTextBudget::appendCell(QStringView text)
{
    // Only the units just added are rewritten, so tabs and newlines already in the text stay; each
    // is replaced one for one, which keeps the length within the budget.
    const qsizetype start = _text.size();
    append(text);
    for (qsizetype i = start; i < _text.size(); ++i) {
        const QChar c = _text.at(i);
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            _text[i] = u' ';
        }
    }
}
