// The "Store Sync" window in the till as main assembles it: reached by its command, it imports a
// store into the database the till is logged in to, and a close during a run stops the run after
// the order in hand.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "app/tests/till_fixture.h"
#include "support/temp_database.h"
#include "sync/ui/store_sync_window.h"

namespace {

// Tests that drive the Store Sync window the way a person would, through the till's own command on
// a logged-in administrator session. A hook waits for the modal window, types a path and clicks
// Sync. The sync runs inside that click, so once the click returns the run is over and the bars,
// the report and the office tables can be read. The first test shows that a missing path ends in
// an error message alone and that the real path imports the closed orders; the second closes the
// window mid-run and checks that exactly one order came across.
int Count(TFbConnection& co, const QString& sql) {
    TQuery q(co, sql);
    q.Open();
    return q.Field(0).AsInteger();
}

// A store of its own identity with two closed orders of a coffee and one open order.
void FurnishStore(TFbConnection& s) {
    s.Execute("update DbInfo set val = uuid_to_char(gen_uuid()) where param = 'storeid'");
    s.Execute("insert into salesloc (name, stocklocid) values ('Main', 1)");
    s.Execute(
        "insert into workstation (name, saleslocid) values ('Till 1', (select max(saleslocid) "
        "from salesloc))");
    s.Execute("insert into item (name, code, price) values ('Coffee', '100', 2.5)");
    // Status 1 twice and 0 once: the import test expects two orders imported and one still open,
    // so 0 is the open state here.
    for (int status : {1, 1, 0}) {
        TQuery o(s,
                 "insert into sorder (orderno, ordertype, status, sdate, edate, workstationid, "
                 "total) values (1, 1, :st, current_timestamp, current_timestamp, (select "
                 "max(workstationid) from workstation), 2.5) returning orderid");
        o.SetParam("st", status);
        o.ExecSQL();
        s.Execute(
            "insert into menuitem (orderid, itemid, qty, price) values (:o, (select "
            "max(itemid) from item), 1, 2.5)",
            {{"o", o.Field(0).AsInteger()}});
    }
}

}  // namespace

TEST(UiStoreSync, ImportsAStoreThroughTheTillsCommand) {
    TTempDatabase office(TTempDatabase::Store::Plain);
    // The office administrator gets the till's password; Start then logs in, and the command must
    // be enabled for that session.
    SetAdminPassword(office.Connection(), TTill::kPassword);
    TTempDatabase store(TTempDatabase::Store::Plain);
    FurnishStore(store.Connection());
    TFakeClock clock;
    TTill till(clock);
    ASSERT_TRUE(till.Start(office.Path() + QStringLiteral(";;;SYSDBA;")));
    ASSERT_TRUE(till.window->CommandEnabled(QStringLiteral("mniStoreSync")));

    int stepsDone = -1;
    QString report;
    const auto waiting = WhenModalShows<TfrmStoreSync>([&](TfrmStoreSync& w) {
        // The store's path with a suffix that names no file: this click must end in the "not
        // found" message and import nothing.
        QTest::keyClicks(w.edtPath, store.Path() + QStringLiteral(".missing"));
        QTest::mouseClick(w.btnSync, Qt::LeftButton);
        w.edtPath->clear();
        QTest::keyClicks(w.edtPath, store.Path());
        QTest::mouseClick(w.btnSync, Qt::LeftButton);
        // Read after the real run, when the total bar stands at the step count and the report
        // holds the figures.
        stepsDone = w.pbTotal->value();
        report = w.memReport->toPlainText();
        QTest::mouseClick(w.btnClose, Qt::LeftButton);
    });
    till.window->Execute(QStringLiteral("mniStoreSync"));
    StopWaiting(waiting);

    const QStringList messages = till.scripted.Messages();
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages[0], "Database file not found. Please check path to database");
    EXPECT_EQ(messages[1], "Done!");
    EXPECT_EQ(stepsDone, kSyncStepCount);
    EXPECT_TRUE(report.contains("Orders: 2 imported, 0 imported before, 1 still open"))
        << report.toStdString();
    // Only the two closed orders reach the office; the open one is counted in the report but not
    // copied.
    EXPECT_EQ(Count(office.Connection(), "select count(*) from syncorder"), 2);
    EXPECT_EQ(Count(office.Connection(), "select count(*) from sorder"), 2);
}

TEST(UiStoreSync, ClosingDuringARunStopsAfterTheOrderInHand) {
    TTempDatabase office(TTempDatabase::Store::Plain);
    SetAdminPassword(office.Connection(), TTill::kPassword);
    TTempDatabase store(TTempDatabase::Store::Plain);
    FurnishStore(store.Connection());
    TFakeClock clock;
    TTill till(clock);
    ASSERT_TRUE(till.Start(office.Path() + QStringLiteral(";;;SYSDBA;")));

    bool closedWhileRunning = false;
    const auto waiting = WhenModalShows<TfrmStoreSync>([&](TfrmStoreSync& w) {
        // The person closes the window as soon as the orders step shows.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!w.lblStep->text().startsWith("Orders") || closedWhileRunning) return;
            closedWhileRunning = true;
            // While the run is going, closeEvent only flags the stop; the run ends after its
            // current order and the window then closes itself.
            w.close();
        });
        watch.start(0);
        QTest::keyClicks(w.edtPath, store.Path());
        QTest::mouseClick(w.btnSync, Qt::LeftButton);
    });
    till.window->Execute(QStringLiteral("mniStoreSync"));
    StopWaiting(waiting);

    EXPECT_TRUE(closedWhileRunning);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // One order with its one menu item: the stop took effect after the first order of the orders
    // step.
    EXPECT_EQ(Count(office.Connection(), "select count(*) from syncorder"), 1);
    EXPECT_EQ(Count(office.Connection(), "select count(*) from menuitem"), 1);
}
