// SPDX-License-Identifier: MIT
// Scripts sent to the file manager: a script object is made from source text, may be compiled,
// and runs to a text result or to nothing.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class PKWScript {
public:
    virtual ~PKWScript() = default;
    // Compiles the source; false when it cannot be compiled. The error is never asked for.
    virtual bool compileAndReturnError() = 0;
    // Runs the script, compiling it first when that has not been done. Answers the result as
    // text, or nothing when the run fails (a source that does not compile fails to run).
    virtual std::optional<QString> executeAndReturnError() = 0;
};

class PKWScriptPort {
public:
    virtual ~PKWScriptPort() = default;
    // A new script object holding source; nothing is compiled or run yet.
    virtual std::unique_ptr<PKWScript> initWithSource(const QString &source) = 0;
};

// The real scripting: the program's two scripts (platform/FileManagerScripts.h), carried to the
// desktop's file manager through the accessibility bus; any other source does not compile.
PKWScriptPort &PKWSystemScripting();
