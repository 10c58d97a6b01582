// SPDX-License-Identifier: MIT
// Where a preview window goes: on one screen, centred in that screen's available area, never
// across two screens. Pure rules on rectangles, in desktop coordinates.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// The index of the screen that holds most of area; when none overlaps it, the screen nearest
// its centre. -1 without screens.
int PKWScreenIndexHolding(const QList<QRect> &screens, const QRect &area);

// A screen as the toolkit sees it: its geometry in logical (device-independent) pixels and how
// many device pixels one of those is.
struct PKWScreenScale {
    QRect logical;
    double devicePixelRatio = 1;
};

// area, in the window system's own pixels, in the toolkit's logical desktop coordinates. A
// scaled screen keeps its corner where the window system has it and shrinks from there, so the
// mapping is that of the screen holding most of area (the nearest one when none does). Without
// screens, area as it is.
QRect PKWLogicalFromDevice(const QList<PKWScreenScale> &screens, const QRect &area);

// The frame of a window of size frame centred in available; a frame larger than the area is
// cut down to it, so the window stays whole on its screen.
QRect PKWCenteredFrame(const QRect &available, const QSize &frame);

class QWidget;
class PKWActiveWindowPort;
class QString;

// Whether the window system places new windows itself and a program's own placing is not
// wanted (or not honoured): true on Wayland, whose compositors decide where a window goes.
bool PKWWindowSystemPlacesWindows();
bool PKWWindowSystemPlacesWindows(const QString &platformName);

// What a preview opens next to: in agent mode the active window (the file manager's, when
// Space was pressed), mapped to the toolkit's logical pixels, else the mouse pointer.
QRect PKWPlacementAnchor(PKWActiveWindowPort &activeWindow, bool agentMode);

// Centres window in the available area of the screen holding anchor, cut down to that area
// when larger, so it never straddles two screens.
void PKWCenterOnScreen(QWidget &window, const QRect &anchor);

// Gives window's client area the content size (rounded to whole pixels). Qt's minimum size
// holds for the client area and bounds resize() too, so it is lowered to a content size
// smaller than 200 x 150: the window takes the size asked for, and the user cannot shrink it
// further.
void PKWSetContentSize(QWidget &window, QSize contentSize);
