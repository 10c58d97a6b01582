// SPDX-License-Identifier: MIT
// peekwell itself (the agent with "--agent"), noting the first paint of every window it shows:
// one line "first-paint NANOSECONDS" a shown window, the system clock (CLOCK_REALTIME, the one
// of a system call trace's times) at the paint's delivery, appended to the file that
// PEEKWELL_BENCH_PAINT_LOG names. A benchmark takes the time from a key's injection to it.
#include "app/Launch.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QWidget>

#include <chrono>

namespace {

class FirstPaintLog final : public QObject {
public:
    explicit FirstPaintLog(QString path) : _path(std::move(path)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType()) {
            return QObject::eventFilter(watched, event);
        }
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && widget->isWindow()) {
            _waiting.insert(widget);
        } else if (event->type() == QEvent::Hide && widget->isWindow()) {
            _waiting.remove(widget);
        } else if (event->type() == QEvent::Paint && _waiting.remove(widget->window())) {
            note();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void note() const
    {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        QFile log(_path);
        if (log.open(QIODevice::Append)) {
            log.write("first-paint " +
                      QByteArray::number(qint64(
                          std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())) +
                      '\n');
        }
    }

    QString _path;
    QSet<QWidget *> _waiting;
};

}  // namespace

int main(int argc, char **argv)
{
    FirstPaintLog log(qEnvironmentVariable("PEEKWELL_BENCH_PAINT_LOG"));
    return PKWRunApplication(argc, argv, [&](QApplication &application, PKWProgram &) {
        application.installEventFilter(&log);
    });
}
