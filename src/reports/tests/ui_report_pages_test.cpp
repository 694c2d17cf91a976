/*
 * Tests how report results are split into pages. Rows builds a result of n rows whose totals line
 * is the sum of 0 to n-1. TReportPages lays it out on a fixed rectangle and is checked for pages
 * that follow on without gaps. The preview window is then driven through its buttons. Finally, a
 * PDF written row by row through TReportPdfWriter is compared by page count with one saved from
 * the whole result.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "reports/ui/report_pages.h"
#include "reports/ui/report_preview.h"
#include "support/scripted_prompts.h"

namespace {

// A report of n rows "Row i" with an amount i, and their total.
TReportResult Rows(int n) {
    TReportResult r;
    r.title = QStringLiteral("Long report");
    r.columns = {{QStringLiteral("Name"), QStringLiteral("Name"), TColumnKind::Text},
                 {QStringLiteral("Total"), QStringLiteral("Total"), TColumnKind::Money, true}};
    double total = 0;
    for (int i = 0; i < n; ++i) {
        r.rows << TReportRow{0, {QStringLiteral("Row %1").arg(i), double(i)}};
        total += i;
    }
    r.totals = {QVariant(), total};
    r.rowCount = n;
    return r;
}

int PdfPages(const QString& path) {
    QFile f(path);
    // Returns -1 when the file cannot be opened, so a missing PDF can never match a real page
    // count.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QString text = QString::fromLatin1(f.readAll());
    // Counts page objects in the raw bytes. The lookahead skips "/Pages", the page tree node, so a
    // 3-page file counts 3.
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

TEST(ReportPages, EveryRowFallsOnOnePageAndTheTotalsFollowTheLast) {
    // A count of 0 checks that an empty report still gets a page for its totals line.
    for (int n : {0, 1, 40, 2500}) {
        SCOPED_TRACE(n);
        const TReportResult r = Rows(n);
        TReportPages pages({}, {});
        pages.Layout(r, {}, QRectF(0, 0, 700, 1000), 96);
        const int count = pages.PageCount(n);
        ASSERT_GE(count, 1);
        // The pages follow on without a gap, and the last one holds the totals line.
        for (int p = 0; p + 1 < count; ++p)
            EXPECT_EQ(pages.FirstRowOf(p + 1), pages.FirstRowOf(p) + pages.LinesOn(p));
        const qint64 last = pages.FirstRowOf(count - 1);
        // The last page starts at or before row n, and its lines reach past n, the one extra line
        // being the totals. With n = 0 the last page starts at 0 and must hold at least one line.
        EXPECT_LE(last, n);
        EXPECT_LT(n, last + pages.LinesOn(count - 1));
    }
}

TEST(ReportPages, PreviewShowsAPageAtATimeAndPdfStreamsTheSamePages) {
    const TReportResult r = Rows(3000);
    TScriptedPrompts prompts;
    TfrmReportPreview preview(r, {}, {}, {}, prompts);
    ASSERT_GT(preview.PageCount(), 20);
    EXPECT_EQ(preview.CurrentPage(), 0);
    EXPECT_FALSE(preview.btnPrev->isEnabled());
    preview.btnLast->click();
    EXPECT_EQ(preview.CurrentPage(), preview.PageCount() - 1);
    EXPECT_FALSE(preview.btnNext->isEnabled());
    EXPECT_FALSE(preview.RenderPage(preview.PageCount() - 1).isNull());

    // Written from the rows as they come, the PDF has as many pages as the whole report laid
    // out at once.
    QTemporaryDir dir;
    const QString streamed = dir.filePath(QStringLiteral("streamed.pdf"));
    const QString whole = dir.filePath(QStringLiteral("whole.pdf"));
    TReportPdfWriter w({}, {});
    ASSERT_TRUE(w.Open(streamed, nullptr));
    TReportResult shape = r;
    // Begin gets only the shape of the result, its title and columns. The rows arrive one at a
    // time through Row, as they would from a query.
    shape.rows.clear();
    w.Begin(shape);
    for (const TReportRow& row : r.rows) w.Row(row);
    w.End(r);
    ASSERT_TRUE(SaveReportPagesPdf(r, {}, {}, {}, whole));
    EXPECT_EQ(PdfPages(streamed), PdfPages(whole));
    EXPECT_GT(PdfPages(streamed), 20);

    QString error;
    // A directory that does not exist makes the save fail, and the error text must be filled in.
    EXPECT_FALSE(
        SaveReportPagesPdf(r, {}, {}, {}, dir.filePath(QStringLiteral("no/such.pdf")), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
