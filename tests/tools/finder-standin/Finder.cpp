// SPDX-License-Identifier: MIT
// A stand-in file manager for the tests, running under the name Finder: one window with a
// location entry and a one-column list of a folder's entries, the folder's full path in its
// title. It answers org.freedesktop.FileManager1 in the same window, and a small control
// interface (org.peekwell.FinderStandIn at /StandIn) through which tests select items and
// read the selection back.
//
//   Finder [--name-title] FOLDER
//
// --name-title puts only the folder's name in the title, so readers must find the folder in
// the location entry.
#include <QAbstractItemView>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class StandInWindow final : public QWidget {
public:
    explicit StandInWindow(bool nameTitle) : _nameTitle(nameTitle)
    {
        auto *layout = new QVBoxLayout(this);
        _location = new QLineEdit(this);
        _location->setAccessibleName(QStringLiteral("Location"));
        _list = new QListWidget(this);
        _list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        _list->setAccessibleName(QStringLiteral("Files"));
        layout->addWidget(_location);
        layout->addWidget(_list);
        // As in a file manager, the file view has the keyboard focus when the window opens.
        _list->setFocus();
        connect(_location, &QLineEdit::returnPressed, this,
                [this] { (void)open(_location->text()); });
        resize(640, 480);
    }

    bool open(const QString &folder)
    {
        const QFileInfo info(folder);
        if (!info.isDir()) {
            return false;
        }
        _folder = info.absoluteFilePath();
        _list->clear();
        _list->addItems(QDir(_folder).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name));
        _location->setText(_folder);
        setWindowTitle(_nameTitle ? QFileInfo(_folder).fileName() : _folder);
        return true;
    }

    // Selects exactly the entries of these names; the first becomes the current item.
    bool select(const QStringList &names)
    {
        _list->clearSelection();
        bool all = true;
        bool first = true;
        for (const QString &name : names) {
            const QList<QListWidgetItem *> found = _list->findItems(name, Qt::MatchExactly);
            if (found.isEmpty()) {
                all = false;
                continue;
            }
            if (first) {
                _list->setCurrentItem(found.front(), QItemSelectionModel::NoUpdate);
                first = false;
            }
            found.front()->setSelected(true);
        }
        return all;
    }

    QStringList selectedNames() const
    {
        // In the view's order, not in the order of selecting.
        QStringList names;
        for (int row = 0; row < _list->count(); ++row) {
            if (_list->item(row)->isSelected()) {
                names.append(_list->item(row)->text());
            }
        }
        return names;
    }

    QString folder() const { return _folder; }

private:
    bool _nameTitle;
    QLineEdit *_location = nullptr;
    QListWidget *_list = nullptr;
    QString _folder;
};

// org.freedesktop.FileManager1: shows folders and items in the one window.
class FileManagerService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FileManagerService(StandInWindow &window) : _window(window) {}

public slots:
    void ShowFolders(const QStringList &uris, const QString &)
    {
        if (!uris.isEmpty()) {
            (void)_window.open(QUrl(uris.front()).toLocalFile());
        }
    }
    void ShowItems(const QStringList &uris, const QString &)
    {
        QStringList names;
        for (const QString &uri : uris) {
            const QFileInfo item(QUrl(uri).toLocalFile());
            if (names.isEmpty() && !_window.open(item.absolutePath())) {
                return;
            }
            names.append(item.fileName());
        }
        (void)_window.select(names);
        ++showItemsCalls;
    }
    void ShowItemProperties(const QStringList &uris, const QString &startupId)
    {
        ShowItems(uris, startupId);
    }

public:
    int showItemsCalls = 0;

private:
    StandInWindow &_window;
};

// The tests' door: select, read the selection and the folder, count ShowItems calls.
class ControlService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.peekwell.FinderStandIn")
public:
    ControlService(StandInWindow &window, FileManagerService &fileManager)
        : _window(window), _fileManager(fileManager)
    {
    }

public slots:
    bool Open(const QString &folder) { return _window.open(folder); }
    bool Select(const QStringList &names) { return _window.select(names); }
    QStringList SelectedNames() { return _window.selectedNames(); }
    QString Folder() { return _window.folder(); }
    int ShowItemsCalls() { return _fileManager.showItemsCalls; }

private:
    StandInWindow &_window;
    FileManagerService &_fileManager;
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Finder"));
    QStringList arguments = QApplication::arguments().mid(1);
    const bool nameTitle = arguments.removeAll(QStringLiteral("--name-title")) > 0;
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: Finder [--name-title] FOLDER\n");
        return 2;
    }
    StandInWindow window(nameTitle);
    if (!window.open(arguments.front())) {
        std::fprintf(stderr, "Finder: not a folder\n");
        return 2;
    }
    FileManagerService fileManager(window);
    ControlService control(window, fileManager);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        (void)bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                 QDBusConnection::ExportAllSlots);
        (void)bus.registerObject(QStringLiteral("/StandIn"), &control,
                                 QDBusConnection::ExportAllSlots);
        (void)bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
        (void)bus.registerService(QStringLiteral("org.peekwell.FinderStandIn"));
    }
    window.show();
    return application.exec();
}

#include "Finder.moc"
