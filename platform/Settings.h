// SPDX-License-Identifier: MIT
// The user's settings: the sizes previews are shown at and whether a preview that cannot be
// shown is told on the desktop. Read once at start from the settings file, Qt's INI format,
// every key optional; each default is the value the program has without the file.
#pragma once

#include <QByteArray>
#include <QString>

class PKWLogPort;

// The text window's content size is kept within these minimums and the two maximums below.
inline constexpr double kPKWTextWindowMinimumWidth = 300;
inline constexpr double kPKWTextWindowMinimumHeight = 120;
inline constexpr double kPKWDefaultTextWindowMaximumWidth = 380;
inline constexpr double kPKWDefaultTextWindowMaximumHeight = 600;
// The picture window's longer side at most; its height bound is 600/760 of it.
inline constexpr int kPKWDefaultImageLongestSide = 760;
inline constexpr double kPKWDefaultTextFontPointSize = 12;

struct PKWSettings {
    double textWindowMaximumWidth = kPKWDefaultTextWindowMaximumWidth;
    double textWindowMaximumHeight = kPKWDefaultTextWindowMaximumHeight;
    int imageLongestSide = kPKWDefaultImageLongestSide;
    double textFontPointSize = kPKWDefaultTextFontPointSize;
    // A desktop notice when a preview cannot be shown (agent mode only).
    bool showNotices = true;
};

// The keys, as the file spells them, each in its group ("Text/MaxWidth" is MaxWidth in [Text]).
inline constexpr const char kPKWSettingTextMaxWidth[] = "Text/MaxWidth";
inline constexpr const char kPKWSettingTextMaxHeight[] = "Text/MaxHeight";
inline constexpr const char kPKWSettingTextFontSize[] = "Text/FontSize";
inline constexpr const char kPKWSettingImageLongestSide[] = "Image/LongestSide";
inline constexpr const char kPKWSettingShowNotices[] = "Notices/Show";

// Where the settings file is: $XDG_CONFIG_HOME/peekwell/peekwell.conf (~/.config when the
// variable is unset or not absolute).
QString PKWSettingsFilePath();

// The settings in the file at path. A missing file, or a missing key, gives the default; a
// value out of range or malformed is ignored with one log line naming the key. Unknown keys are
// passed over, so a file written for a later version still works.
PKWSettings PKWReadSettingsFile(const QString &path, PKWLogPort &log);

// What a new settings file holds: every key with its default and range, commented out.
QByteArray PKWSettingsFileTemplate();

// Makes the settings file at path (and its folder) from the template, unless a file is there
// already. False when it is not there afterwards.
[[nodiscard]] bool PKWCreateSettingsFile(const QString &path);
