// The till's End of Day commands through the program's own windows: begin cash counted with the
// bill and coin calculator, the count of the drawer and its reconciliation with the Z-out
// preview, then End of Day. With TILLORA_SHOTS_DIR set, the windows are written there as PNGs.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>

#include "payments/cash_sessions.h"
#include "payments/ui/cash_windows.h"
#include "reports/ui/zout_preview.h"
#include "reports/zout_report.h"
#include "support/layout_checks.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

struct UiCashDrawer : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};

    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));
    }

    // A closed cash sale at this workstation, as the payment window and Close Order leave it.
    void CashSale(double amount) {
        TQuery o(db.Connection(),
                 "insert into SOrder (orderno, ordertype, status, subtotal, tax, total, "
                 "workstationid, workerid) values (1, 1, 1, :a, 0, :a, :ws, 1) returning orderid");
        o.Param("a", amount).Param("ws", till.Session().workstationId).ExecSQL();
        db.Connection().Execute(
            "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, status, "
            "workstationid, workerid) values (:o, 0, 1, :a, :a, 1, :ws, 1)",
            {{"o", o.Field(0).AsInteger()}, {"a", amount}, {"ws", till.Session().workstationId}});
    }
    double Number(const QString& sql) { return rows.Number(sql, 0); }
};

TEST_F(UiCashDrawer, BeginCashCountReconcileAndEndOfDay) {
    // Enter Begin Cash, counted on the calculator: one 100 and two 0.50.
    QString counted;
    bool okWhileBlank = true;
    const auto calculator = WhenModalShows<TfrmMediaCount>([&](TfrmMediaCount& frm) {
        frm.resize(420, 640);
        for (int r = 0; r < frm.grdCount->rowCount(); ++r) {
            const QString d = frm.grdCount->item(r, 0)->text();
            if (d == u"100.00") frm.grdCount->item(r, 1)->setText(QStringLiteral("1"));
            if (d == u"0.50") frm.grdCount->item(r, 1)->setText(QStringLiteral("2"));
            if (d == u"0.20") frm.grdCount->item(r, 1)->setText(QStringLiteral("x"));
        }
        counted = frm.lblTotal->text();
        WriteShot(frm, QStringLiteral("cash-media-count"));
        for (const QString& fault : ButtonLayoutFaults(frm, kMinTouchHeight))
            ADD_FAILURE() << fault.toStdString();
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
    });
    const auto enterCash = WhenModalShows<TfrmEnterCash>([&](TfrmEnterCash& frm) {
        okWhileBlank = frm.btnOK->isEnabled();
        QTest::mouseClick(frm.btnCount, Qt::LeftButton);
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
    });
    till.window->Execute(QStringLiteral("actEnterBeginCash"));
    StopWaiting(enterCash);
    StopWaiting(calculator);
    EXPECT_FALSE(okWhileBlank) << "a blank begin cash cannot be confirmed";
    EXPECT_EQ(counted, QStringLiteral("101.00"));
    EXPECT_DOUBLE_EQ(Number("select zbegin from ZMediaCount where zdrawerid is null"), 101);

    // Reconcile: 101.00 begin and 49.50 of sales, counted 150.50.
    CashSale(20);
    CashSale(29.5);
    QString begin, deposit, report;
    bool beginLocked = false;
    const auto totals = WhenModalShows<TfrmMediaTotals>([&](TfrmMediaTotals& frm) {
        begin = frm.edtBegin->text();
        beginLocked = !frm.edtBegin->isEnabled();
        frm.edtCount->setText(QStringLiteral("150.50"));
        frm.edtLeave->setText(QStringLiteral("50"));
        deposit = frm.lblDeposit->text();
        WriteShot(frm, QStringLiteral("cash-media-totals"));
        for (const QString& fault : ButtonLayoutFaults(frm, kMinTouchHeight))
            ADD_FAILURE() << fault.toStdString();
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
    });
    const auto preview = WhenModalShows<TfrmZOutPreview>([&](TfrmZOutPreview& frm) {
        report = frm.memReport->toPlainText();
        WriteShot(frm, QStringLiteral("cash-zout-preview"));
        // The receipt's lines fit the box in the font the theme gives it.
        EXPECT_EQ(frm.memReport->horizontalScrollBar()->maximum(), 0);
        QTest::mouseClick(frm.btnClose, Qt::LeftButton);
    });
    till.scripted.Reset();
    till.scripted.Answer(TModalResult::Yes);  // "System will now reconcile."
    till.scripted.Answer(TModalResult::No);   // "Would you like to print report on Bill Printer?"
    till.window->Execute(QStringLiteral("actReconcile"));
    StopWaiting(totals);
    StopWaiting(preview);
    EXPECT_EQ(begin, QStringLiteral("101.00"));
    EXPECT_TRUE(beginLocked);
    EXPECT_EQ(deposit, QStringLiteral("100.50"));
    EXPECT_EQ(till.scripted.Messages(),
              (QStringList{"System will now reconcile.\nDo you wish to continue?",
                           "Would you like to print report on Bill Printer?", "Done!"}));
    EXPECT_TRUE(report.startsWith(QStringLiteral("Z-Out Cash Drawer\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Count:                150.50")))
        << report.toStdString();
    EXPECT_EQ(
        rows.Int("select count(*) from OrderPmnt where status=2 and zdrawerid is not null", 0), 2);
    EXPECT_DOUBLE_EQ(Number("select zcount from ZMediaCount"), 150.5);
    EXPECT_DOUBLE_EQ(Number("select zleave from ZMediaCount"), 50);
    const QString drawerReport = report;

    // End of Day: the site Z-out is previewed, the local files backed up.
    const auto day = WhenModalShows<TfrmEndOfDay>([&](TfrmEndOfDay& frm) {
        EXPECT_TRUE(frm.cbxBackup->isChecked());
        EXPECT_FALSE(frm.cbxUpload->isVisible());
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
    });
    const auto sitePreview = WhenModalShows<TfrmZOutPreview>([&](TfrmZOutPreview& frm) {
        report = frm.memReport->toPlainText();
        QTest::mouseClick(frm.btnClose, Qt::LeftButton);
    });
    till.scripted.Reset();
    till.window->Execute(QStringLiteral("actEndOfDay"));
    StopWaiting(day);
    StopWaiting(sitePreview);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Z-Out Restaurant Close\n")));
    EXPECT_TRUE(till.scripted.WasAsked("Done!"))
        << till.scripted.Messages().join('|').toStdString();
    EXPECT_EQ(rows.Int("select count(*) from SOrder where status=3 and zsiteid is not null", 0), 2);
    EXPECT_FALSE(
        QDir(till.dir.path() + QStringLiteral("/Backup")).entryList(QDir::Files).isEmpty());
}

