// SPDX-License-Identifier: MIT
#include "platform/Beep.h"

#include <QApplication>

namespace {

// Passes each beep to Qt through one shared, stateless port object built on first use.
class SystemBeep final : public PKWBeepPort {
public:
    void beep() override { QApplication::beep(); }
};

}  // namespace

PKWBeepPort &PKWSystemBeep()
{
    static SystemBeep beep;
    return beep;
}
