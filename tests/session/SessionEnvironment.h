// SPDX-License-Identifier: MIT
// A test program's one private session as a test environment: started before its first test,
// ended after its last. Without the programs it needs nothing is started and the tests skip; a
// session that does not start, or cannot be made ready, leaves the reason for them to report.
#pragma once

#include "PrivateSession.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class PKWSessionEnvironment : public ::testing::Environment {
public:
    // session and error are the test program's: the session once it is ready, else the reason.
    PKWSessionEnvironment(PKWPrivateSession *&session, QString &error,
                          std::vector<const char *> extraPrograms = {})
        : _ready(session), _error(error), _extraPrograms(std::move(extraPrograms))
    {
    }

    void SetUp() override
    {
        if (!PKWPrivateSession::programsInstalled(_extraPrograms)) {
            return;
        }
        _session = std::make_unique<PKWPrivateSession>();
        configure(*_session);
        if (!_session->start()) {
            _error = _session->error();
            return;
        }
        _error = prepare(*_session);
        if (_error.isEmpty()) {
            _ready = _session.get();
        }
    }
    void TearDown() override
    {
        _ready = nullptr;
        _session.reset();
    }

protected:
    // Before the session starts (its screen's size...).
    virtual void configure(PKWPrivateSession &) {}
    // Once it runs: its window manager's settings, the files the tests use. Empty when ready,
    // else why not.
    virtual QString prepare(PKWPrivateSession &) { return {}; }
    // A folder in the session's home holding notes.txt, a short text file to preview.
    static QString folderWithNotes(PKWPrivateSession &session, const QString &name)
    {
        const QString folder = session.home() + u'/' + name;
        QDir().mkpath(folder);
        QFile notes(folder + QStringLiteral("/notes.txt"));
        if (notes.open(QIODevice::WriteOnly)) {
            notes.write("Space opened this.\n");
        }
        return folder;
    }

private:
    PKWPrivateSession *&_ready;
    QString &_error;
    std::vector<const char *> _extraPrograms;
    std::unique_ptr<PKWPrivateSession> _session;
};