// An order paid at two tills, one reconciled before the other. While its second payment waits
// to be counted the order belongs to no drawer and cannot be opened again (its counted payment
// would be counted twice); once the second till is reconciled it belongs to that drawer alone,
// and the first drawer's Z-out prints again as it did.
TEST_F(UiCashDrawer, AnOrderPaidAtTwoTillsBelongsToTheDrawerOfItsLastPayment) {
    const int here = till.Session().workstationId;
    TQuery back(db.Connection(),
                "insert into Workstation (name) values ('Back Till') returning workstationid");
    back.ExecSQL();
    const int there = back.Field(0).AsInteger();
    const auto order = [&](double total) {
        TQuery o(db.Connection(),
                 "insert into SOrder (orderno, ordertype, status, subtotal, tax, total, "
                 "workstationid, workerid, edate) values (7, 1, 1, :a, 0, :a, :ws, 1, "
                 "current_timestamp) returning orderid");
        o.Param("a", total).Param("ws", here).ExecSQL();
        return o.Field(0).AsInteger();
    };
    const auto pay = [&](int orderId, double net, int ws) {
        db.Connection().Execute(
            "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, status, "
            "workstationid, workerid) values (:o, 0, 1, :a, :a, 1, :ws, 1)",
            {{"o", orderId}, {"a", net}, {"ws", ws}});
    };
    const int split = order(50);
    pay(split, 20, here);
    pay(split, 30, there);
    const int plain = order(10);
    pay(plain, 10, here);

    // This till: 20 + 10 in cash.
    QString printed;
    const auto totals = WhenModalShows<TfrmMediaTotals>([](TfrmMediaTotals& frm) {
        frm.edtCount->setText(QStringLiteral("30"));
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
    });
    const auto preview = WhenModalShows<TfrmZOutPreview>([&](TfrmZOutPreview& frm) {
        printed = frm.memReport->toPlainText();
        QTest::mouseClick(frm.btnClose, Qt::LeftButton);
    });
    till.scripted.Answer(TModalResult::Yes);  // "System will now reconcile."
    till.scripted.Answer(TModalResult::No);   // no printing
    till.window->Execute(QStringLiteral("actReconcile"));
    StopWaiting(totals);
    StopWaiting(preview);
    const int first = rows.Int("select max(zdrawerid) from ZDrawer", 0);
    ASSERT_GT(first, 0) << till.scripted.Messages().join(u'|').toStdString();
    // SALES, RETURNS, NET: only the order whose payments are all counted.
    EXPECT_TRUE(
        printed.contains(QRegularExpression(QStringLiteral("Total +10\\.00 +0\\.00 +10\\.00"))))
        << printed.toStdString();
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", split), 1);
    EXPECT_EQ(rows.Int("select coalesce(zdrawerid, 0) from SOrder where orderid=:id", split), 0);

    // "Open Order" on the order window is refused, and nothing is counted again.
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.Entry()->ShowOrder(split, otSalesOrder);
    QPushButton* reopen = nullptr;
    for (QPushButton* b : till.Order()->findChildren<QPushButton*>())
        if (b->text() == u"Open Order" && b->isVisible()) reopen = b;
    ASSERT_NE(reopen, nullptr);
    till.scripted.Reset();
    QTest::mouseClick(reopen, Qt::LeftButton);
    EXPECT_TRUE(till.scripted.Messages().join(u'|').contains(u"already been counted"))
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", split), 1);
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where orderid=:id and status=2 and "
                       "zdrawerid is not null",
                       split),
              1);
    EXPECT_EQ(rows.Int("select count(*) from OrderPmnt where orderid=:id and status=1", split), 1);

    // The other till reconciles its 30.
    TScriptedPrompts otherPrompts;
    otherPrompts.Answer(TModalResult::Yes);
    TCashSessions other(
        db.Connection(), otherPrompts, clock, [] { return TCashSettings(); },
        [&] {
            TCashWorker w;
            w.where.workstationId = there;
            w.where.workerId = 1;
            w.isAdmin = true;
            return w;
        });
    other.SetWindows({.mediaTotals = [](TMediaTotals& f, const auto& accept) {
        f.count = 30;
        return accept(f);
    }});
    const int second = other.ReconcileDrawer();
    ASSERT_GT(second, first) << otherPrompts.Messages().join(u'|').toStdString();
    EXPECT_EQ(rows.Int("select zdrawerid from SOrder where orderid=:id", split), second);

    TZOutSettings s;
    EXPECT_DOUBLE_EQ(BuildZOutReport(db.Connection(), TZOutMode::Drawer, second, s).total, 50);
    EXPECT_DOUBLE_EQ(BuildZOutReport(db.Connection(), TZOutMode::Drawer, first, s).total, 10);
}

}  // namespace
