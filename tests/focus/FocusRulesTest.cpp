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
        PKWFocusedField focused;
        bool taken;
    };
    const Case cases[] = {
        {true, PKWFocusedField::other, true},
        {true, PKWFocusedField::unknown, true},  // focus not known: Space is taken as before
        {true, PKWFocusedField::editableText, false},
        {false, PKWFocusedField::other, false},
        {false, PKWFocusedField::editableText, false},
    };
    for (const Case &c : cases) {
        workspace.front.clear();
        workspace.front.insert(QStringLiteral("NSApplicationName"),
                               c.finderFront ? QStringLiteral("Finder") : QStringLiteral("Mail"));
        focus.answer = c.focused;
        EXPECT_EQ(delegate.shouldConsumeSpaceKey(), c.taken)
            << "finder front " << c.finderFront << " focus " << int(c.focused);
    }
}

}  // namespace
