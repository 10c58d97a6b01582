// SPDX-License-Identifier: MIT
// Fakes of the file manager link's ports, and the test door to the fields only agent mode sets.
#pragma once

#include "app/AppDelegate.h"
#include "platform/Beep.h"
#include "platform/ProcessManager.h"
#include "platform/Script.h"
#include "platform/Workspace.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Paths in failure messages as text, not as arrays of UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

class PKWRecordingBeep final : public PKWBeepPort {
public:
    void beep() override { ++count; }
    int count = 0;
};

// Scripts that record what was made, compiled and run, and answer a set text.
class PKWRecordingScripting final : public PKWScriptPort {
public:
    std::unique_ptr<PKWScript> initWithSource(const QString &source) override
    {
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

class PKWRecordingWorkspace final : public PKWWorkspacePort {
public:
    bool launchApplication(const QString &appName) override
    {
        launched.append(appName);
        return true;
    }
    QStringList launched;
};

class PKWAppDelegateTestAccess {
public:
    static void setSelectionScript(PKWAppDelegate &delegate, std::unique_ptr<PKWScript> script)
    {
        delegate._selectionScript = std::move(script);
    }
    // Agent mode without its start-up (keyboard watch, status item): only the mode flag.
    static void setAgentMode(PKWAppDelegate &delegate, bool agentMode)
    {
        delegate._agentMode = agentMode;
    }
};

// Every fake port in one bundle, with a recording log.
struct PKWFinderFakes {
    PKWFinderFakes()
    {
        ports.log = &log;
        ports.beep = &beep;
        ports.script = &scripting;
        ports.processManager = &processes;
        ports.workspace = &workspace;
    }
    PKWRecordingLog log;
    PKWRecordingBeep beep;
    PKWRecordingScripting scripting;
    PKWFakeProcessList processes;
    PKWRecordingWorkspace workspace;
    PKWPorts ports;
};
