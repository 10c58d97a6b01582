// SPDX-License-Identifier: MIT
#include "platform/linux/SelectionReaders.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// The path, cleaned, when it names an existing folder; "~" and "~/..." lie in the home folder.
std::optional<QString> existingFolder(QString path, const QString &home)
{
    // Only the user's own home is expanded: "~/docs" with home "/home/ann" becomes
    // "/home/ann/docs", while "~bob/docs" keeps its tilde and fails the absolute-path check below.
    if (path == QStringLiteral("~")) {
        path = home;
    } else if (path.startsWith(QStringLiteral("~/"))) {
        path = home + path.mid(1);
    }
    // A relative path would be looked up from this process's working directory, which has nothing
    // to do with the text being read.
    if (!path.startsWith(u'/')) {
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (!info.isDir()) {
        return std::nullopt;
    }
    return QDir::cleanPath(path);
}

}  // namespace

// The root already ends in a slash, so "/" and "usr" give "/usr" rather than "//usr".
QString PKWJoinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The whole title is tried first, so a folder whose own name holds a separator is found before
// anything is cut off. After that the text before the first em dash, then before the first hyphen,
// must itself name an existing folder.
std::optional<QString> PKWFolderFromTitle(const QString &title, const QString &home)
{
    if (std::optional<QString> folder = existingFolder(title, home)) {
        return folder;
    }
    for (const QString &separator : {QStringLiteral(" \u2014 "), QStringLiteral(" - ")}) {
        const qsizetype at = title.indexOf(separator);
        // A separator at position 0 leaves no text in front of it to try.
        if (at > 0) {
            if (std::optional<QString> folder = existingFolder(title.left(at), home)) {
                return folder;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> PKWFolderFromLocationText(const QString &text, const QString &home)
{
    if (text.startsWith(QStringLiteral("file:"))) {
        const QUrl url(text);
        return url.isLocalFile() ? existingFolder(url.toLocalFile(), home) : std::nullopt;
    }
    return existingFolder(text, home);
}

// Rebuilds the path from button labels whose order is not known, trying both directions and
// accepting one only if it starts at the root or home and the folder exists. With labels "docs",
// "ann", "home", "/" and checked 1, the first chain starts at "docs" and is dropped; the reversed
// one gives "/home/ann".
std::optional<QString> PKWFolderFromPathBar(const QStringList &labels, int checked,
                                            const QString &home)
{
    if (checked < 0 || checked >= labels.size()) {
        return std::nullopt;
    }
    const auto isRoot = [](const QString &label) {
        // Nemo's root button shows a drive icon and no label.
        return label.isEmpty() || label == QStringLiteral("/") ||
               label.compare(QStringLiteral("File System"), Qt::CaseInsensitive) == 0 ||
               label.compare(QStringLiteral("Filesystem"), Qt::CaseInsensitive) == 0;
    };
    const QString homeName = QFileInfo(home).fileName();
    // Root first: the chain from labels[0] to the checked button; deepest first: reversed.
    for (const bool rootFirst : {true, false}) {
        QStringList chain;
        if (rootFirst) {
            chain = labels.mid(0, checked + 1);
        } else {
            // Stops at the checked button, so labels deeper than the current folder stay out of
            // the path.
            for (qsizetype i = labels.size() - 1; i >= checked; --i) {
                chain.append(labels[i]);
            }
        }
        // A run of unlabelled toggle buttons (a status bar's) names no folder.
        if (std::all_of(chain.begin(), chain.end(), [](const QString &l) { return l.isEmpty(); })) {
            continue;
        }
        QString folder;
        if (isRoot(chain.front())) {
            folder = QStringLiteral("/");
        } else if (!homeName.isEmpty() && chain.front() == homeName) {
            folder = home;
        } else {
            continue;
        }
        for (qsizetype i = 1; i < chain.size(); ++i) {
            folder = PKWJoinPath(folder, chain[i]);
        }
        if (std::optional<QString> existing = existingFolder(folder, home)) {
            return existing;
        }
    }
    return std::nullopt;
}

std::optional<QString> PKWSelectedNameFromStatusText(const QString &text)
{
    // Thunar: "\"name\"  |  size  |  type" for one item; "N items selected" and the folder's
    // summary otherwise. The name itself may hold quotes, so the closing one is the last one
    // before the first field separator.
    if (!text.startsWith(u'"')) {
        return std::nullopt;
    }
    // For "a.txt" in quotes followed by the separator, the closing quote is at index 6, and the
    // five characters from index 1 are the name.
    const qsizetype separator = text.indexOf(QStringLiteral("\"  |"));
    const qsizetype close = separator > 0 ? separator : text.lastIndexOf(u'"');
    // Rejects a lone quote and an empty quoted name; without a field separator, the closing quote
    // must end the text.
    if (close <= 1 || (separator < 0 && close != text.size() - 1)) {
        return std::nullopt;
    }
    return text.mid(1, close - 1);
}

// Collects local bookmarks that have a title, in document order. Malformed XML ends the loop, and
// the places gathered before the error are still returned.
std::vector<PKWPlace> PKWLocalPlacesFromXbel(const QByteArray &xbel)
{
    std::vector<PKWPlace> places;
    QXmlStreamReader reader(xbel);
    QString href;
    int depth = 0;
    // The depth of the open bookmark element, or -1 outside one. Only a title exactly one level
    // below it counts, so titles of the document or of nested metadata are ignored.
    int bookmarkDepth = -1;
    while (!reader.atEnd() && !reader.hasError()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (reader.name() == QStringLiteral("bookmark")) {
                href = reader.attributes().value(QStringLiteral("href")).toString();
                bookmarkDepth = depth;
            } else if (reader.name() == QStringLiteral("title") && depth == bookmarkDepth + 1) {
                const QString title = reader.readElementText();
                // readElementText has consumed the title's end tag, so the EndElement branch will
                // not see it and the level is taken back here.
                --depth;
                const QUrl url(href);
                if (url.isLocalFile() && !title.isEmpty()) {
                    QString path = QDir::cleanPath(url.toLocalFile());
                    if (path.startsWith(u'/')) {
                        places.push_back({title, path});
                    }
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == bookmarkDepth) {
                bookmarkDepth = -1;
            }
            --depth;
        }
    }
    return places;
}

QString PKWCaptionFromKdeTitle(const QString &title)
{
    // Cutting at the last dash keeps one inside the caption: "a — b — Dolphin" gives "a — b".
    const qsizetype at = title.lastIndexOf(QStringLiteral(" \u2014 "));
    return at > 0 ? title.left(at) : title;
}

// Returns each distinct existing folder the breadcrumbs could mean, in anchor order; more than one
// result means the labels are ambiguous. With "Home" as a place at "/home/ann", the labels "Home",
// "docs" and the caption "docs" give "/home/ann/docs".
std::vector<QString> PKWFoldersFromBreadcrumbs(const QStringList &labels, const QString &caption,
                                               const std::vector<PKWPlace> &places,
                                               const QString &home)
{
    if (labels.isEmpty() || caption.isEmpty() || labels.last() != caption) {
        return {};
    }
    const QStringList rest = labels.mid(1);
    // Each label must be a single path component: a slash or a dot entry would lead the joined
    // path to a different folder than the labels show.
    if (std::any_of(rest.begin(), rest.end(), [](const QString &label) {
            return label.isEmpty() || label.contains(u'/') || label == QStringLiteral("..") ||
                   label == QStringLiteral(".");
        })) {
        return {};
    }
    const QString &first = labels.front();
    std::vector<QString> anchors;
    if (first == QStringLiteral("/")) {
        anchors.push_back(QStringLiteral("/"));
    }
    for (const PKWPlace &place : places) {
        if (place.name == first) {
            anchors.push_back(place.path);
        }
    }
    if (anchors.empty()) {
        // A place shown under a translated name, or a folder under no place ("Custom Path",
        // translated too): any place, and the root when there are folders below it.
        if (!rest.isEmpty()) {
            anchors.push_back(QStringLiteral("/"));
        }
        for (const PKWPlace &place : places) {
            anchors.push_back(place.path);
        }
        if (!home.isEmpty()) {
            anchors.push_back(home);
        }
    }
    std::vector<QString> found;
    for (const QString &anchor : anchors) {
        QString folder = anchor;
        for (const QString &label : rest) {
            folder = PKWJoinPath(folder, label);
        }
        // Different anchors can lead to the same cleaned path, for instance when home is also a
        // place, so repeats are dropped.
        if (std::optional<QString> existing = existingFolder(folder, home);
            existing && std::find(found.begin(), found.end(), *existing) == found.end()) {
            found.push_back(*existing);
        }
    }
    return found;
}
