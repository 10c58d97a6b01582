// SPDX-License-Identifier: MIT
// The order in which the preview steps through a folder's files.
#pragma once

#include <QString>

// The sibling order, as the sort function of the list. Letters compare
// without regard to case and runs of decimal digits by their value, so "img2" sorts before
// "img10" and "a.txt" before "B.txt". Names that still compare equal ("a.txt" and "A.txt",
// "img02" and "img2") are ordered by their exact UTF-16 text, so the order is total and a sort
// gives the same list on every run. Answers -1, 0 or +1; 0 only for identical strings.
int PKWCompareFilenames(const QString &first, const QString &second);
