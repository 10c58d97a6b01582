// SPDX-License-Identifier: MIT
// Qt's Wayland plugin (6.4) reads XDG_ACTIVATION_TOKEN when a window asks to be activated
// (QWindow::requestActivate, which QWidget::activateWindow calls) and hands it to the
// compositor's xdg_activation_v1, unsetting the variable as it does. Where the compositor has no
// such protocol, or the window asks nothing, the variable would stay and go to every program
// started afterwards: it is removed here in any case.
#include "platform/WindowActivation.h"

#include "platform/linux/SessionType.h"

#include <QtGlobal>

namespace {

constexpr char kTokenVariable[] = "XDG_ACTIVATION_TOKEN";

class EnvironmentWindowActivation final : public PKWWindowActivationPort {
public:
    void activateWithToken(const QString &token, const std::function<void()> &activate) override
    {
        if (!PKWToolkitRunsOnWayland()) {
            activate();
            return;
        }
        PKWActivateWithTokenVariable(token, activate);
    }
};

}  // namespace

void PKWActivateWithTokenVariable(const QString &token, const std::function<void()> &activate)
{
    if (token.isEmpty()) {
        activate();
        return;
    }
    qputenv(kTokenVariable, token.toUtf8());
    activate();
    qunsetenv(kTokenVariable);
}

PKWWindowActivationPort &PKWSystemWindowActivation()
{
    static EnvironmentWindowActivation activation;
    return activation;
}
