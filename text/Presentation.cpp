// SPDX-License-Identifier: MIT
// Presentations: the text of each slide's text runs, slides in presentation order.
#include "text/OfficeDocuments.h"
#include "text/OfficeXml.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

// The slides the presentation lists, in its order.
QStringList listedSlides(PKWPackageMembers &package, const QString &presentation)
{
    QStringList slides;
    const std::optional<QByteArray> xml = package.read(presentation);
    if (!xml) {
        return slides;
    }
    const QHash<QString, PKWRelationship> relationships =
        PKWReadRelationships(package, presentation);
    PKWXmlScanner reader(*xml);
    while (reader.next() != PKWXmlScanner::EndOfDocument) {
        if (reader.isStartElement() && reader.localName() == "sldId") {
            const auto found = relationships.constFind(reader.attribute("id", /*withPrefix=*/true));
            if (found != relationships.cend() && found->type == u"slide" &&
                !slides.contains(found->target)) {
                slides.append(found->target);
            }
        }
    }
    return slides;
}

// Without a slide list: the package's slides by their numbers.
QStringList numberedSlides(const PKWPackageMembers &package)
{
    static const QRegularExpression slideName(QStringLiteral("^ppt/slides/slide(\\d{1,9})\\.xml$"));
    QList<std::pair<qint64, QString>> numbered;
    for (const QString &name : package.names()) {
        const QRegularExpressionMatch match = slideName.match(name);
        if (match.hasMatch()) {
            numbered.append({match.captured(1).toLongLong(), name});
        }
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList slides;
    for (const auto &[number, name] : numbered) {
        slides.append(name);
    }
    return slides;
}

// The slide's text: each run's and field's text (<a:t>), a line for each paragraph with any,
// line breaks kept. Nothing else of the slide (table styles, placeholders' ids, notes) is text.
QString slideText(const QByteArray &xml)
{
    QString text;
    QString paragraph;
    PKWXmlScanner reader(xml);
    while (!reader.atEnd()) {
        const PKWXmlScanner::Token token = reader.next();
        if (token == PKWXmlScanner::EndOfDocument) {
            break;
        }
        if (token == PKWXmlScanner::StartElement) {
            const QByteArrayView name = reader.localName();
            if (name == "Fallback") {
                reader.skipElement();  // the same content again, for older readers
            } else if (name == "t") {
                paragraph += reader.readElementText();
            } else if (name == "br") {
                paragraph += u'\n';
            }
        } else if (token == PKWXmlScanner::EndElement && reader.localName() == "p" &&
                   !paragraph.isEmpty()) {
            text += paragraph + u'\n';
            paragraph.clear();
        }
    }
    text += paragraph;  // a paragraph the member's cut left open
    while (text.endsWith(u'\n')) {
        text.chop(1);
    }
    return text;
}

}  // namespace

QString PKWPresentationText(PKWPackageMembers &package, qsizetype budget)
{
    const QString presentation = PKWMainDocument(package, QStringLiteral("ppt/presentation.xml"));
    QStringList slides = listedSlides(package, presentation);
    if (slides.isEmpty()) {
        slides = numberedSlides(package);
    }
    PKWTextBudget text(budget);
    for (const QString &slide : slides) {
        if (text.full()) {
            break;
        }
        const std::optional<QByteArray> xml = package.read(slide);
        const QString shown = xml ? slideText(*xml) : QString();
        if (shown.isEmpty()) {
            continue;
        }
        if (!text.text().isEmpty()) {
            text.append(u'\n', 2);
        }
        text.append(shown);
    }
    return text.take();
}
