#pragma once

// Task notes are rich text kept as HTML. Notes written by older versions are RTF: they are shown
// as their plain text and stored as HTML once edited.

#include <QString>

struct TNoteText {
    bool html = false;  // text is HTML; otherwise plain text
    QString text;
};

TNoteText NoteForEditing(const QString& stored);
// The text of an RTF document without its formatting: paragraphs become line breaks, font and
// colour tables, pictures and other hidden groups are left out.
QString RtfToPlainText(const QString& rtf);
bool IsRtf(const QString& stored);
