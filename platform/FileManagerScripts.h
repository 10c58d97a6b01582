// SPDX-License-Identifier: MIT
// The two scripts the script port carries to the file manager, and the escaping of a path for
// them.
#pragma once

#include <QString>

// The selection script: answers the POSIX path of the first selected item, or the empty text.
extern const char kPKWSelectionScriptSource[];

// The selection-setting script, a format whose one "%@" takes the escaped path.
extern const char kPKWSelectionSettingScriptFormat[];

// The name the file manager runs and is launched under.
extern const char kPKWFinderApplicationName[];

// path made safe for a double-quoted string of the scripts: every backslash doubled first,
// then every double quote written as backslash-quote. No other character changes.
QString PKWEscapeForScriptString(const QString &path);

// The selection-setting script for path (escaped here).
QString PKWSelectionSettingScriptForPath(const QString &path);
