// SPDX-License-Identifier: MIT
// What has the keyboard focus in the front application: an editable text field (a rename
// field, a location entry, a search box), something else, or unknown. The answer is kept ready
// as the focus moves, so the keyboard tap can read it without waiting on anything.
#pragma once

#include <cstdint>
#include <functional>

enum class PKWFocusedField : std::uint8_t {
    unknown,       // not followed (no accessibility bus), or not yet reported
    editableText,  // typing goes into text the user is editing
    other,         // a file view, a button, anything that is not a text field
};

class PKWFocusedFieldPort {
public:
    virtual ~PKWFocusedFieldPort() = default;
    // Starts following the focus, or makes sure it still is (again after the bus went away).
    // Cheap once following; may make bus calls otherwise, so never call it from the tap.
    virtual void followFocus() = 0;
    // The latest answer, whichever application it came from; no bus call, no wait.
    virtual PKWFocusedField focusedField() const = 0;
    // The answer last reported from the application of process pid: an application keeps its
    // focused widget while another is in front, and toolkits do not always report it again when
    // it comes back. No bus call, no wait.
    virtual PKWFocusedField focusedFieldOf(std::uint32_t pid) const = 0;
    // changed runs on the main thread after an answer changed (the latest one, or the one kept
    // for an application), so a caller can act on it at once instead of at its next poll. One
    // at a time: a new one replaces the last; an empty one ends the calls. Taken by value: the
    // implementations keep it. Where focus is not followed nothing is called.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual void setAnswerChanged(std::function<void()> /*changed*/) {}
};

// The real watcher: the accessibility bus's focus events.
PKWFocusedFieldPort &PKWSystemFocusedField();

// Whether an accessible object with this role and editable state is a text field the user
// types into (AT-SPI role numbers: text, entry, password text, editbar, terminal, paragraph,
// autocomplete).
bool PKWIsEditableTextField(std::uint32_t atspiRole, bool editable);
