/*
 * Checks NoteForEditing. RTF notes come back as their plain text with html false, HTML notes are
 * flagged as html, and plain text passes through unchanged.
 */
#include "tasks/task_note.h"

#include <gtest/gtest.h>

// Notes of older versions are RTF: their text is shown, the formatting and hidden groups are not.
TEST(TaskNote, RtfShownAsItsText) {
    const QString rtf = QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 "
        "Arial;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n{\\*\\generator Msftedit "
        "5.41.21.2510;}\\viewkind4\\uc1\\pard\\cf1\\b\\f0\\fs20 Call the supplier\\cf0\\b0\\par\r\n"
        "Caf\\'e9 \\{price\\} \\u8364?5\\tab done\\par\r\n}\r\n");
    const TNoteText note = NoteForEditing(rtf);
    EXPECT_FALSE(note.html);
    EXPECT_EQ(note.text, QStringLiteral("Call the supplier\nCaf\u00e9 {price} \u20ac5\tdone"));
}

TEST(TaskNote, HtmlAndPlainTextKept) {
    EXPECT_TRUE(NoteForEditing("<html><body><p>x</p></body></html>").html);
    const TNoteText plain = NoteForEditing("two\nlines");
    EXPECT_FALSE(plain.html);
    EXPECT_EQ(plain.text, "two\nlines");
}
