// SPDX-License-Identifier: MIT
// The previewer that some file managers call themselves when Space is pressed in them, over
// the session bus, instead of leaving the key to the keyboard watch. The program answers
// those calls while it runs as the agent, under the names such file managers call, unless
// another previewer already answers there.
#pragma once

#include "platform/FrontApplication.h"

#include <QString>

#include <cstdint>
#include <functional>

struct PKWPreviewRequestHandler {
    // A file manager asks for the preview of uri (as it sent it); with closeIfShown a shown
    // preview is closed instead. parentWindow is the asking file manager's window (0 when it
    // did not say or said it in a form this desktop does not use). activationToken is the
    // caller's xdg-activation token for the preview's window, empty when it sent none.
    std::function<void(const QString &uri, bool closeIfShown, std::uint32_t parentWindow,
                       const QString &activationToken)>
        showFile;
    // A file manager asks for the shown preview to close.
    std::function<void()> close;
};

class PKWPreviewerRequestsPort {
public:
    virtual ~PKWPreviewerRequestsPort() = default;
    // Starts answering; requests go to handler, on the main thread, until stop(). False when
    // there is no session bus to answer on (nothing is answered then; stop() is still fine).
    [[nodiscard]] virtual bool start(PKWPreviewRequestHandler handler) = 0;
    virtual void stop() = 0;
    // Callers ask whether a preview is shown before some of their requests.
    virtual void setPreviewVisible(bool visible) = 0;
    // True when front (as the front-application port describes it) calls a previewer itself
    // when Space is pressed in it, and one answers there: this program, or another previewer
    // that held the name first. Kept ready: no bus call, no wait.
    virtual bool previewsOnItsOwn(const PKWFrontApplication &front) const = 0;
};

// The real previewer on the session bus (org.gnome.NautilusPreviewer and org.nemo.Preview).
PKWPreviewerRequestsPort &PKWSystemPreviewerRequests();

// The X window named by a window handle in the "x11:HEX" form; 0 for any other form.
std::uint32_t PKWX11WindowFromHandle(const QString &handle);
