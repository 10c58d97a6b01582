// SPDX-License-Identifier: MIT
#include "platform/linux/quirks/PcmanfmQt.h"

namespace {

// A layered pane with no more children than this is a stack of pages, not an icon view.
constexpr int kMostStackedPages = 2;

}  // namespace

bool PKWIsPathBarButton(std::uint32_t role)
{
    return role == kPKWAtspiRoleToggleButton || role == kPKWAtspiRoleCheckBox;
}

bool PKWIsStackOfPages(PKWAtspiBus &bus, std::uint32_t role, const PKWAtspiObject &object)
{
    return role == kPKWAtspiRoleLayeredPane && bus.childCount(object) <= kMostStackedPages;
}
