/*
 * Checks the View Report window from end to end. A seeded store renders Sales by Item to HTML, the
 * window shows that page, and Save writes it back. Scripted prompts stand in for the dialogs.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "reports/html_reports.h"
#include "reports/tests/html_report_fixture.h"
#include "reports/ui/html_view_report.h"
#include "support/layout_checks.h"
#include "support/scripted_prompts.h"

#include <QPushButton>

// The View Report window shows a report page as text, and Save writes the page as it is.
TEST(UiHtmlViewReport, ShowsThePageAndSavesIt) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    SeedReportStore(db);
    THtmlReportFormat format;
    TSalesByItem report(db.Connection(), format);
    report.reportDate = QDate(2026, 3, 5);
    const QString html = report.Render();

    TScriptedPrompts prompts;
    TfrmViewReport frm(prompts, html);
    frm.show();
    const QString shown = frm.browser->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Sales by Item")));
    // The name must come through as literal text, which means the browser did not interpret its
    // markup.
    EXPECT_TRUE(shown.contains(kHostileName));  // the markup of the name as its text
    EXPECT_TRUE(shown.contains(QStringLiteral("Grand Total")));
    for (QPushButton* b : {frm.btnPrint, frm.btnPreview, frm.btnSave})
        EXPECT_GE(b->height(), kMinTouchHeight);
    WriteShot(frm, QStringLiteral("view_report_sales_by_item"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("day"));
    // The answer is queued before the click because the save prompt takes its file name from the
    // scripted prompts.
    prompts.AnswerText(path);
    frm.btnSaveClick();
    // The file is looked for under the answered name with ".htm" appended.
    QFile saved(path + QStringLiteral(".htm"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Byte-for-byte equality as UTF-8 shows that Save writes the rendered HTML unchanged.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), html);
}
