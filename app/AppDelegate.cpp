// SPDX-License-Identifier: MIT
#include "app/AppDelegate.h"

#include "app/PreviewWindow.h"
#include "app/StatusItem.h"
#include "app/WindowPlacement.h"
#include "classify/PathNames.h"
#include "classify/PreviewKind.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

bool gPKWForceAgentMode = false;

QString J(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

namespace {

// Smallest frame the window may be resized to.
constexpr int kMinimumWindowWidth = 200;
constexpr int kMinimumWindowHeight = 150;

QSize toContentSize(PKWSize size)
{
    return QSize(qRound(size.width), qRound(size.height));
}

// Sets the content size. Qt's minimum size holds for the client area and bounds resize() too,
// so it is lowered to a content size smaller than 200 x 150 (the text window's 120-point
// height): the window takes the size asked for, and the user cannot shrink it further.
void setContentSize(QWidget &window, PKWSize size)
{
    const QSize content = toContentSize(size);
    window.setMinimumSize(std::min(kMinimumWindowWidth, content.width()),
                          std::min(kMinimumWindowHeight, content.height()));
    window.resize(content);
}

// What the preview opens next to: in agent mode the file manager's window (the active one when
// Space was pressed), else the mouse pointer.
QRect placementAnchor(const PKWPorts &ports, bool agentMode)
{
    if (agentMode) {
        if (const std::optional<QRect> active = ports.activeWindow->activeWindowGeometry()) {
            // The window system counts its own pixels; a scaled screen's logical ones differ.
            QList<PKWScreenScale> screens;
            for (const QScreen *screen : QGuiApplication::screens()) {
                screens.append({screen->geometry(), screen->devicePixelRatio()});
            }
            return PKWLogicalFromDevice(screens, *active);
        }
    }
    return QRect(QCursor::pos(), QSize(1, 1));
}

// Centres the window in the available area of the screen holding anchor, cut down to that area
// when larger, so it never straddles two screens.
void centerOnScreen(QWidget &window, const QRect &anchor)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> areas;
    for (const QScreen *screen : screens) {
        areas.append(screen->geometry());
    }
    const int index = PKWScreenIndexHolding(areas, anchor);
    if (index < 0) {
        return;
    }
    const QRect available = screens.at(index)->availableGeometry();
    const QRect frame = window.frameGeometry();
    const QRect placed = PKWCenteredFrame(available, frame.size());
    if (placed.size() != frame.size()) {
        window.resize(window.size() - (frame.size() - placed.size()));
    }
    // move() places the frame's corner for a top-level window.
    window.move(placed.topLeft());
}

} // namespace

PKWAppDelegate::PKWAppDelegate(const PKWPorts &ports) : _ports(ports) {}

PKWAppDelegate::~PKWAppDelegate()
{
    // The agent-mode resources (timer, switch handler, tap) go first, then the rest.
    if (_frontPollTimer) {
        _frontPollTimer->stop();
        _frontPollTimer.reset();
    }
    if (_frontSwitchHandler) {
        _ports.frontSwitch->RemoveEventHandler(std::move(_frontSwitchHandler));
    }
    if (_tapSource) {
        _ports.keyboardTap->CFRunLoopSourceInvalidate(*_tapSource);
        _tapSource.reset();
    }
    _eventTap.reset();
    if (_answeringPreviewRequests) {
        _ports.previewerRequests->stop();
    }
    _statusItem.reset();
    _selectionScript.reset();
    _navFiles.reset();
    _navDir.reset();
    _currentPath.reset();
    _launchFilePath.reset();
    _window.reset();
}

void PKWAppDelegate::logLine(const char *utf8Format, const QString &argument) const
{
    _ports.log->writeLine(PKWFormatLogLine(utf8Format, argument));
}

void PKWAppDelegate::setLaunchFilePath(const QString &path)
{
    // A relative path from a shell is made absolute now, while the working directory is the
    // one it was meant against. The empty path stays empty: nothing exists there.
    _launchFilePath = path.isEmpty() || QDir::isAbsolutePath(path)
                          ? path
                          : QDir::current().absolutePath() + QLatin1Char('/') + path;
}

