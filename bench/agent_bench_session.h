// SPDX-License-Identifier: MIT
// The agent's benchmarks: a private desktop session with the stand-in Finder in front and the
// agent running, and the steps they time (a selection made, Space typed, the preview shown and
// closed). Built on the agent tests' session helpers (tests/agent/AgentDesk.h).
#pragma once

#include "AgentDesk.h"
#include "platform/linux/AtspiFileManager.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace agentbench {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kWait = 30s;

class Bench {
public:
    // Starts the session, the Finder on folder (made under the session's home by makeFiles)
    // and the agent (program, or the built one); false with a message when a part failed.
    template <typename MakeFiles>
    bool start(MakeFiles makeFiles, const QString &program = QString())
    {
        if (!_session.start() || !PKWOpenboxWithoutKeyBindings(_session)) {
            std::fprintf(stderr, "session: %s\n", qPrintable(_session.error()));
            return false;
        }
        folder = _session.home() + QStringLiteral("/files");
        QDir().mkpath(folder);
        makeFiles(folder);
        _desk = std::make_unique<PKWDesk>();
        finder = std::make_unique<PKWStandInFinder>(_session, QStringLiteral(PEEKWELL_BENCH_FINDER),
                                                    folder);
        if (finder->window() == XCB_NONE) {
            std::fprintf(stderr, "the stand-in Finder did not come up\n");
            return false;
        }
        _desk->activate(finder->window());
        if (!waitForFinderFront() || !waitForSelection(QString())) {
            std::fprintf(stderr, "the stand-in Finder is not readable\n");
            return false;
        }
        agent = std::make_unique<PKWAgentProcess>(
            _session, _session.home() + QStringLiteral("/agent.log"), QStringList(),
            program.isEmpty() ? QStringLiteral(PEEKWELL_BENCH_BINARY) : program);
        if (!agent->waitForLogLine(
                QString::fromUtf8(
                    "Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。"),
                int(kWait.count() * 1000)) ||
            !PKWTimeUntil([&] { return _desk->spaceIsGrabbed(); }, kWait)) {
            std::fprintf(stderr, "the agent did not start: %s\n", qPrintable(agent->log()));
            return false;
        }
        return true;
    }

    // Ends the running agent and starts program in its place.
    bool restartAgent(const QString &program)
    {
        agent.reset();
        agent = std::make_unique<PKWAgentProcess>(
            _session, _session.home() + QStringLiteral("/agent2.log"), QStringList(), program);
        return agent->waitForLogLine(
                   QString::fromUtf8(
                       "Peekwell: エージェント起動。ファイルマネージャでファイルを選んで Space。"),
                   int(kWait.count() * 1000)) &&
               PKWTimeUntil([&] { return _desk->spaceIsGrabbed(); }, kWait);
    }

    PKWDesk &desk() { return *_desk; }
    PKWPrivateSession &session() { return _session; }

    bool waitForSelection(const QString &answer)
    {
        return PKWTimeUntil([&] { return _atspi->selectionPath() == answer; }, kWait).has_value();
    }

    bool select(const QString &name)
    {
        return finder->select({name}) && waitForSelection(folder + u'/' + name);
    }

    bool previewShown() const { return !_desk->windowsOf(agent->pid()).empty(); }

    bool waitForFinderFront()
    {
        return PKWTimeUntil([&] { return _desk->activeWindow() == finder->window(); }, kWait)
            .has_value();
    }

    // Space typed; the time from its press until the preview window is mapped.
    std::optional<std::chrono::microseconds> spaceUntilShown()
    {
        const auto start = std::chrono::steady_clock::now();
        _desk->press(kDeskKeysymSpace);
        const bool shown = PKWTimeUntil([&] { return previewShown(); }, kWait).has_value();
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        _desk->release(kDeskKeysymSpace);
        return shown ? std::optional(took) : std::nullopt;
    }

    // Space typed; the preview closes, the Finder is in front and the tap on again.
    bool spaceCloses()
    {
        _desk->tap(kDeskKeysymSpace);
        return PKWTimeUntil([&] { return !previewShown(); }, kWait) && waitForFinderFront() &&
               PKWTimeUntil([&] { return _desk->spaceIsGrabbed(); }, kWait);
    }

    QString folder;
    std::unique_ptr<PKWStandInFinder> finder;
    std::unique_ptr<PKWAgentProcess> agent;

private:
    PKWPrivateSession _session;
    std::unique_ptr<PKWDesk> _desk;
    std::unique_ptr<PKWAtspiFileManager> _atspi = std::make_unique<PKWAtspiFileManager>();
};

inline double milliseconds(std::chrono::microseconds duration)
{
    return duration.count() / 1000.0;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace agentbench
