// SPDX-License-Identifier: MIT
// String replacement with one-pass semantics, shared by the Office text rules and the file
// manager scripts.
#pragma once

#include <QString>

// Replaces every occurrence of target in string by replacement, in one pass: occurrences are
// found from left to right, without overlap, in the string as it stood before the call, and text
// produced by a replacement is never searched again. Answers how many occurrences were replaced.
// An empty target matches nothing. Runs in time linear in the string's length: the result is
// built in a new buffer, never by moving the tail once per hit.
qsizetype PKWReplaceAll(QString &string, const QString &target, const QString &replacement);
