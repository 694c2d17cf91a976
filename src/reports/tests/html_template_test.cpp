#include <gtest/gtest.h>

#include "reports/html_template.h"

TEST(HtmlTemplate, FillsInOnePassAndEscapesOutsideText) {
    TTemplateEngine t(QStringLiteral("<p>{$a}|{$b}|{$c}|{$a}|{$missing}</p>"));
    // A value holding a placeholder is not filled again, whatever the order of the calls.
    t.SetText(QStringLiteral("a"), QStringLiteral("{$b}"));
    t.SetText(QStringLiteral("b"), QStringLiteral("<i>\"x\" & 'y'</i>"));
    t.SetVar(QStringLiteral("c"), QStringLiteral("<b>{$a}</b>"));
    EXPECT_EQ(t.Text(), QStringLiteral("<p>{$b}|&lt;i&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/i&gt;|"
                                       "<b>{$a}</b>|{$b}|{$missing}</p>"));
    t.Reset();
    EXPECT_EQ(t.Text(), QStringLiteral("<p>{$a}|{$b}|{$c}|{$a}|{$missing}</p>"));
    // An unclosed placeholder stays as written.
    t.SetTemplate(QStringLiteral("x{$a"));
    t.SetText(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_EQ(t.Text(), QStringLiteral("x{$a"));
}
