#pragma once

// Text helpers of the documents: column padding, word wrapping, removal of a template line and
// the cleaning of values before they go into a printed text.
//
// Documents are built with "\n" line ends; the printers split on them. Templates may come with
// CR LF, LF or CR line ends (NormalizeLineEnds).

#include <QString>

// The text cut to its first `width` characters when it is at least that long, else padded
// with `fill` to `width` (on the right when leftAligned). A width of 0 or less gives "".
QString PadText(const QString& text, int width, bool leftAligned, QChar fill = u' ');
// The same for an amount or a quantity: a text longer than the width is never cut (the row
// grows instead), so a figure always prints whole.
QString PadFigure(const QString& text, int width, bool leftAligned = false);

// The text broken into lines of at most `width` characters at blanks, tabs and hyphens (the
// hyphen stays on its line); a word longer than the width stays whole. Lines are joined with
// "\n"; line breaks already in the text are kept, and so are the blanks a line begins with
// (an indented note); the blanks where a line is broken are dropped.
QString WrapLines(const QString& text, int width);

// Deletes the line that holds the first occurrence of the placeholder (spelled exactly as
// given) together with the line break before it. Unchanged when the placeholder is missing or
// stands on the first or the last line.
QString RemoveTemplateLine(const QString& text, const QString& placeholder);

// CR LF and lone CR become "\n".
QString NormalizeLineEnds(const QString& text);

// A value for a printed text: control characters (C0, DEL and C1: a printer command byte such
// as ESC) are dropped; line breaks become blanks unless keepLineBreaks.
QString CleanValue(const QString& value, bool keepLineBreaks = false);

// A value for an HTML document: cleaned, then "&", "<", ">", quotes escaped. With nbsp every
// blank becomes "&nbsp;" (padded columns).
QString HtmlValue(const QString& value, bool nbsp = false);

// The digits before and after the decimal separator of a number text ("12.50" -> "12", "50";
// "7" -> "7", "").
QString IntegerPart(const QString& number, QChar decimalSeparator);
QString FractionPart(const QString& number, QChar decimalSeparator);
