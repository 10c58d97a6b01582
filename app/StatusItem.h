// SPDX-License-Identifier: MIT
// The agent's status item: an icon in the desktop's tray that shows a short title, with a
// tooltip and a menu of its own.
#pragma once

#include <QIcon>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;

class PKWStatusItem {
public:
    PKWStatusItem();
    ~PKWStatusItem();
    PKWStatusItem(const PKWStatusItem &) = delete;
    PKWStatusItem &operator=(const PKWStatusItem &) = delete;

    // A tray icon is a picture: the title is drawn into it (PKWTitleIcon).
    void setTitle(const QString &title);
    const QString &title() const { return _title; }
    void setToolTip(const QString &toolTip);
    // The item keeps the menu from now on and shows it when clicked.
    void setMenu(std::unique_ptr<QMenu> menu);
    QMenu *menu() const { return _menu.get(); }
    // Puts the item in the tray. Where the desktop has no tray yet, the item appears as soon
    // as one starts.
    void show();

    QSystemTrayIcon &trayIcon() const { return *_trayIcon; }

private:
    QString _title;
    // Declared before the icon so the icon, which points at it, goes first.
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<QSystemTrayIcon> _trayIcon;
};

// An icon that draws title, white on a dark badge with a light edge (readable on dark and on
// light panels), at whatever size and device pixel ratio it is asked for, so it stays sharp.
QIcon PKWTitleIcon(const QString &title);
