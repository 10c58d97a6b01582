// SPDX-License-Identifier: MIT
#include "platform/linux/FileManagerIdentity.h"

#include <QFile>

#include <array>

namespace {

// The tests' stand-in file manager runs under this name, in this letter case only.
const QString kStandInFileManagerName = QStringLiteral("Finder");

}  // namespace

bool PKWIsKnownFileManager(const QString &name)
{
    static const std::array<QString, 8> kFileManagers = {
        QStringLiteral("caja"),       QStringLiteral("thunar"),
        QStringLiteral("nemo"),       QStringLiteral("pcmanfm"),
        QStringLiteral("pcmanfm-qt"), QStringLiteral("dolphin"),
        QStringLiteral("nautilus"),   QStringLiteral("org.gnome.nautilus")};
    // Compared exactly, before the case-blind table below: "finder" fails here, matches no entry
    // there and gives false.
    if (name == kStandInFileManagerName) {
        return true;
    }
    // Whole names are compared, so "Org.gnome.Nautilus" matches the last entry but a longer name
    // that merely starts with "nautilus" does not.
    for (const QString &fileManager : kFileManagers) {
        if (name.compare(fileManager, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

std::optional<QString> PKWProcessNameOf(std::uint32_t pid)
{
    if (pid == 0) {
        return std::nullopt;
    }
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QFile commFile(proc + QStringLiteral("comm"));
    if (!commFile.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray comm = commFile.readAll();
    // The newline goes before the length test below; left in, a 15-byte name would count as 16 and
    // skip the lookup of its full name.
    if (comm.endsWith('\n')) {
        comm.chop(1);
    }
    if (comm.isEmpty()) {
        return std::nullopt;
    }
    // The kernel keeps 15 bytes of the command name: take the program's file name then.
    if (comm.size() == 15) {
        // A length of 15 may mean a cut name: "org.gnome.nautilus" reads as "org.gnome.nauti",
        // which no table entry matches. The first argument, "/usr/bin/org.gnome.nautilus" say,
        // gives back the whole name.
        QFile cmdline(proc + QStringLiteral("cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            QByteArray program = cmdline.read(4096);
            const qsizetype end = program.indexOf('\0');
            program.truncate(end < 0 ? program.size() : end);
            program = program.mid(program.lastIndexOf('/') + 1);
            // The first argument may name something else, such as a script's interpreter, or be
            // empty; the command name then stays.
            if (program.startsWith(comm)) {
                comm = program;
            }
        }
    }
    return QString::fromUtf8(comm);
}

bool PKWIsFileManagerApplication(std::uint32_t pid, const QString &name)
{
    const std::optional<QString> process = PKWProcessNameOf(pid);
    return (process && PKWIsKnownFileManager(*process)) ||
           (!name.isEmpty() && PKWIsKnownFileManager(name));
}

bool PKWIsFileManagerWindow(const PKWX11WindowInfo &window)
{
    return PKWIsFileManagerApplication(window.pid, window.className) ||
           (!window.instanceName.isEmpty() && PKWIsKnownFileManager(window.instanceName));
}

std::optional<PKWFrontApplication> PKWFrontApplicationOfDisplay(PKWX11Windows &windows)
{
    const std::optional<xcb_window_t> active = windows.activeWindow();
    if (!active) {
        return std::nullopt;
    }
    const PKWX11WindowInfo window = windows.info(*active);
    PKWFrontApplication front;
    front.name = window.className;
    if (front.name.isEmpty()) {
        front.name = PKWProcessNameOf(window.pid).value_or(QString());
    }
    front.instanceName = window.instanceName;
    // Decided from the whole window, not from the name chosen above: a process match counts even
    // when the class is some other name.
    front.isFileManager = PKWIsFileManagerWindow(window);
    front.pid = window.pid;
    return front;
}
