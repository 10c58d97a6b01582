// SPDX-License-Identifier: MIT
// Enter in the real viewer, in a private desktop session: the shown file goes to the desktop's
// default application for its type (a fake one, a desktop entry in the session's own data
// folder whose command writes down the path it got), and the preview goes away; when the
// default is this program's own entry, nothing is started and the preview stays.
#include "PrivateSession.h"
#include "SessionEnvironment.h"

#include "platform/DefaultApplication.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

constexpr int kWindowMilliseconds = 20000;

PKWPrivateSession *gSession = nullptr;
QString gSessionError;

const ::testing::Environment *const kSession = ::testing::AddGlobalTestEnvironment(
    new PKWSessionEnvironment(gSession, gSessionError, {"xdotool", "gio"}));

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

class OpenInDefaultApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gSession) {
            GTEST_SKIP() << (gSessionError.isEmpty() ? "the session's programs are missing"
                                                     : gSessionError.toStdString());
        }
        applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        mimeapps = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list");
        folder = gSession->home() + QStringLiteral("/open");
        opened = gSession->home() + QStringLiteral("/opened");
        QFile::remove(opened);
    }

    // A desktop entry id whose command writes the path it is given to `opened`.
    void installRecorder(const QString &id)
    {
        writeFile(applications + u'/' + id,
                  "[Desktop Entry]\nType=Application\nName=Recorder\nMimeType=text/plain;\n"
                  "Exec=sh -c 'printf \"%%s\" \"$1\" > \"" +
                      QFile::encodeName(opened) + "\"' sh %f\n");
    }
    void makeDefault(const QString &id)
    {
        writeFile(mimeapps, "[Default Applications]\ntext/plain=" + id.toUtf8() + "\n");
    }

    // The viewer's window for the file named name is mapped.
    static bool windowShown(const QString &name)
    {
        return gSession->run(QStringLiteral("xdotool"),
                             {"search", "--onlyvisible", "--name", u'^' + name + u'$'}, 3000);
    }
    // Opens path in the viewer and presses key in its window once it is shown.
    static bool showAndPress(const QString &path, const QString &key)
    {
        const QString name = QFileInfo(path).fileName();
        if (gSession->launch(QString::fromLocal8Bit(qgetenv("PEEKWELL_BINARY")), {path}) == 0 ||
            !PKWPrivateSession::waitUntil([&] { return windowShown(name); }, kWindowMilliseconds)) {
            return false;
        }
        return gSession->run(QStringLiteral("xdotool"),
                             {"search", "--onlyvisible", "--name", u'^' + name + u'$',
                              "windowactivate", "--sync", "key", key});
    }

    QString applications;
    QString mimeapps;
    QString folder;
    QString opened;
};

TEST_F(OpenInDefaultApplicationTest, EnterOpensTheFileInTheDefaultApplicationAndDismisses)
{
    installRecorder(QStringLiteral("recorder.desktop"));
    makeDefault(QStringLiteral("recorder.desktop"));
    struct Case {
        const char *name;
        const char *key;
    };
    const Case cases[] = {{"main enter.txt", "Return"}, {"keypad enter.txt", "KP_Enter"}};
    for (const Case &c : cases) {
        QFile::remove(opened);
        const QString path = folder + u'/' + QString::fromUtf8(c.name);
        writeFile(path, "some text\n");
        ASSERT_TRUE(showAndPress(path, QString::fromLatin1(c.key))) << c.name;
        EXPECT_TRUE(PKWPrivateSession::waitUntil([&] { return readAll(opened) == path.toUtf8(); },
                                                 kWindowMilliseconds))
            << c.name << ": the recorder got \"" << readAll(opened).toStdString() << '"';
        EXPECT_TRUE(PKWPrivateSession::waitUntil(
            [&] { return !windowShown(QString::fromUtf8(c.name)); }, kWindowMilliseconds))
            << c.name << ": the preview is still shown";
    }
}

TEST_F(OpenInDefaultApplicationTest, NeverOpensThisProgramItself)
{
    // The default is an entry named as this program's own (its command would record, too).
    installRecorder(QStringLiteral("io.peekwell.Peekwell.desktop"));
    makeDefault(QStringLiteral("io.peekwell.Peekwell.desktop"));
    const QString path = folder + QStringLiteral("/mine.txt");
    writeFile(path, "some text\n");
    EXPECT_FALSE(PKWSystemDefaultApplication().openInDefaultApplication(path));
    ASSERT_TRUE(showAndPress(path, QStringLiteral("Return")));
    QThread::msleep(1500);  // what a start would take
    EXPECT_FALSE(QFile::exists(opened));
    EXPECT_TRUE(windowShown(QStringLiteral("mine.txt")));
    gSession->run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^mine.txt$",
                                              "windowactivate", "--sync", "key", "Escape"});
}

}  // namespace
