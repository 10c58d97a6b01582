// SPDX-License-Identifier: MIT
// The preview: which file is shown, in the one window, whether it is visible, and the step
// through the folder's files. Show, dismiss and step are its three operations.
#pragma once

#include "classify/PreviewKind.h"
#include "graphics/FittedSize.h"
#include "platform/Ports.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The log line of a file of no kind we show.
inline constexpr const char kPKWUnsupportedKindLogFormat[] = "Peekwell: 対応していない形式です: %@";

// The words of a log line's format that say why ("対応していない形式です" of the line above):
// the text between "Peekwell: " and the ": %@" of the path.
QString PKWReasonOfLogFormat(const char *utf8Format);

class PKWContentLoader;
class PKWEarlyRead;
class PKWPreviewWindow;
class PKWSiblingLists;
struct PKWReadContent;
class QWidget;

class PKWPreviewController : public QObject {
    Q_OBJECT

public:
    explicit PKWPreviewController(const PKWPorts &ports = PKWPorts());
    ~PKWPreviewController() override;

    // In agent mode a preview opens over the active window and a dismissal only hides the
    // window; otherwise it opens at the pointer and a dismissal closes the window.
    void setAgentMode(bool agentMode) { _agentMode = agentMode; }
    bool agentMode() const { return _agentMode; }

    // Shows the preview of path, centred on its screen unless keepingPlacement (a reused
    // window then keeps its top-left corner). The file is read on a worker thread; the preview
    // appears when its content is ready (a PDF page fills in after that), and replaces any
    // show still under way. False when the file is of no kind we show: then nothing the
    // controller holds has changed, and one line says why. A file that turns out unreadable
    // changes nothing either and writes its one line when the read ends (showFinished).
    // A picture whose decode takes long (WebP: PKWContentSizeBeforeRead) appears at once, white
    // at its final size, once its header has been read, and fills in when it is decoded; the
    // show ends then. If that decode fails, the preview is dismissed and the show ends as a
    // failed one with its one line; so does a failed show that replaced such a picture before
    // it filled in (nothing is left to keep).
    bool showPreviewForPath(const QString &path, bool keepingPlacement);
    // The same for a file whose kind the caller has just decided (not PKWKindNone), so the
    // file is not looked at for it twice.
    bool showPreviewOfKind(const QString &path, PKWPreviewKind kind, bool keepingPlacement);
    // Hides the shown preview (closes its window outside agent mode) and forgets the folder's
    // list; a show or a step under way is dropped, its outside tools ended. Nothing else when
    // no preview is shown.
    void dismissPreview();
    // Steps delta (+1 or -1) through the folder's previewable files, unless a step is under
    // way, no preview is shown, the shown picture is still being decoded, or there is no
    // current file. A step's candidates are shown once read whole, never before. Up to 40
    // candidates in a row that cannot be shown are passed over; when none can, the desktop beeps.
    // Each candidate is read off the GUI thread, so the step ends (stepping() false) once one is
    // shown or all failed.
    void stepPreviewBy(int delta);
    // Opens the shown file in the desktop's default application for it (never this program)
    // and, once that has started, dismisses the preview. Nothing when no preview is shown or
    // no application was started.
    void openShownFile();
    // A show is under way: its file is being read.
    bool showPending() const;
    // The activation token (xdg-activation) that the next preview shown uses to come to the
    // front, as a request that carried one asked; empty for none. A newer one replaces it; a
    // show that ends without a preview drops it.
    void useActivationTokenForNextShow(const QString &token) { _activationToken = token; }
    // A read of the file begun before the controller was made (the viewer's file, read while
    // the application starts): the first show asking for the same read takes its answer.
    void adoptEarlyRead(std::unique_ptr<PKWEarlyRead> read);

    // The document converter the rich-document previews run.
    QString converterPath() const;

    PKWPreviewWindow *window() const { return _window.get(); }
    const std::optional<QString> &currentPath() const { return _currentPath; }
    bool previewVisible() const { return _previewVisible; }
    const std::optional<QStringList> &navFiles() const { return _navFiles; }
    const std::optional<QString> &navDir() const { return _navDir; }
    bool stepping() const { return _stepping; }
    const PKWSiblingLists &siblingLists() const { return *_siblingLists; }
    const PKWPorts &ports() const { return _ports; }

Q_SIGNALS:
    // A preview was shown, or the shown one dismissed.
    void previewVisibleChanged(bool visible);
    // A show asked for by showPreviewForPath or showPreviewOfKind ended: shown is whether
    // path's preview is now the one in the window. Not for a show that was dropped.
    void showFinished(const QString &path, bool shown);
    // A show asked for by showPreviewForPath or showPreviewOfKind found that path cannot be
    // shown; reason is the words of the log line that said so (PKWReasonOfLogFormat), the
    // line itself written as ever. Sent before its showFinished, or, for a file of no kind,
    // before showPreviewForPath answers false. Not for a step's candidates: a step passes
    // over them.
    void showFailed(const QString &path, const QString &reason);
    // A step showed path: the file manager's selection is to follow.
    void steppedTo(const QString &path);
    // In agent mode, the preview was dismissed and its window hidden: the file manager is to
    // come back to the front.
    void dismissed();

private:
    // Reads path and shows it when the read ends; then finished runs with whether it was shown
    // and, when it could not be, the format of the log line that said why (null otherwise).
    // showingBeforeRead: a picture whose size is known before its decode ends is shown empty
    // at once and filled in when the read ends.
    void startShow(const QString &path, PKWPreviewKind kind, bool keepingPlacement,
                   std::function<void(bool shown, const char *failureLogFormat)> finished,
                   bool showingBeforeRead);
    bool presentContent(const QString &path, PKWReadContent read, bool keepingPlacement);
    // Shows view, of content size, as path's preview; false when there is no window for it.
    // unfilled: the view is an empty picture, its picture still being decoded.
    bool presentView(const QString &path, std::unique_ptr<QWidget> view, PKWSize size,
                     bool keepingPlacement, bool unfilled);
    // Puts the read picture into view, shown empty at shownSize before the read ended; when
    // it cannot be shown, writes its line and dismisses the preview, and answers false.
    bool fillInPicture(const QString &path, QWidget &view, PKWSize shownSize, PKWReadContent read);
    // Tries the step's next candidates until one is being read; ends the step (with the beep)
    // when the tries run out.
    // The step from the folder's list, once it is there.
    void beginStep(int delta);
    void continueStep();
    // The kind path is shown as; for a file of none, the line that says so went to the log.
    PKWPreviewKind kindToShow(const QString &path);
    // Makes the window on first use and shows view in it; true when the window was made now.
    bool installContentView(std::unique_ptr<QWidget> view, PKWSize size, const QString &title);

    PKWPorts _ports;
    bool _agentMode = false;
    QString _activationToken;
    std::unique_ptr<PKWPreviewWindow> _window;
    std::optional<QString> _currentPath;
    bool _previewVisible = false;
    std::optional<QStringList> _navFiles;
    std::optional<QString> _navDir;
    bool _stepping = false;
    // The step under way: its direction, the next candidate's index and the tries so far.
    struct Step {
        int delta = 0;
        qsizetype next = 0;
        int tries = 0;
    };
    Step _step;
    std::unique_ptr<PKWSiblingLists> _siblingLists;
    // The window's view when it was shown before its picture was read, until the picture
    // fills it in (or another view takes its place).
    QPointer<QWidget> _unfilledView;
    std::unique_ptr<PKWContentLoader> _loader;
};
