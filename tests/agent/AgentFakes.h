// SPDX-License-Identifier: MIT
// Fakes of every port the agent calls, and a rig that wires them into one bundle with a preview
// controller and an agent built on it, as the program builds them in agent mode.
#pragma once

#include "agent/Agent.h"
#include "platform/FileManagerScripts.h"
#include "platform/Ports.h"
#include "preview/PreviewController.h"
#include "support/TestSupport.h"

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

// Scripts that record what was made, compiled and run, and answer a set text. The making and
// compiling of scripts go into the journal too, the selection script named as such.
class PKWRecordingScripting final : public PKWScriptPort {
public:
    explicit PKWRecordingScripting(PKWJournal &journal) : _journal(journal) {}

    std::unique_ptr<PKWScript> initWithSource(const QString &source) override
    {
        _journal.push_back(source == QString::fromUtf8(kPKWSelectionScriptSource)
                               ? "initWithSource selection script"
                               : "initWithSource other");
        made.append(source);
        return std::make_unique<Script>(*this, source);
    }

    QStringList made;
    QStringList compiled;
    QStringList executed;
    std::optional<QString> answer;

private:
    class Script final : public PKWScript {
    public:
        Script(PKWRecordingScripting &owner, QString source)
            : _owner(owner), _source(std::move(source))
        {
        }
        bool compileAndReturnError() override
        {
            _owner._journal.push_back("compile");
            _owner.compiled.append(_source);
            return true;
        }
        std::optional<QString> executeAndReturnError() override
        {
            _owner.executed.append(_source);
            return _owner.answer;
        }

    private:
        PKWRecordingScripting &_owner;
        QString _source;
    };
    PKWJournal &_journal;
};

class PKWFakeKeyboardTap final : public PKWKeyboardTapPort {
public:
    explicit PKWFakeKeyboardTap(PKWJournal &journal) : _journal(journal) {}

    struct Tap final : PKWEventTap {
        explicit Tap(PKWJournal &journal) : journal(journal) {}
        ~Tap() override { journal.push_back("release tap"); }
        PKWJournal &journal;
        bool enabled = false;
    };
    struct Source final : PKWRunLoopSource {
        explicit Source(PKWJournal &journal) : journal(journal) {}
        ~Source() override { journal.push_back("release source"); }
        PKWJournal &journal;
    };

    std::unique_ptr<PKWEventTap> CGEventTapCreate(PKWCGEventTapLocation tap,
                                                  PKWCGEventTapPlacement place,
                                                  PKWCGEventTapOptions options,
                                                  PKWCGEventMask eventsOfInterest,
                                                  PKWCGEventTapCallBack callbackArgument,
                                                  void *userInfoArgument) override
    {
        _journal.push_back("CGEventTapCreate " + std::to_string(tap) + " " + std::to_string(place) +
                           " " + std::to_string(options) + " " + std::to_string(eventsOfInterest));
        callback = callbackArgument;
        userInfo = userInfoArgument;
        if (!canCreate) {
            return nullptr;
        }
        // A tap is made disabled; the agent disables it once more itself.
        return std::make_unique<Tap>(_journal);
    }
    std::unique_ptr<PKWRunLoopSource> CFMachPortCreateRunLoopSource(PKWEventTap &) override
    {
        _journal.push_back("CFMachPortCreateRunLoopSource");
        return std::make_unique<Source>(_journal);
    }
    void CFRunLoopAddSource(PKWRunLoopSource &) override
    {
        _journal.push_back("CFRunLoopAddSource");
    }
    void CFRunLoopSourceInvalidate(PKWRunLoopSource &) override
    {
        _journal.push_back("CFRunLoopSourceInvalidate");
    }
    void CGEventTapEnable(PKWEventTap &tap, bool enable) override
    {
        _journal.push_back(enable ? "CGEventTapEnable true" : "CGEventTapEnable false");
        static_cast<Tap &>(tap).enabled = enable;
    }
    bool CGEventTapIsEnabled(const PKWEventTap &tap) override
    {
        return static_cast<const Tap &>(tap).enabled;
    }

    bool canCreate = true;
    PKWCGEventTapCallBack callback = nullptr;
    void *userInfo = nullptr;

private:
    PKWJournal &_journal;
};

class PKWFakeFrontSwitch final : public PKWFrontSwitchPort {
public:
    explicit PKWFakeFrontSwitch(PKWJournal &journal) : _journal(journal) {}
    struct Handler final : PKWEventHandler {};

    PKWOSStatus InstallEventHandler(PKWEventHandlerProcPtr handlerArgument,
                                    const PKWEventTypeSpec &type, void *userDataArgument,
                                    std::unique_ptr<PKWEventHandler> &outRef) override
    {
        _journal.push_back("InstallEventHandler " + std::to_string(type.eventClass) + " " +
                           std::to_string(type.eventKind));
        handler = handlerArgument;
        userData = userDataArgument;
        if (status == 0) {
            outRef = std::make_unique<Handler>();
        }
        return status;
    }
    void RemoveEventHandler(std::unique_ptr<PKWEventHandler>) override
    {
        _journal.push_back("RemoveEventHandler");
    }

