// SPDX-License-Identifier: MIT
// The application object's delegate: the single owner of the running program's state. Its
// operations are declared here and defined in the folder of the area each belongs to.
#pragma once

#include "platform/Ports.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

class PKWPreviewWindow;
class PKWStatusItem;
class QTimer;
class QWidget;

// At most this many bytes of a text file, and this many UTF-16 units of converted text, are
// previewed.
inline constexpr std::int64_t kPKWTextPreviewMaxBytes = 65536;

// Set by the --agent argument; read once at launch completion.
extern bool gPKWForceAgentMode;

// A literal UTF-8 text as a string: every text shown to the user is made with it.
QString J(const char *utf8);

// A size in points (one image pixel, one PDF unit, one device-independent pixel).
struct PKWSize {
    float width;
    float height;
};

class PKWAppDelegate : public QObject {
    Q_OBJECT

public:
    explicit PKWAppDelegate(const PKWPorts &ports = PKWPorts());
    // Teardown, in the fixed order: timer, switch handler, tap, then the remaining fields.
    ~PKWAppDelegate() override;

    // --- Application controller (app/AppDelegate.cpp) ---
    // Records the file to preview at launch, made absolute against the working directory.
    void setLaunchFilePath(const QString &path);
    std::unique_ptr<PKWPreviewWindow> makeWindowWithTitle(const QString &title,
                                                          PKWSize contentSize);
    void installContentView(std::unique_ptr<QWidget> view, PKWSize size, const QString &title);
    bool canPreviewPath(const QString &path);
    void showPreviewForPath(const QString &path);
    // Shows the preview of path; on false nothing the delegate holds has changed.
    bool showPreviewForPath(const QString &path, bool keepingPlacement);
    void dismissPreview();

    // --- Folder stepping (navigation/) ---
    // Steps delta (+1 or -1) through the folder's previewable files, unless a step is under
    // way, no preview is shown or there is no current file.
    void stepPreviewBy(int delta);
    void doStepPreviewBy(int delta);

    // --- Finder scripting (finder/FinderScripting.cpp) ---
    // The file manager's first selected item, or nothing (no selection script, a failed run or
    // an empty answer).
    std::optional<QString> currentFinderSelectionPath();

    bool applicationOpenFile(const QString &path);
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const;

    // --- Text previews (text/) ---
    bool buildTextWindowForPath(const QString &path, const QString &filename);
    bool buildTextWindowWithString(const std::optional<QString> &text, const QString &filename);
    bool buildTextutilWindowForPath(const QString &path, const QString &filename);
    bool buildOfficeZipWindowForPath(const QString &path, const QString &filename);

    // --- Graphic previews (graphics/) ---
    static PKWSize fittedSizeForImageSize(PKWSize imageSize);
    bool buildImageWindowForPath(const QString &path, const QString &filename);
    bool buildPDFWindowForPath(const QString &path, const QString &filename);

    // --- Agent mode and the Space-key watch (finder/AgentMode.cpp, finder/SpaceKeyWatch.cpp) ---
    void enterAgentMode();
    bool finderIsFrontmost();
    bool shouldConsumeSpaceKey();
    void togglePreviewFromSpaceKey();
    void reenableEventTap();
    // Keeps the tap enabled exactly while a preview is shown or the file manager is in front
    // (one that calls a previewer itself excepted). sender is ignored (the poll timer, or
    // nullptr).
    void pollFrontApp(QTimer *sender);

    // --- Requests of file managers that call a previewer themselves (finder/PreviewRequests.cpp)
    // --- Starts answering them; agent mode does so once it is set up.
    void startAnsweringPreviewRequests();
    // A request to preview uri (a local file's URI or path), from the file manager's window
    // parentWindow (0: unknown). With closeIfShown a shown preview is dismissed instead.
    void previewRequestedForURI(const QString &uri, bool closeIfShown, std::uint32_t parentWindow);
    void closeRequested();

    // --- Status item and alerts (app/StatusItem.cpp) ---
    // Puts the agent's item in the tray: the "PK" title, the tooltip and the menu.
    void setUpStatusItem();
    // Shows the one-button fatal alert with message, then terminates the application.
    void bailWithMessage(const QString &message);

    // --- Finder scripting (finder/FinderScripting.cpp) ---
    // Asks the file manager to select path; the outcome is not looked at.
    void syncFinderSelectionToPath(const QString &path);
    // Brings the file manager to the front, launching it where no process of it takes the front.
    void refocusFinder();

    // Accessors.
    PKWPreviewWindow *window() const { return _window.get(); }
    const std::optional<QString> &launchFilePath() const { return _launchFilePath; }
    const std::optional<QString> &currentPath() const { return _currentPath; }
    bool didFinishLaunching() const { return _didFinishLaunching; }
    bool agentMode() const { return _agentMode; }
    PKWStatusItem *statusItem() const { return _statusItem.get(); }
    bool previewVisible() const { return _previewVisible; }
    const std::optional<QStringList> &navFiles() const { return _navFiles; }
    const std::optional<QString> &navDir() const { return _navDir; }
    bool stepping() const { return _stepping; }
    PKWScript *selectionScript() const { return _selectionScript.get(); }
    PKWEventTap *eventTap() const { return _eventTap.get(); }
    PKWRunLoopSource *tapSource() const { return _tapSource.get(); }
    QTimer *frontPollTimer() const { return _frontPollTimer.get(); }
    PKWEventHandler *frontSwitchHandler() const { return _frontSwitchHandler.get(); }
    const PKWPorts &ports() const { return _ports; }

    // Writes one log line made from a format with one "%@" and its argument.
    void logLine(const char *utf8Format, const QString &argument) const;

Q_SIGNALS:
    // A preview was shown, or the shown one dismissed.
    void previewVisibleChanged(bool visible);

private:
    // Tests reach fields that only agent mode writes (the selection script).
    friend class PKWAppDelegateTestAccess;

    // A file manager that calls a previewer itself asks for the file it is told to select
    // while a preview is shown: such a request is an echo, not the user's
    // (finder/PreviewRequests.cpp).
    void noteSelectionAskedWhileShown(const QString &path);

    PKWPorts _ports;

    std::unique_ptr<PKWPreviewWindow> _window;
    std::optional<QString> _launchFilePath;
    std::optional<QString> _currentPath;
    bool _didFinishLaunching = false;
    bool _agentMode = false;
    bool _previewVisible = false;
    std::optional<QStringList> _navFiles;
    std::optional<QString> _navDir;
    bool _stepping = false;
    std::unique_ptr<PKWScript> _selectionScript;
    std::unique_ptr<PKWEventTap> _eventTap;
    std::unique_ptr<PKWRunLoopSource> _tapSource;
    std::unique_ptr<QTimer> _frontPollTimer;
    std::unique_ptr<PKWEventHandler> _frontSwitchHandler;
    std::unique_ptr<PKWStatusItem> _statusItem;
    bool _answeringPreviewRequests = false;
    // The files whose selection was asked of the file manager while a preview is shown: a file
    // manager that calls its own previewer echoes each back as a request.
    QStringList _selectionsAskedWhileShown;
};