bool PKWAppDelegate::applicationOpenFile(const QString &path)
{
    if (path.startsWith(QLatin1Char('-')) || !QFileInfo::exists(path)) {
        return false;
    }
    if (_didFinishLaunching) {
        showPreviewForPath(path);
        return true;
    }
    setLaunchFilePath(path);
    return true;
}

void PKWAppDelegate::applicationDidFinishLaunching()
{
    _didFinishLaunching = true;
    const bool launchFileUsable = _launchFilePath && QFileInfo::exists(*_launchFilePath);
    if (gPKWForceAgentMode || !launchFileUsable) {
        enterAgentMode();
        return;
    }
    _agentMode = false;
    showPreviewForPath(*_launchFilePath);
}

bool PKWAppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !_agentMode;
}

bool PKWAppDelegate::canPreviewPath(const QString &path)
{
    return PKWKindForPath(path) != PKWKindNone;
}

void PKWAppDelegate::showPreviewForPath(const QString &path)
{
    (void)showPreviewForPath(path, /*keepingPlacement=*/false);
}

bool PKWAppDelegate::showPreviewForPath(const QString &pathArgument, bool keepingPlacement)
{
    // Our own copy: a nested dismissal (inside a tool wait) may drop the list the path came from.
    const QString path = pathArgument;
    const PKWPreviewKind kind = PKWKindForPath(path);
    if (kind == PKWKindNone) {
        logLine("Peekwell: 対応していない形式です: %@", path);
        return false;
    }
    const QString name = PKWLastPathComponent(path);
    bool built = false;
    switch (kind) {
    case PKWKindImage: built = buildImageWindowForPath(path, name); break;
    case PKWKindPDF: built = buildPDFWindowForPath(path, name); break;
    case PKWKindTextutil: built = buildTextutilWindowForPath(path, name); break;
    case PKWKindOfficeZip: built = buildOfficeZipWindowForPath(path, name); break;
    case PKWKindText:
    default: built = buildTextWindowForPath(path, name); break;
    }
    if (!built || !_window) {
        return false;
    }
    if (!keepingPlacement) {
        centerOnScreen(*_window, placementAnchor(_ports, _agentMode));
    }
    _currentPath = path;
    // Activating the program and making the window key and front is one step for Qt.
    _window->show();
    _window->raise();
    _window->activateWindow();
    const bool wasVisible = _previewVisible;
    _previewVisible = true;
    if (!wasVisible) {
        emit previewVisibleChanged(true);
    }
    return true;
}

void PKWAppDelegate::dismissPreview()
{
    if (!_previewVisible) {
        return;
    }
    _previewVisible = false;
    _navFiles.reset();
    _navDir.reset();
    emit previewVisibleChanged(false);
    if (_agentMode) {
        _window->hide();
        refocusFinder();
        return;
    }
    _window->close();
}

std::unique_ptr<PKWPreviewWindow> PKWAppDelegate::makeWindowWithTitle(const QString &title,
                                                                      PKWSize contentSize)
{
    auto window = std::make_unique<PKWPreviewWindow>();
    setContentSize(*window, contentSize);
    window->setWindowTitle(title);
    centerOnScreen(*window, placementAnchor(_ports, _agentMode));
    // Closing only hides the window (no Qt::WA_DeleteOnClose): the delegate keeps it.
    return window;
}

void PKWAppDelegate::installContentView(std::unique_ptr<QWidget> view, PKWSize size,
                                        const QString &title)
{
    if (!_window) {
        _window = makeWindowWithTitle(title, size);
        _window->setContentView(std::move(view));
        return;
    }
    // A reused window keeps its top-left corner and grows or shrinks to the right and down.
    const QPoint topLeft = _window->frameGeometry().topLeft();
    _window->setContentView(std::move(view));
    setContentSize(*_window, size);
    _window->move(topLeft);
    _window->setWindowTitle(title);
}
