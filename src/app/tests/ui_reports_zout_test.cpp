// The Z-out entries of the Reports window, in the till as main assembles it: they print the
// Z-out of this till's newest drawer record and of the newest day.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRegularExpression>

#include "reports/ui/reports_window.h"
#include "reports/ui/zout_preview.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

struct UiReportsZOut : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TTill till{clock};

    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                               QStringLiteral("ZOutPrintMode=2")));
    }
    // Inserts a drawer record for the given workstation, stamped now, and returns its id; Day does
    // the same for a day record that has no workstation.
    int Drawer(int workstationId) {
        TQuery q(db.Connection(),
                 "insert into ZDrawer (workstationid, workerid, sdate) values (:ws, 1, "
                 "current_timestamp) returning zdrawerid");
        q.Param("ws", workstationId).ExecSQL();
        return q.Field(0).AsInteger();
    }
    int Day() {
        TQuery q(db.Connection(),
                 "insert into ZSite (workerid, sdate) values (1, current_timestamp) returning "
                 "zsiteid");
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    // Looks for a whole line reading "No: id" followed only by spaces, so id 12 does not match a
    // line "No: 123".
    static bool HasNumber(const QString& text, int id) {
        return QRegularExpression(QStringLiteral("^No: %1 *$").arg(id),
                                  QRegularExpression::MultilineOption)
            .match(text)
            .hasMatch();
    }
    // The text of the Z-out preview that Preview of report reportId shows.
    QString Preview(int reportId) {
        QString text;
        // The preview handler copies the report text before it clicks Close. The Preview click in
        // the reports handler opens the preview, so this handler has to exist first.
        const auto preview = WhenModalShows<TfrmZOutPreview>([&](TfrmZOutPreview& frm) {
            text = frm.memReport->toPlainText();
            QTest::mouseClick(frm.btnClose, Qt::LeftButton);
        });
        const auto reports = WhenModalShows<TfrmReports>([&](TfrmReports& frm) {
            frm.SelectReport(reportId);
            QTest::mouseClick(frm.btnPreview, Qt::LeftButton);
            QTest::mouseClick(frm.btnClose, Qt::LeftButton);
        });
        // Both windows are modal and open from inside this call, so the handlers above must be in
        // place before it.
        till.window->Execute(QStringLiteral("actReports"));
        StopWaiting(reports);
        StopWaiting(preview);
        return text;
    }
};

TEST_F(UiReportsZOut, ZOutReportsPrintTheNewestRecordOfThisTill) {
    const int ws = till.Session().workstationId;
    // This till's first drawer is older than mine and the other till's drawer is newer, so only
    // choosing this till's newest record gives mine.
    Drawer(ws);
    const int mine = Drawer(ws);
    Drawer(ws + 100);  // another till reconciled after this one
    const int day = Day();

    // Report 21 is expected to be the drawer Z-out and 22 the day's Z-out, as the headings checked
    // below show.
    const QString drawer = Preview(21);
    EXPECT_TRUE(drawer.startsWith(QStringLiteral("Z-Out Cash Drawer\n"))) << drawer.toStdString();
    EXPECT_TRUE(HasNumber(drawer, mine)) << drawer.toStdString();

    const QString site = Preview(22);
    EXPECT_TRUE(site.startsWith(QStringLiteral("Z-Out Restaurant Close\n"))) << site.toStdString();
    EXPECT_TRUE(HasNumber(site, day)) << site.toStdString();
}

}  // namespace
