// SPDX-License-Identifier: MIT
// The session's key watch (platform/KeyWatch.h): the X11 grab, or on Wayland, where no client
// may grab keys and an X display serves only the clients of Xwayland, the accessibility
// registry's keystroke listener.
#include "platform/KeyWatch.h"

#include "platform/linux/AtspiKeyWatch.h"
#include "platform/linux/SessionType.h"
#include "platform/linux/X11KeyWatch.h"

namespace {

class SessionKeyWatchPort final : public PKWKeyWatchPort {
public:
    std::unique_ptr<PKWKeyWatch> startWatching(PKWKeyDecider decide,
                                               std::function<void()> disabledByTimeout) override
    {
        PKWKeyWatchPort &port = PKWIsWaylandSession() ? PKWWaylandKeyWatch() : PKWX11KeyWatch();
        return port.startWatching(std::move(decide), std::move(disabledByTimeout));
    }
};

}  // namespace

PKWKeyWatchPort &PKWSystemKeyWatch()
{
    static SessionKeyWatchPort watch;
    return watch;
}
