// SPDX-License-Identifier: MIT
// When the agent takes a plain Space press: the one rule, from what the agent knows at that
// moment.
#pragma once

struct PKWSpaceSituation {
    bool previewVisible = false;
    // The active window belongs to a file manager.
    bool fileManagerInFront = false;
    // That file manager calls a previewer itself on Space, and one answers.
    bool frontPreviewsOnItsOwn = false;
    // An editable text field of the front application has the focus (a rename field, a
    // location entry, a search box).
    bool textFieldFocused = false;
    // That file manager's selection cannot be asked for: there is no accessibility bus, or
    // the file manager is not on the one there is (it joined one that has since gone).
    bool selectionUnreachable = false;
};

// A shown preview takes Space, to close it. Otherwise the file manager's Space is taken unless
// it calls its own previewer, the user is typing into one of its text fields, or its selection
// cannot be read: a Space taken then would show nothing, so the file manager keeps it.
constexpr bool PKWShouldTakeSpace(const PKWSpaceSituation &situation)
{
    if (situation.previewVisible) {
        return true;
    }
    return situation.fileManagerInFront && !situation.frontPreviewsOnItsOwn &&
           !situation.textFieldFocused && !situation.selectionUnreachable;
}
