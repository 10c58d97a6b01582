// SPDX-License-Identifier: MIT
#include "platform/linux/AtspiScripting.h"

#include "platform/FileManagerScripts.h"
#include "platform/linux/AtspiFileManager.h"

#include <QCoreApplication>

namespace {

// Recognises two fixed script texts and carries them out as calls on the file manager, with no
// script interpreter involved. The port wraps each source in a script object, which compiling
// classifies by comparing its text and executing turns into either a read of the selected path or
// a selection of the path cut out of the source. The script objects hold a reference to the file
// manager inside the port that made them, so that port must outlive them.
enum class ScriptKind { None, ReadSelection, SetSelection };

class AtspiScript final : public PKWScript {
public:
    AtspiScript(PKWAtspiFileManager &fileManager, QString source)
        : _fileManager(fileManager), _source(std::move(source))
    {
    }

    bool compileAndReturnError() override
    {
        if (_kind != ScriptKind::None) {
            return true;
        }
        if (_source == QString::fromUtf8(kPKWSelectionScriptSource)) {
            _kind = ScriptKind::ReadSelection;
        } else if (std::optional<QString> path = PKWPathOfSelectionSettingScript(_source)) {
            _kind = ScriptKind::SetSelection;
            _path = std::move(*path);
        }
        return _kind != ScriptKind::None;
    }

    // Compiles on demand, so an earlier compile call is optional. An unrecognised source gives
    // nullopt, while a selection-setting script gives a null QString, which still counts as a
    // value, whether or not the file could be selected.
    std::optional<QString> executeAndReturnError() override
    {
        if (!compileAndReturnError()) {
            return std::nullopt;
        }
        if (_kind == ScriptKind::ReadSelection) {
            return _fileManager.selectionPath();
        }
        // The script's own try block swallows a file that cannot be selected.
        (void)_fileManager.selectPath(_path);
        return QString();
    }

private:
    PKWAtspiFileManager &_fileManager;
    QString _source;
    ScriptKind _kind = ScriptKind::None;
    QString _path;
};

class AtspiScripting final : public PKWScriptPort {
public:
    std::unique_ptr<PKWScript> initWithSource(const QString &source) override
    {
        return std::make_unique<AtspiScript>(_fileManager, source);
    }

private:
    PKWAtspiFileManager _fileManager;
};

// The pointer sits in a function so that the accessor and the exit routine share it and it can be
// emptied before static destruction.
std::unique_ptr<AtspiScripting> &systemScripting()
{
    static std::unique_ptr<AtspiScripting> scripting;
    return scripting;
}

}  // namespace

std::optional<QString> PKWPathOfSelectionSettingScript(const QString &source)
{
    const QString format = QString::fromUtf8(kPKWSelectionSettingScriptFormat);
    const qsizetype placeholder = format.indexOf(QStringLiteral("%@"));
    const QString prefix = format.left(placeholder);
    const QString suffix = format.mid(placeholder + 2);
    // The length test keeps prefix and suffix from matching overlapping characters, which would
    // make the middle's length negative.
    if (source.size() < prefix.size() + suffix.size() || !source.startsWith(prefix) ||
        !source.endsWith(suffix)) {
        return std::nullopt;
    }
    const QString escaped =
        source.mid(prefix.size(), source.size() - prefix.size() - suffix.size());
    // The escaping doubled every backslash, then wrote every quote as backslash-quote: so a
    // backslash always starts a pair, and a quote never stands alone.
    QString path;
    path.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped[i];
        if (c == u'"') {
            return std::nullopt;
        }
        if (c == u'\\') {
            // Of a\"b the pair yields a"b; a backslash at the end or before another character
            // means the text isn't ours.
            if (i + 1 >= escaped.size() || (escaped[i + 1] != u'\\' && escaped[i + 1] != u'"')) {
                return std::nullopt;
            }
            path.append(escaped[++i]);
            continue;
        }
        path.append(c);
    }
    return path;
}

std::unique_ptr<PKWScriptPort> PKWMakeAtspiScripting()
{
    return std::make_unique<AtspiScripting>();
}

PKWScriptPort &PKWSystemScripting()
{
    std::unique_ptr<AtspiScripting> &scripting = systemScripting();
    if (!scripting) {
        scripting = std::make_unique<AtspiScripting>();
        // Its bus connection goes with the application, not after it.
        qAddPostRoutine([] { systemScripting().reset(); });
    }
    return *scripting;
}
