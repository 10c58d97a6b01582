// SPDX-License-Identifier: MIT
// Fakes of every port the agent calls, and a rig that wires them into one bundle with a preview
// controller and an agent built on it, as the program builds them in agent mode.
#pragma once

#include "agent/Agent.h"
#include "platform/Ports.h"
#include "preview/PreviewController.h"
#include "support/PreviewHarness.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Paths in failure messages as text, not as arrays of UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// The fakes of the agent's set-up write what they were asked into one journal, so the order of
// the calls shows.
using PKWJournal = std::vector<std::string>;

class PKWRecordingBeep final : public PKWBeepPort {
public:
    void beep() override { ++count; }
    int count = 0;
};

class PKWFakeAccessibility final : public PKWAccessibilityPort {
public:
    explicit PKWFakeAccessibility(PKWJournal &journal) : _journal(journal) {}
    bool accessibilityEnabled() override
    {
        _journal.push_back("accessibilityEnabled");
        return enabled;
    }
    bool enabled = true;

private:
    PKWJournal &_journal;
};

class PKWRecordingAlert final : public PKWAlertPort {
public:
    void bringProgramToFront() override {}
    void showAlert(const QString &, const QString &message, const QString &) override
    {
        messages.append(message);
    }
    QStringList messages;
};

// A file manager whose selection the test sets (nothing: no answer; the empty text: nothing
// selected), and whether it can be reached at all; the looks, selections and raises asked for
// are recorded.
class PKWFakeFileManager final : public PKWFileManagerPort {
public:
    PKWSelectionReading readSelection() override
    {
        ++reads;
        if (!selection) {
            return {};
        }
        return {.answered = true, .path = *selection};
    }
    bool selectionReachable(const PKWFrontApplication &) override
    {
        ++reachabilityLooks;
        return reachable;
    }
    bool select(const QString &path) override
    {
        selected.append(path);
        return true;
    }
    bool raise() override
    {
        ++raises;
        return raiseSucceeds;
    }
    bool isFileManager(const PKWFrontApplication &front) const override
    {
        return front.isFileManager;
    }

    std::optional<QString> selection;
    int reads = 0;
    bool reachable = true;
    int reachabilityLooks = 0;
    QStringList selected;
    bool raiseSucceeds = true;
    int raises = 0;
};

class PKWFakeKeyWatch final : public PKWKeyWatchPort {
public:
    explicit PKWFakeKeyWatch(PKWJournal &journal) : _journal(journal) {}

    struct Watch final : PKWKeyWatch {
        explicit Watch(PKWJournal &journal) : journal(journal) {}
        ~Watch() override { journal.push_back("release key watch"); }
        void setEnabled(bool enable) override
        {
            journal.push_back(enable ? "key watch enable true" : "key watch enable false");
            enabled = enable;
        }
        bool isEnabled() const override { return enabled; }
        PKWJournal &journal;
        bool enabled = false;
    };

    std::unique_ptr<PKWKeyWatch> startWatching(PKWKeyDecider decideArgument,
                                               std::function<void()> timedOutArgument) override
    {
        _journal.push_back("start key watch");
        decide = std::move(decideArgument);
        disabledByTimeout = std::move(timedOutArgument);
        if (!canStart) {
            return nullptr;
        }
        // A watch is made disabled; the agent disables it once more itself.
        return std::make_unique<Watch>(_journal);
    }

    bool canStart = true;
    PKWKeyDecider decide;
    std::function<void()> disabledByTimeout;

private:
    PKWJournal &_journal;
};

// The front application the test sets, and the change notice the agent asked for.
class PKWFakeFrontApplication final : public PKWFrontApplicationPort {
public:
    explicit PKWFakeFrontApplication(PKWJournal &journal) : _journal(journal) {}

    std::optional<PKWFrontApplication> frontApplication() override { return front; }
    std::optional<PKWFrontWatchFailure> startWatching(
        std::function<void()> changedArgument) override
    {
        _journal.push_back("start watching front");
        if (!failure) {
            changed = std::move(changedArgument);
        }
        return failure;
    }
    void stopWatching() override
    {
        _journal.push_back("stop watching front");
        changed = {};
    }

    std::optional<PKWFrontApplication> front;
    std::optional<PKWFrontWatchFailure> failure;
    std::function<void()> changed;

private:
    PKWJournal &_journal;
};

class PKWFakePreviewerRequests final : public PKWPreviewerRequestsPort {
public:
    explicit PKWFakePreviewerRequests(PKWJournal &journal) : _journal(journal) {}
    bool start(PKWPreviewRequestHandler given) override
    {
        _journal.push_back("previewer start");
        if (!canStart) {
            return false;
        }
        handler = std::move(given);
        return true;
    }
    void stop() override
    {
        _journal.push_back("previewer stop");
        handler = {};
    }
    void setPreviewVisible(bool visible) override { visibility.push_back(visible); }
    bool previewsOnItsOwn(const PKWFrontApplication &front) const override
    {
        return callsItsOwnPreviewer && front == *callsItsOwnPreviewer;
    }

    // A file manager's request, as the bus hands it over.
    void request(const QString &uri, bool closeIfShown, std::uint32_t window,
                 const QString &activationToken = QString())
    {
        handler.showFile(uri, closeIfShown, window, activationToken);
    }

    // False: no session bus to answer on.
    bool canStart = true;
    PKWPreviewRequestHandler handler;
    std::vector<bool> visibility;
    // The one application that calls its own previewer; none while empty.
    std::optional<PKWFrontApplication> callsItsOwnPreviewer;

private:
    PKWJournal &_journal;
};

