// SPDX-License-Identifier: MIT
#include "platform/Settings.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <optional>

namespace {

// The bounds a value must keep to; a text window below its minimum, or a picture window too
// small for its own minimum of 200 x 150, is not a setting. The tops keep a thumbnail within
// the decoder's memory limit and a window within reach of today's largest screens.
constexpr double kLargestTextWindowSide = 4000;
constexpr int kSmallestImageLongestSide = 200;
constexpr int kLargestImageLongestSide = 4000;
constexpr double kSmallestFontPointSize = 6;
constexpr double kLargestFontPointSize = 72;

// The value of key as the file has it, or nothing when the key is absent. A value that QSettings
// did not read as one string (a comma makes a list) is answered joined, to be refused.
std::optional<QString> rawValue(const QSettings &file, const char *key, bool *oneString)
{
    const QString name = QString::fromLatin1(key);
    if (!file.contains(name)) {
        return std::nullopt;
    }
    const QVariant value = file.value(name);
    *oneString = value.typeId() == QMetaType::QString;
    return *oneString ? value.toString() : value.toStringList().join(QLatin1Char(','));
}

void tellIgnored(PKWLogPort &log, const char *key, const QString &value)
{
    log.writeLine(PKWFormatLogLine("Peekwell: 設定の値を使いません: %@",
                                   QString::fromLatin1(key) + QLatin1Char('=') + value));
}

// A number within [lowest, highest]; NaN fails both comparisons and is refused.
void readNumber(const QSettings &file, PKWLogPort &log, const char *key, double lowest,
                double highest, double &into)
{
    bool oneString = false;
    const std::optional<QString> raw = rawValue(file, key, &oneString);
    if (!raw) {
        return;
    }
    bool ok = false;
    const double number = oneString ? raw->trimmed().toDouble(&ok) : 0;
    if (!ok || !std::isfinite(number) || !(number >= lowest && number <= highest)) {
        tellIgnored(log, key, *raw);
        return;
    }
    into = number;
}

void readWholeNumber(const QSettings &file, PKWLogPort &log, const char *key, int lowest,
                     int highest, int &into)
{
    bool oneString = false;
    const std::optional<QString> raw = rawValue(file, key, &oneString);
    if (!raw) {
        return;
    }
    bool ok = false;
    const int number = oneString ? raw->trimmed().toInt(&ok) : 0;
    if (!ok || number < lowest || number > highest) {
        tellIgnored(log, key, *raw);
        return;
    }
    into = number;
}

void readSwitch(const QSettings &file, PKWLogPort &log, const char *key, bool &into)
{
    bool oneString = false;
    const std::optional<QString> raw = rawValue(file, key, &oneString);
    if (!raw) {
        return;
    }
    const QString word = raw->trimmed().toLower();
    if (oneString && word == QLatin1String("true")) {
        into = true;
    } else if (oneString && word == QLatin1String("false")) {
        into = false;
    } else {
        tellIgnored(log, key, *raw);
    }
}

}  // namespace

QString PKWSettingsFilePath()
{
    // Qt's answer follows $XDG_CONFIG_HOME, and ~/.config where it is unset or relative.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/peekwell/peekwell.conf");
}

PKWSettings PKWReadSettingsFile(const QString &path, PKWLogPort &log)
{
    PKWSettings settings;
    if (!QFileInfo(path).isFile()) {
        return settings;
    }
    const QSettings file(path, QSettings::IniFormat);
    readNumber(file, log, kPKWSettingTextMaxWidth, kPKWTextWindowMinimumWidth,
               kLargestTextWindowSide, settings.textWindowMaximumWidth);
    readNumber(file, log, kPKWSettingTextMaxHeight, kPKWTextWindowMinimumHeight,
               kLargestTextWindowSide, settings.textWindowMaximumHeight);
    readNumber(file, log, kPKWSettingTextFontSize, kSmallestFontPointSize, kLargestFontPointSize,
               settings.textFontPointSize);
    readWholeNumber(file, log, kPKWSettingImageLongestSide, kSmallestImageLongestSide,
                    kLargestImageLongestSide, settings.imageLongestSide);
    readSwitch(file, log, kPKWSettingShowNotices, settings.showNotices);
    return settings;
}

QByteArray PKWSettingsFileTemplate()
{
    const auto number = [](double value) { return QByteArray::number(value); };
    return QByteArray(
               "# Peekwell's settings, read when Peekwell starts. Remove the \"#\" in front of a\n"
               "# key to change its value; a value out of its range is not used (the log says\n"
               "# so) and the default holds.\n"
               "\n"
               "[Text]\n"
               "# The text window's largest content width and height, in points\n"
               "# (MaxWidth 300-4000, MaxHeight 120-4000).\n"
               "#MaxWidth=") +
           number(kPKWDefaultTextWindowMaximumWidth) +
           "\n#MaxHeight=" + number(kPKWDefaultTextWindowMaximumHeight) +
           "\n"
           "# The text's size, in points (6-72).\n"
           "#FontSize=" +
           number(kPKWDefaultTextFontPointSize) +
           "\n"
           "\n"
           "[Image]\n"
           "# The picture window's longer side at most, in points (200-4000); its height is at\n"
           "# most 600/760 of it. Pictures are shrunk to fit, never enlarged.\n"
           "#LongestSide=" +
           number(kPKWDefaultImageLongestSide) +
           "\n"
           "\n"
           "[Notices]\n"
           "# A desktop notice when the agent cannot preview a file (true or false).\n"
           "#Show=true\n";
}

bool PKWCreateSettingsFile(const QString &path)
{
    if (QFileInfo::exists(path)) {
        return QFileInfo(path).isFile();
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray text = PKWSettingsFileTemplate();
    return file.write(text) == text.size() && file.commit();
}
