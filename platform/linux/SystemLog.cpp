// SPDX-License-Identifier: MIT
#include "platform/Log.h"

#include <QByteArray>

#include <syslog.h>
#include <cstdio>

namespace {

class SystemLog final : public PKWLogPort {
public:
    SystemLog() { openlog("peekwell", LOG_PID, LOG_USER); }
    ~SystemLog() override { closelog(); }

    void writeLine(const QString &line) override
    {
        const QByteArray bytes = line.toUtf8();
        syslog(LOG_NOTICE, "%s", bytes.constData());
        // One write per line, so lines of two processes sharing a terminal never interleave.
        const QByteArray withNewline = bytes + '\n';
        std::fwrite(withNewline.constData(), 1, static_cast<size_t>(withNewline.size()), stderr);
        std::fflush(stderr);
    }
};

}  // namespace

PKWLogPort &PKWSystemLog()
{
    static SystemLog log;
    return log;
}