// The agent's bus name, held or not as the test sets; the claims asked for are counted.
class PKWFakeAgentName final : public PKWAgentNamePort {
public:
    PKWAgentNameClaim claimAgentName() override
    {
        ++claims;
        return answer;
    }
    PKWAgentNameClaim answer = PKWAgentNameClaim::taken;
    int claims = 0;
};

// The focus answer the test sets, and the change notice the agent asked for.
class PKWFakeFocus final : public PKWFocusedFieldPort {
public:
    void followFocus() override { ++follows; }
    PKWFocusedField focusedField() const override { return answer; }
    PKWFocusedField focusedFieldOf(std::uint32_t pid) const override
    {
        return answerPid == 0 || pid == answerPid ? answer : PKWFocusedField::unknown;
    }
    void setAnswerChanged(std::function<void()> handler) override { changed = std::move(handler); }
    // Sets the answer and tells the agent, as the watcher does when the focus moves.
    void tell(PKWFocusedField now)
    {
        answer = now;
        if (changed) {
            changed();
        }
    }

    PKWFocusedField answer = PKWFocusedField::unknown;
    // The process the answer was reported from; 0: it is every process's answer.
    std::uint32_t answerPid = 0;
    int follows = 0;
    std::function<void()> changed;
};

// No active window to place the preview over (it opens at the pointer); the keep-above hints
// asked for are recorded.
class PKWFakeActiveWindow final : public PKWActiveWindowPort {
public:
    std::optional<QRect> activeWindowGeometry() override { return std::nullopt; }
    void keepAbove(quintptr window, std::uint32_t owner) override
    {
        keptAbove.push_back({window, owner});
    }
    std::vector<std::pair<quintptr, std::uint32_t>> keptAbove;
};

// The activation tokens each window activation came with (empty: none), in order.
class PKWRecordingWindowActivation final : public PKWWindowActivationPort {
public:
    void activateWithToken(const QString &token, const std::function<void()> &activate) override
    {
        tokens.append(token);
        activate();
    }
    QStringList tokens;
};

// Every program the agent's ports were asked to start (a file's application, the settings
// file's editor), in order; none is started.
class PKWRecordingStarts final : public PKWFileOpenerPort, public PKWDefaultApplicationPort {
public:
    bool openFile(const QString &path) override
    {
        started.append(path);
        return false;
    }
    bool openInDefaultApplication(const QString &path) override
    {
        started.append(path);
        return false;
    }
    QStringList started;
};

// The desktop notices asked for, in order.
class PKWRecordingNotices final : public PKWNoticePort {
public:
    struct Notice {
        QString summary;
        QString body;
    };
    void showNotice(const QString &summary, const QString &body) override
    {
        notices.push_back({summary, body});
    }
    std::vector<Notice> notices;
};

// Every port a fake, with a recording log, and on them a preview controller in agent mode and
// an agent, as the program makes them. The agent is not started: a test starts it when it wants
// the keyboard watch. adjust may replace ports before the controller and the agent copy them.
struct PKWAgentRig {
    explicit PKWAgentRig(const std::function<void(PKWPorts &)> &adjust = {})
        : accessibility(journal),
          keyWatch(journal),
          frontApplication(journal),
          previewer(journal),
          ports(wired(adjust)),
          controller(ports),
          agent(std::make_unique<PKWAgent>(ports, controller))
    {
        controller.setAgentMode(true);
    }

    // The key watch the started agent made.
    PKWFakeKeyWatch::Watch &watchObject() const
    {
        return static_cast<PKWFakeKeyWatch::Watch &>(*agent->keyWatch());
    }

    // Hands one press to the decision the agent gave the key watch.
    PKWKeyDecision send(const PKWKeyPress &press) { return keyWatch.decide(press); }

    // Runs what was queued (the toggle of a taken press) and waits for the show or step it
    // started, whose file is read off the GUI thread.
    void settle()
    {
        QCoreApplication::processEvents();
        PKWFinishPreviewWork(controller);
    }

    PKWJournal journal;
    PKWRecordingLog log;
    PKWRecordingBeep beep;
    PKWRecordingAlert alert;
    PKWFakeAccessibility accessibility;
    PKWFakeFileManager fileManager;
    PKWFakeKeyWatch keyWatch;
    PKWFakeFrontApplication frontApplication;
    PKWFakePreviewerRequests previewer;
    PKWFakeAgentName agentName;
    PKWFakeFocus focus;
    PKWFakeActiveWindow activeWindow;
    PKWRecordingNotices notices;
    PKWRecordingWindowActivation windowActivation;
    PKWRecordingStarts starts;
    PKWPorts ports;
    // The agent goes first: it drives the controller.
    PKWPreviewController controller;
    std::unique_ptr<PKWAgent> agent;

private:
    PKWPorts wired(const std::function<void(PKWPorts &)> &adjust)
    {
        PKWPorts wiring;
        wiring.log = &log;
        wiring.beep = &beep;
        wiring.alert = &alert;
        wiring.accessibility = &accessibility;
        wiring.fileManager = &fileManager;
        wiring.keyWatch = &keyWatch;
        wiring.frontApplication = &frontApplication;
        wiring.previewerRequests = &previewer;
        wiring.agentName = &agentName;
        wiring.focusedField = &focus;
        wiring.activeWindow = &activeWindow;
        wiring.notices = &notices;
        wiring.windowActivation = &windowActivation;
        wiring.fileOpener = &starts;
        wiring.defaultApplication = &starts;
        if (adjust) {
            adjust(wiring);
        }
        return wiring;
    }
};