    PKWOSStatus status = 0;
    PKWEventHandlerProcPtr handler = nullptr;
    void *userData = nullptr;

private:
    PKWJournal &_journal;
};

class PKWFakePreviewerRequests final : public PKWPreviewerRequestsPort {
public:
    explicit PKWFakePreviewerRequests(PKWJournal &journal) : _journal(journal) {}
    void start(PKWPreviewRequestHandler given) override
    {
        _journal.push_back("previewer start");
        handler = std::move(given);
    }
    void stop() override
    {
        _journal.push_back("previewer stop");
        handler = {};
    }
    void setPreviewVisible(bool visible) override { visibility.push_back(visible); }
    bool previewsOnItsOwn(const QHash<QString, QString> &application) const override
    {
        return application == callsItsOwnPreviewer;
    }

    PKWPreviewRequestHandler handler;
    std::vector<bool> visibility;
    // The one application that calls its own previewer; none while empty.
    QHash<QString, QString> callsItsOwnPreviewer;

private:
    PKWJournal &_journal;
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

// A process list of set names and answers. Process k (from 0) has the low word k + 1.
class PKWFakeProcessList final : public PKWProcessManagerPort {
public:
    struct Process {
        std::optional<QString> name;
        PKWOSStatus nameStatus = noErr;
        PKWOSStatus frontStatus = noErr;
    };

    explicit PKWFakeProcessList(std::vector<Process> list = {}) : processes(std::move(list)) {}

    PKWOSStatus GetNextProcess(PKWProcessSerialNumber &psn) override
    {
        if (psn.lowLongOfPSN >= processes.size()) {
            return procNotFound;
        }
        ++psn.lowLongOfPSN;
        return noErr;
    }
    PKWOSStatus CopyProcessName(const PKWProcessSerialNumber &psn,
                                std::optional<QString> &name) override
    {
        const Process &process = processes.at(psn.lowLongOfPSN - 1);
        if (process.nameStatus == noErr) {
            name = process.name;
        }
        return process.nameStatus;
    }
    PKWOSStatus SetFrontProcess(const PKWProcessSerialNumber &psn) override
    {
        frontRequests.push_back(psn.lowLongOfPSN);
        return processes.at(psn.lowLongOfPSN - 1).frontStatus;
    }

    std::vector<Process> processes;
    std::vector<std::uint32_t> frontRequests;
};

// The active application the test sets, and the launches asked for.
class PKWRecordingWorkspace final : public PKWWorkspacePort {
public:
    bool launchApplication(const QString &appName) override
    {
        launched.append(appName);
        return true;
    }
    QHash<QString, QString> activeApplication() override { return front; }

    QStringList launched;
    QHash<QString, QString> front;
};

// Every port a fake, with a recording log, and on them a preview controller in agent mode and
// an agent, as the program makes them. The agent is not started: a test starts it when it wants
// the keyboard watch. adjust may replace ports before the controller and the agent copy them.
struct PKWAgentRig {
    explicit PKWAgentRig(const std::function<void(PKWPorts &)> &adjust = {})
        : accessibility(journal),
          scripting(journal),
          tap(journal),
          frontSwitch(journal),
          previewer(journal),
          ports(wired(adjust)),
          controller(ports),
          agent(std::make_unique<PKWAgent>(ports, controller))
    {
        controller.setAgentMode(true);
    }

    // The tap the started agent made.
    PKWFakeKeyboardTap::Tap &tapObject() const
    {
        return static_cast<PKWFakeKeyboardTap::Tap &>(*agent->eventTap());
    }

    // Sends one event through the callback the agent gave the tap.
    PKWKeyEvent *send(PKWKeyEvent &event, PKWCGEventType type = kCGEventKeyDown)
    {
        return tap.callback(nullptr, type, &event, tap.userInfo);
    }

    PKWJournal journal;
    PKWRecordingLog log;
    PKWRecordingBeep beep;
    PKWRecordingAlert alert;
    PKWFakeAccessibility accessibility;
    PKWRecordingScripting scripting;
    PKWFakeKeyboardTap tap;
    PKWFakeFrontSwitch frontSwitch;
    PKWFakePreviewerRequests previewer;
    PKWFakeFocus focus;
    PKWFakeActiveWindow activeWindow;
    PKWFakeProcessList processes;
    PKWRecordingWorkspace workspace;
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
        wiring.script = &scripting;
        wiring.keyboardTap = &tap;
        wiring.frontSwitch = &frontSwitch;
        wiring.previewerRequests = &previewer;
        wiring.focusedField = &focus;
        wiring.activeWindow = &activeWindow;
        wiring.processManager = &processes;
        wiring.workspace = &workspace;
        if (adjust) {
            adjust(wiring);
        }
        return wiring;
    }
};
