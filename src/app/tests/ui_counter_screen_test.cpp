// The counter screen as a cashier sees it, through the program as main builds it: at the screen
// sizes of the counter, an order of five lines leaves room for enough item tiles and order lines
// to sell without paging, no tile cuts its price, and the payment window fits the screen. With
// TILLORA_SHOTS_DIR set, the screens are written there as PNGs.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollArea>
#include <QTableWidget>

#include "app/ui/preferences_window.h"
#include "reports/ui/reports_window.h"
#include "support/layout_checks.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

struct TScreenCase {
    QSize size;
    int tiles;  // item tiles at least visible whole
    int lines;  // order lines at least room for
};

// A demo store with a category larger than any screen, with names of every length.
struct TCounterStore {
    TTempDatabase db{TTempDatabase::Store::Demo};
    TFakeClock clock;
    TTill till{clock};
    int pantry = 0;

    TCounterStore() {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        TQuery cat(db.Connection(),
                   "insert into ItemCat (name) values ('Pantry') returning itemcatid");
        cat.ExecSQL();
        pantry = cat.Field(0).AsInteger();
        db.Connection().ExecuteDirect(
            "execute block as declare i integer = 1; begin while (i <= 60) do begin "
            "insert into Item (itemcatid, name, code, price, isstockitem) values (" +
            QString::number(pantry) +
            ", iif(mod(:i, 3) = 0, 'Organic wholegrain spelt flour stone ground ' || :i, "
            "'Jar ' || :i), 'P' || lpad(:i, 3, '0'), 1234.5, '0'); i = i + 1; end end");
    }
    bool Start() { return till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")); }
};

class UiCounterScreen : public ::testing::TestWithParam<TScreenCase>, protected TCounterStore {};
struct UiBackOfficeScreens : ::testing::Test, TCounterStore {};

// Tiles whose whole rectangle lies in the visible part of the item area.
int VisibleTiles(TfrmOrder& frm) {
    const auto* items = frm.findChild<QWidget*>(QStringLiteral("pnlItems"));
    const QWidget* viewport = items->parentWidget();
    int n = 0;
    for (QPushButton* b : items->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(&frm)) continue;
        const QRect inView(b->mapTo(viewport, QPoint(0, 0)), b->size());
        if (viewport->rect().contains(inView)) ++n;
    }
    return n;
}

TEST_P(UiCounterScreen, AnOrderOfFiveLinesLeavesRoomToSell) {
    const TScreenCase c = GetParam();
    ASSERT_TRUE(Start());
    till.window->resize(c.size);
    till.window->Execute(QStringLiteral("actNewOrder"));
    TfrmOrder* frm = till.Order();
    ASSERT_NE(frm, nullptr);
    for (const char* code : {"P001", "P002", "P003", "P004", "P005"}) till.EnterCode(code);
    till.Entry()->ChooseCategory(pantry);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QString name = QStringLiteral("counter-%1x%2").arg(c.size.width()).arg(c.size.height());
    WriteShot(*till.window, name);

    ASSERT_EQ(frm->grdLines->rowCount(), 5);
    EXPECT_GE(VisibleTiles(*frm), c.tiles) << name.toStdString();
    const int lineRoom = (frm->grdLines->viewport()->height()) /
                         frm->grdLines->verticalHeader()->defaultSectionSize();
    EXPECT_GE(lineRoom, c.lines) << name.toStdString();
    // Two rows of commands at most (the rest behind "More Actions ...").
    const auto* commands = frm->findChild<QWidget*>(QStringLiteral("pnlCommands"));
    QSet<int> rowsOfCommands;
    for (QPushButton* b : commands->findChildren<QPushButton*>())
        if (b->isVisibleTo(frm)) rowsOfCommands.insert(b->y());
    EXPECT_LE(rowsOfCommands.size(), 2);
    for (const QString& fault : ButtonLayoutFaults(*frm, kMinTouchHeight))
        ADD_FAILURE() << fault.toStdString();
    // The price stays on every tile, whatever the name's length; the name is whole in the tip.
    const auto* items = frm->findChild<QWidget*>(QStringLiteral("pnlItems"));
    for (QPushButton* b : items->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(frm)) continue;
        EXPECT_TRUE(b->text().endsWith(QStringLiteral("1234.50"))) << b->text().toStdString();
        EXPECT_FALSE(b->toolTip().isEmpty());
    }

    // The payment window fits the screen.
    QSize payment;
    till.CloseOrder([&](TfrmTakePayment& pay) {
        WriteShot(pay, name + QStringLiteral("-payment"));
        payment = pay.frameGeometry().size();
        pay.reject();
    });
    EXPECT_LE(payment.width(), c.size.width());
    EXPECT_LE(payment.height(), c.size.height());
}

// The windows of the back office fit a 1024x768 screen: what they hold can be laid out in it,
// and they open inside it.
TEST_F(UiBackOfficeScreens, PreferencesAndReportsFitTheScreen) {
    const QSize screen(1024, 768);
    ASSERT_TRUE(Start());
    till.window->resize(screen);
    QSize prefsNeeds, prefsHas, reportsNeeds, reportsHas;
    const auto prefs = WhenModalShows<TfrmPreferences>([&](TfrmPreferences& dlg) {
        prefsNeeds = dlg.minimumSizeHint();
        prefsHas = dlg.frameGeometry().size();
        dlg.reject();
    });
    till.window->Execute(QStringLiteral("actPreferences"));
    StopWaiting(prefs);
    const auto reports = WhenModalShows<TfrmReports>([&](TfrmReports& dlg) {
        reportsNeeds = dlg.minimumSizeHint();
        reportsHas = dlg.frameGeometry().size();
        dlg.close();
    });
    till.window->Execute(QStringLiteral("actReports"));
    StopWaiting(reports);
    for (const QSize& s : {prefsNeeds, prefsHas, reportsNeeds, reportsHas}) {
        EXPECT_LE(s.width(), screen.width());
        EXPECT_LE(s.height(), screen.height());
    }
    EXPECT_TRUE(prefsHas.isValid() && reportsHas.isValid());
}

INSTANTIATE_TEST_SUITE_P(Sizes, UiCounterScreen,
                         ::testing::Values(TScreenCase{{1024, 768}, 12, 6},
                                           TScreenCase{{1366, 768}, 15, 6},
                                           TScreenCase{{1920, 1080}, 24, 10}),
                         [](const ::testing::TestParamInfo<TScreenCase>& info) {
                             return QStringLiteral("%1x%2")
                                 .arg(info.param.size.width())
                                 .arg(info.param.size.height())
                                 .toStdString();
                         });

}  // namespace
