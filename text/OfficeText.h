// SPDX-License-Identifier: MIT
// The text of Office Open XML and OpenDocument packages: which member holds it, and the fixed
// string rules that turn that member's XML into plain text. Nothing here parses XML; the order of
// the rules decides what the user sees.
#pragma once

#include <QString>

// The member of the package at path that carries its text, chosen by prefix of the lower-cased
// extension: "doc…" and "dot…" -> "word/document.xml", "ppt…" and "pps…" ->
// "ppt/slides/slide*.xml" (a pattern unzip expands itself), "xls…" -> "xl/sharedStrings.xml",
// anything else -> "content.xml".
QString PKWOfficeMemberForPath(const QString &path);

// The plain text of a member's XML: paragraph and line-break markup become newlines and tab
// markup a tab; every tag is then dropped (the first ">" after a "<" ends it, and text after an
// unclosed "<" is lost); the five named entities, "&#39;" and the numeric character references
// ("&#233;", "&#x65E5;") are decoded, "&amp;" and the numeric ones last, each once; runs of three
// or more newlines become two; whitespace is trimmed from both ends. Malformed XML is never an
// error. The display cap is the caller's.
QString PKWPlainTextFromOfficeXML(const QString &xml);
