// SPDX-License-Identifier: MIT
// Which focused objects count as text fields, and what the focus answer does to the Space key.
#include "app/AppDelegate.h"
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

class FakeWorkspace final : public PKWWorkspacePort {
public:
    QHash<QString, QString> activeApplication() override { return front; }
    bool launchApplication(const QString &) override { return false; }
    QHash<QString, QString> front;
};

class FakeFocus final : public PKWFocusedFieldPort {
public:
    void followFocus() override { ++follows; }
    PKWFocusedField focusedField() const override { return answer; }
    PKWFocusedField focusedFieldOf(std::uint32_t pid) const override
    {
        return pid == answerPid ? answer : PKWFocusedField::unknown;
    }
    std::uint32_t answerPid = 0;
    PKWFocusedField answer = PKWFocusedField::unknown;
    int follows = 0;
};

TEST(FocusedField, SpaceIsLeftToTheFinderOnlyWhileATextFieldHasTheFocus)
{
    FakeWorkspace workspace;
    FakeFocus focus;
    PKWPorts ports;
    ports.workspace = &workspace;
    ports.focusedField = &focus;
    PKWAppDelegate delegate(ports);

    struct Case {
        bool finderFront;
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
        workspace.front.clear();
        workspace.front.insert(QStringLiteral("NSApplicationName"),
                               c.finderFront ? QStringLiteral("Finder") : QStringLiteral("Mail"));
        if (c.frontPid != 0) {
            workspace.front.insert(QStringLiteral("NSApplicationProcessIdentifier"),
                                   QString::number(c.frontPid));
        }
        focus.answer = c.focused;
        focus.answerPid = c.answerPid;
        EXPECT_EQ(delegate.shouldConsumeSpaceKey(), c.taken)
            << "finder front " << c.finderFront << " front pid " << c.frontPid << " answer pid "
            << c.answerPid << " focus " << int(c.focused);
    }
}

}  // namespace
