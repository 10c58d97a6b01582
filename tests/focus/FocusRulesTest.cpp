// SPDX-License-Identifier: MIT
// Which focused objects count as text fields, and what the focus answer does to the Space key.
#include "agent/Agent.h"
#include "agent/AgentFakes.h"
#include "platform/FocusedField.h"

#include <gtest/gtest.h>

namespace {

TEST(FocusedField, OnlyEditableTextRolesAreTextFields)
{
    struct Case {
        std::uint32_t role;
        bool editable;
        bool field;
    };
    const Case cases[] = {
        {61, true, true},    // text: a rename field, a GtkEntry
        {79, true, true},    // entry
        {40, true, true},    // password text
        {77, true, true},    // editbar
        {60, true, true},    // terminal
        {73, true, true},    // paragraph of an editable document
        {61, false, false},  // a read-only text (a label-like view)
        {79, false, false},
        {31, true, false},  // list: the file view, even when its cells are editable
        {55, true, false},  // table
        {66, true, false},  // tree table
        {43, true, false},  // push button
        {0, true, false},   // invalid role
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PKWIsEditableTextField(c.role, c.editable), c.field)
            << "role " << c.role << " editable " << c.editable;
    }
}

TEST(FocusedField, SpaceIsLeftToTheFileManagerOnlyWhileATextFieldHasTheFocus)
{
    PKWAgentRig rig;

    struct Case {
        bool fileManagerFront;
        std::uint32_t frontPid;   // 0: the front window names no process
        std::uint32_t answerPid;  // the application the focus answer came from
        PKWFocusedField focused;
        bool taken;
    };
    const Case cases[] = {
        {true, 0, 0, PKWFocusedField::other, true},
        {true, 0, 0, PKWFocusedField::unknown, true},  // focus not known: taken as before
        {true, 0, 0, PKWFocusedField::editableText, false},
        {true, 42, 42, PKWFocusedField::editableText, false},
        {true, 42, 42, PKWFocusedField::other, true},
        // The text field is another application's (the one in front before): taken.
        {true, 42, 7, PKWFocusedField::editableText, true},
        {false, 0, 0, PKWFocusedField::other, false},
        {false, 42, 42, PKWFocusedField::editableText, false},
    };
    for (const Case &c : cases) {
        rig.frontApplication.front = PKWFrontApplication{
            c.fileManagerFront ? QStringLiteral("Thunar") : QStringLiteral("Mail"), QString(),
            c.fileManagerFront, c.frontPid};
        rig.focus.answer = c.focused;
        rig.focus.answerPid = c.answerPid;
        EXPECT_EQ(rig.agent->shouldConsumeSpaceKey(), c.taken)
            << "file manager front " << c.fileManagerFront << " front pid " << c.frontPid
            << " answer pid " << c.answerPid << " focus " << int(c.focused);
    }
}

}  // namespace
