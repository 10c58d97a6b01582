// SPDX-License-Identifier: MIT
// The text of workbooks and presentations, read from their XML members with a streaming
// reader. Word documents and OpenDocument text keep the fixed string rules (text/OfficeText.h).
#pragma once

#include "text/OfficePackage.h"
#include "text/TextLimits.h"

#include <QByteArray>
#include <QString>

// A workbook's (xlsx, xlsm...) sheets in workbook order: each sheet's name on a line of its own,
// then one line for each row, its cells' shown values separated by tabs; a blank line between
// sheets. A cell shows its shared or inline string, its number (dates and times as ISO dates
// and times where the cell's number format is one, percentages and fixed decimals as the
// format says, other numbers with up to 15 significant digits), TRUE or FALSE, or its formula's
// cached result. Rows and columns keep their places (empty cells as empty fields), but empty
// cells at the end of a row and empty rows at the end of a sheet are left out; a tab or line
// break inside a value becomes a space. Reading stops once the text is longer than budget
// UTF-16 units. Empty when the package holds no sheet with a value.
QString PKWWorkbookText(PKWPackageMembers &package, qsizetype budget = kPKWTextPreviewMaxBytes);

// The same for an OpenDocument spreadsheet (ods, ots) from its content.xml: a cell shows the
// text of its paragraphs (joined by a space), which is how the spreadsheet displays it;
// repeated rows and cells are repeated.
QString PKWOpenDocumentSpreadsheetText(const QByteArray &contentXML,
                                       qsizetype budget = kPKWTextPreviewMaxBytes);

// A presentation's (pptx, ppsx...) slides in presentation order (the presentation's slide
// list, or the slides' numbers when it has none): only the text of text runs and fields, a
// paragraph a line, line breaks kept, a blank line between slides. Reading stops once the text
// is longer than budget UTF-16 units.
QString PKWPresentationText(PKWPackageMembers &package, qsizetype budget = kPKWTextPreviewMaxBytes);
