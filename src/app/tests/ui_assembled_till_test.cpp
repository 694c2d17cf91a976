// The till as main assembles it: what the order store and the order window hand on to the other
// parts of the program happens through the real windows, with no hook set by a test.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "app/ui/preferences_window.h"
#include "app/ui/welcome_dialog.h"
#include "clients/ui/clients_window.h"
#include "data/ui/locations_window.h"
#include "order_commands.h"
#include "orders/ui/choose_modifiers_dialog.h"
#include "settings/config_file.h"
#include "settings/settings_store.h"
#include "support/temp_database.h"
#include "till_fixture.h"
#include "widgets/grid.h"
#include "widgets/table_screen.h"

namespace {

struct UiAssembledTill : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    int candle = 0;

    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        candle = rows.AddItem("Beeswax Candle", "9002", {}, 4.00);
    }
    bool Start(const QString& mainLines = {}) {
        return till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"), mainLines);
    }
    int Scalar(const QString& sql, int id) { return rows.Int(sql, id); }

    void PayCash(const QString& amount) {
        till.CloseOrder(
            [amount](TfrmTakePayment& frm) { PayWith(frm, QStringLiteral("Cash"), amount); });
    }
    int AddClient() {
        TQuery q(db.Connection(),
                 "insert into Client (fname, lname, disc_perc) values ('Ada', 'Byron', 0) "
                 "returning clientid");
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    // A worker of its own role, who logs in with the till's password.
    void AddWorker(const QString& login, const QString& permissions, bool cashier = true) {
        TQuery role(db.Connection(),
                    "insert into SecRole (name, paramvalues) values (:n, :p) returning secroleid");
        role.Param("n", login).Param("p", permissions).ExecSQL();
        TQuery w(db.Connection(),
                 "insert into Worker (fname, lname, login, pwd, isadmin, iscashier, secroleid) "
                 "values (:l, 'Test', :l, :pwd, '0', :c, :r)");
        w.Param("l", login)
            .Param("pwd", HashWorkerPassword(QString::fromLatin1(TTill::kPassword)))
            .Param("c", cashier ? "1" : "0")
            .Param("r", role.Field(0).AsInteger())
            .ExecSQL();
    }
};

TEST_F(UiAssembledTill, ClosingAnOrderForAClientEarnsPointsAndTheTurnoverDiscount) {
    const int client = AddClient();
    ASSERT_TRUE(
        Start("UseLoyaltyPointsProgram=1\nCurrToPointsRate=10\n"
              "SetClientDiscountOnTurnover=1\nTurnoverDiscount=30;5\n"));
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("10*9002"));
    const int order = rows.NewestOrder();

    // The clients window chooses for the order, the client selected, and goes back to it.
    ASSERT_TRUE(PressOrderCommand(till.Order(), QStringLiteral("Choose Client")));
    TfrmClients* clients = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (clients = qobject_cast<TfrmClients*>(till.window->CurrentScreen())); },
        5000));
    QTest::mouseClick(clients->btnMode, Qt::LeftButton);
    ASSERT_NE(till.Order(), nullptr);
    ASSERT_EQ(Scalar("select clientid from SOrder where orderid=:id", order), client);

    PayCash(QStringLiteral("40.00"));
    ASSERT_EQ(Scalar("select status from SOrder where orderid=:id", order), 1)
        << till.scripted.Messages().join(u'|').toStdString();
    const int points = Scalar("select points from SOrder where orderid=:id", order);
    EXPECT_GT(points, 0);
    EXPECT_EQ(Scalar("select sum(points) from LoyaltyPoint where orderid=:id", order), points);
    EXPECT_DOUBLE_EQ(rows.Number("select disc_perc from Client where clientid=:id", client), 5.0);
}

TEST_F(UiAssembledTill, AGiftCardSoldWithItsItemPaysALaterOrder) {
    TQuery item(db.Connection(),
                "insert into Item (name, code, price, isstockitem, itemtype) values "
                "('Gift Card', 'GC', 25, '0', 1)");
    item.ExecSQL();
    TQuery card(db.Connection(),
                "insert into GiftCard (code, amount, balance, cdate) values ('CARD-77', 25, 25, "
                "current_timestamp) returning giftcardid");
    card.ExecSQL();
    const int cardId = card.Field(0).AsInteger();
    ASSERT_TRUE(Start("UseGiftCards=1\n"));

    till.window->Execute(QStringLiteral("actNewOrder"));
    bool chooserShown = false;
    const auto choosing = WhenModalShows<QDialog>([&chooserShown](QDialog& dlg) {
        auto* screen = dlg.findChild<TfrmTableScreen*>();
        if (!screen) return;
        chooserShown = true;
        screen->findChild<QComboBox*>(QStringLiteral("cbxSearch"))->setEditText("CARD-77");
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("btnFind")),
                          Qt::LeftButton);
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("btnChooseForOrder")),
                          Qt::LeftButton);
    });
    till.EnterCode(QStringLiteral("GC"));
    StopWaiting(choosing);
    ASSERT_TRUE(chooserShown);
    const int sale = rows.NewestOrder();
    EXPECT_EQ(Scalar("select soitemid from GiftCard where giftcardid=:id", cardId),
              Scalar("select max(menuitemid) from MenuItem where orderid=:id", sale));
    PayCash(QStringLiteral("25.00"));
    ASSERT_EQ(Scalar("select status from SOrder where orderid=:id", sale), 1);

    // A later order is paid with the card.
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9002"));
    const int later = rows.NewestOrder();
    ASSERT_NE(later, sale);
    till.scripted.AnswerText(QStringLiteral("CARD-77"));
    till.scripted.AnswerNumber(4);  // the amount taken from the card
    till.CloseOrder([](TfrmTakePayment& frm) {
        PayWith(frm, QStringLiteral("Gift Card"), QStringLiteral("4.00"));
        if (frm.isVisible()) frm.reject();  // refused: the test fails below, never hangs
    });
    EXPECT_EQ(Scalar("select status from SOrder where orderid=:id", later), 1)
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(Scalar("select payoptionid from OrderPmnt where orderid=:id", later), 4);
    EXPECT_DOUBLE_EQ(rows.Number("select balance from GiftCard where giftcardid=:id", cardId),
                     21.0);
}

// A gift card chosen for an order is not sold until that order is paid: deleting the order lets
// it go unsold, and it cannot pay anything meanwhile. The line charges the card's face value
// although the item is priced 0.
TEST_F(UiAssembledTill, AGiftCardIsSoldWhenItsOrderIsPaidAndLetGoWhenTheOrderIsDeleted) {
    TQuery item(db.Connection(),
                "insert into Item (name, code, price, isstockitem, itemtype) values "
                "('Gift Card', 'GC', 0, '0', 1)");
    item.ExecSQL();
    TQuery card(db.Connection(),
                "insert into GiftCard (code, amount, balance, cdate) values ('CARD-50', 50, 50, "
                "current_timestamp) returning giftcardid");
    card.ExecSQL();
    const int cardId = card.Field(0).AsInteger();
    ASSERT_TRUE(Start("UseGiftCards=1\nShowDeleteOrder=1\n"));
    const auto sellCard = [&] {
        till.window->Execute(QStringLiteral("actNewOrder"));
        const auto choosing = WhenModalShows<QDialog>([](QDialog& dlg) {
            auto* screen = dlg.findChild<TfrmTableScreen*>();
            if (!screen) return;
            screen->findChild<QComboBox*>(QStringLiteral("cbxSearch"))->setEditText("CARD-50");
            QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("btnFind")),
                              Qt::LeftButton);
            QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("btnChooseForOrder")),
                              Qt::LeftButton);
        });
        till.EnterCode(QStringLiteral("GC"));
        StopWaiting(choosing);
        return rows.NewestOrder();
    };
    const auto spendable = [&] {
        return Scalar(
                   "select count(*) from GiftCard where code='CARD-50' and edate is null and "
                   "not sdate is null",
                   0) == 1;
    };

    const int first = sellCard();
    EXPECT_EQ(Scalar("select soitemid from GiftCard where giftcardid=:id", cardId),
              Scalar("select max(menuitemid) from MenuItem where orderid=:id", first));
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", first), 50.0);
    EXPECT_FALSE(spendable()) << "chosen, not paid";

    till.scripted.Answer(TModalResult::Yes);
    ASSERT_TRUE(PressOrderCommand(till.Order(), QStringLiteral("Delete Order")));
    ASSERT_EQ(Scalar("select count(*) from SOrder where orderid=:id", first), 0);
    EXPECT_EQ(Scalar("select coalesce(soitemid, 0) from GiftCard where giftcardid=:id", cardId), 0);
    EXPECT_FALSE(spendable());

    // Chosen again and paid: now it is sold.
    const int second = sellCard();
    ASSERT_NE(second, first);
    PayCash(QStringLiteral("50.00"));
    ASSERT_EQ(Scalar("select status from SOrder where orderid=:id", second), 1)
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_TRUE(spendable());
}

// Delete Order on an open order whose payment window was left with payments in it: what the
// payments took goes back as it would when each payment is deleted, but a card payment the
// gateway processed keeps the order.
TEST_F(UiAssembledTill, DeletingAnOpenOrderGivesBackWhatItsPaymentsTook) {
    const int client = AddClient();
    db.Connection().Execute(
        "insert into LoyaltyPoint (clientid, orderid, points) values (:c, 0, 20)", {{"c", client}});
    TQuery card(db.Connection(),
                "insert into GiftCard (code, amount, balance, cdate, sdate) values ('CARD-30', "
                "30, 18, current_timestamp, current_timestamp) returning giftcardid");
    card.ExecSQL();
    const int cardId = card.Field(0).AsInteger();
    ASSERT_TRUE(Start("UseGiftCards=1\nUseLoyaltyPointsProgram=1\nShowDeleteOrder=1\n"));
    const auto deleteOrder = [&] {
        till.scripted.Answer(TModalResult::Yes);
        ASSERT_TRUE(PressOrderCommand(till.Order(), QStringLiteral("Delete Order")));
    };
    const auto payment = [&](int orderId, int method, double net, const QString& transId,
                             const QString& authCode) {
        db.Connection().Execute(
            "insert into OrderPmnt (orderid, paidforid, payoptionid, paid, net, status, transid, "
            "authcode) values (:o, 0, :m, :n, :n, 0, :t, :a)",
            {{"o", orderId},
             {"m", method},
             {"n", net},
             {"t", transId.isEmpty() ? QVariant() : QVariant(transId)},
             {"a", authCode.isEmpty() ? QVariant() : QVariant(authCode)}});
    };

    // 12.00 from the card and 7.60 in points (7 points) were taken, then the window cancelled.
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("10*9002"));
    const int order = rows.NewestOrder();
    db.Connection().Execute("update SOrder set clientid=:c where orderid=:o",
                            {{"c", client}, {"o", order}});
    payment(order, 4, 12, QString::number(cardId), {});
    payment(order, 5, 7.6, {}, {});
    db.Connection().Execute(
        "insert into LoyaltyPoint (clientid, orderid, points) values (:c, :o, -7)",
        {{"c", client}, {"o", order}});
    deleteOrder();
    EXPECT_EQ(Scalar("select count(*) from SOrder where orderid=:id", order), 0);
    EXPECT_EQ(Scalar("select count(*) from OrderPmnt where orderid=:id", order), 0);
    EXPECT_DOUBLE_EQ(rows.Number("select balance from GiftCard where giftcardid=:id", cardId),
                     30.0);
    EXPECT_EQ(Scalar("select sum(points) from LoyaltyPoint where clientid=:id", client), 20);

    // A processed card payment: the order stays with it.
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9002"));
    const int carded = rows.NewestOrder();
    ASSERT_NE(carded, order);
    payment(carded, 6, 4, QStringLiteral("T-1"), QStringLiteral("A1"));
    till.scripted.Reset();
    deleteOrder();
    EXPECT_EQ(Scalar("select count(*) from SOrder where orderid=:id", carded), 1);
    EXPECT_EQ(Scalar("select count(*) from OrderPmnt where orderid=:id", carded), 1);
    EXPECT_TRUE(till.scripted.Messages().join(u'|').contains(u"processed"))
        << till.scripted.Messages().join(u'|').toStdString();
}

// Deleting an order follows the role's right, not the administrator flag; the workflow checks it
// where the command runs, so a key that reaches the hidden command is refused as well.
TEST_F(UiAssembledTill, DeletingAnOrderFollowsTheRolesRight) {
    struct Case {
        const char* login;
        const char* permissions;
        bool deletes;
    };
    for (const Case& c : {Case{"keeper", "3;11;12", true}, Case{"helper", "11;12", false}}) {
        SCOPED_TRACE(c.login);
        AddWorker(QString::fromLatin1(c.login), QString::fromLatin1(c.permissions));
        TTill t{clock};
        t.user = QString::fromLatin1(c.login);
        ASSERT_TRUE(t.Start(db.Path() + QStringLiteral(";;;SYSDBA;"), "ShowDeleteOrder=1\n"));
        EXPECT_FALSE(t.Session().isAdmin);
        t.window->Execute(QStringLiteral("actNewOrder"));
        t.EnterCode(QStringLiteral("9002"));
        const int order = rows.NewestOrder();

        const bool offered = OrderCommandOffered(t.Order(), QStringLiteral("Delete Order"));
        EXPECT_EQ(offered, c.deletes);
        t.scripted.Answer(TModalResult::Yes);
        if (offered)
            ASSERT_TRUE(PressOrderCommand(t.Order(), QStringLiteral("Delete Order")));
        else
            t.Entry()->DeleteOrder();  // what a key bound to the command would run
        EXPECT_EQ(Scalar("select count(*) from SOrder where orderid=:id", order),
                  c.deletes ? 0 : 1);
    }
}

TEST_F(UiAssembledTill, TransferByKeyNeedsTheRight) {
    AddWorker(QStringLiteral("helper"), QStringLiteral("11;12"));
    till.user = QStringLiteral("helper");
    TQuery table(db.Connection(), "insert into RTable (code) values ('7')");
    table.ExecSQL();
    ASSERT_TRUE(Start());
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9002"));
    const int order = rows.NewestOrder();
    const int tableBefore =
        Scalar("select coalesce(tableid, 0) from SOrder where orderid=:id", order);
    EXPECT_FALSE(till.window->Action(QStringLiteral("actTransferOrder"))->isEnabled());
    bool asked = false;
    const auto asking = WhenModalShows<QDialog>([&asked](QDialog& dlg) {
        asked = true;
        dlg.reject();
    });
    till.window->Execute(QStringLiteral("actTransferOrder"));  // its key
    StopWaiting(asking);
    EXPECT_FALSE(asked);
    EXPECT_EQ(Scalar("select coalesce(tableid, 0) from SOrder where orderid=:id", order),
              tableBefore);
}

TEST_F(UiAssembledTill, SetCurrentSalesLocationMovesTheNextSalesStock) {
    TQuery stock(db.Connection(),
                 "insert into StockLoc (name) values ('Back Room') returning stocklocid");
    stock.ExecSQL();
    const int backRoom = stock.Field(0).AsInteger();
    TQuery sales(db.Connection(),
                 "insert into SalesLoc (name, stocklocid) values ('Kiosk', :s) returning "
                 "saleslocid");
    sales.Param("s", backRoom).ExecSQL();
    const int kiosk = sales.Field(0).AsInteger();
    db.Connection().Execute("update Item set isstockitem='1' where itemid=:i", {{"i", candle}});
    ASSERT_TRUE(Start("AllowSellWithZeroQty=1\nUseInventoryModule=1\n"));

    till.window->Execute(QStringLiteral("actSalesLocations"));
    auto* screen = qobject_cast<TfrmLocations*>(till.window->CurrentScreen());
    ASSERT_NE(screen, nullptr);
    QAbstractItemModel* model = screen->grdRows->model();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->index(r, c).data().toString() == QStringLiteral("Kiosk")) row = r;
    ASSERT_GE(row, 0);
    screen->grdRows->setCurrentIndex(model->index(row, 0));
    QTest::mouseClick(screen->btnSetCurrent, Qt::LeftButton);
    EXPECT_EQ(till.Session().salesLocId, kiosk);

    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("2*9002"));
    const int order = rows.NewestOrder();
    PayCash(QStringLiteral("8.00"));
    ASSERT_EQ(Scalar("select status from SOrder where orderid=:id", order), 1)
        << till.scripted.Messages().join(u'|').toStdString();
    EXPECT_EQ(Scalar("select first 1 stocklocid from InvChange where itemid=:id", candle),
              backRoom);
    EXPECT_EQ(Scalar("select count(*) from InvChange where itemid=:id and stocklocid<>" +
                         QString::number(backRoom),
                     candle),
              0);
}

TEST_F(UiAssembledTill, ADatabaseErrorFromAButtonIsShownAndTheTillGoesOn) {
    ASSERT_TRUE(Start());
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("2*9002"));
    const int order = rows.NewestOrder();
    // Another workstation's rule refuses every change of a line's quantity.
    TFbConnection& co = db.Connection();
    co.ExecuteDirect("create exception line_held 'The line is held by the kitchen'");
    co.ExecuteDirect(
        "create trigger menuitem_held for MenuItem before update as begin "
        "if (new.qty <> old.qty) then exception line_held; end");

    till.scripted.AnswerNumber(5);
    QPushButton* changeQty = VisibleButton(till.Order(), QStringLiteral("Change Qty"));
    ASSERT_NE(changeQty, nullptr);
    QTest::mouseClick(changeQty, Qt::LeftButton);
    ASSERT_EQ(till.scripted.Messages().size(), 1);
    EXPECT_TRUE(till.scripted.Messages().first().contains(QStringLiteral("held by the kitchen")))
        << till.scripted.Messages().first().toStdString();

    // The order is as stored, on screen too, and the till goes on selling.
    EXPECT_DOUBLE_EQ(rows.Number("select sum(qty) from MenuItem where orderid=:id", order), 2.0);
    ASSERT_NE(till.Order(), nullptr);
    EXPECT_EQ(till.Order()->grdLines->rowCount(), 1);
    EXPECT_EQ(till.Order()->grdLines->item(0, 1)->text().toDouble(), 2.0);
    co.ExecuteDirect("drop trigger menuitem_held");
    till.EnterCode(QStringLiteral("9002"));
    EXPECT_DOUBLE_EQ(rows.Number("select sum(qty) from MenuItem where orderid=:id", order), 3.0);
}

}  // namespace

namespace {

// Keys are pressed on the main window as a person would, with the code field holding the
// keyboard; they follow the worker's rights whether or not the menus show.
TEST_F(UiAssembledTill, KeysFollowRightsWithTheMenusHidden) {
    AddWorker(QStringLiteral("helper"), QStringLiteral("11;12"));
    till.user = QStringLiteral("helper");
    ASSERT_TRUE(Start("HideMainMenu=1\n"));
    QApplication::setActiveWindow(till.window);
    ASSERT_NE(till.Order(), nullptr);
    EXPECT_FALSE(till.window->Menu(TMenu::Action)->menuAction()->isVisible());

    // F11 sits only in the hidden View menu.
    const bool full = till.Root().Program().Main.FullScreen;
    QTest::keyClick(till.Order()->edtCode, Qt::Key_F11);
    EXPECT_NE(till.Root().Program().Main.FullScreen, full);

    // The SQL console is an administrator's key.
    bool opened = false;
    const auto console = WhenModalShows<QDialog>([&opened](QDialog& dlg) {
        opened = true;
        dlg.reject();
    });
    QTest::keyClick(till.Order()->edtCode, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    StopWaiting(console);
    EXPECT_FALSE(opened);
}

TEST_F(UiAssembledTill, TheSqlConsoleKeyOpensItForAnAdministrator) {
    ASSERT_TRUE(Start());
    QApplication::setActiveWindow(till.window);
    QString opened;
    const auto console = WhenModalShows<QDialog>([&opened](QDialog& dlg) {
        opened = dlg.objectName();
        dlg.reject();
    });
    QTest::keyClick(till.Order()->edtCode, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    StopWaiting(console);
    EXPECT_EQ(opened, QStringLiteral("frmSQLConsole"));
}

}  // namespace

namespace {

// What the Preferences window changes counts from the next change of the order, without a log
// off: here the rounding of the total.
TEST_F(UiAssembledTill, PreferencesTakeEffectAtOnce) {
    rows.AddItem("Olive Soap", "9001", {}, 3.98);
    ASSERT_TRUE(Start());
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9001"));
    const int order = rows.NewestOrder();
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", order), 3.98);

    bool changed = false;
    const auto prefs = WhenModalShows<TfrmPreferences>([&changed](TfrmPreferences& dlg) {
        auto* amount = qobject_cast<QLineEdit*>(dlg.ControlOf(QStringLiteral("TotalRoundAmount")));
        if (amount) {
            amount->setText(QStringLiteral("0.05"));
            changed = true;
        }
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    till.window->Execute(QStringLiteral("actPreferences"));
    StopWaiting(prefs);
    ASSERT_TRUE(changed);

    // Back on the order, one more soap: 7.96 is rounded to the nearest 0.05.
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9001"));
    ASSERT_EQ(rows.NewestOrder(), order);
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", order), 7.95);
}

}  // namespace

namespace {

// A second start while the login dialog shows asks this copy to come to the front: the login
// dialog comes up, and the main window stays hidden until a worker is in.
TEST_F(UiAssembledTill, ASecondStartDuringTheLoginRaisesTheLoginDialogOnly) {
    bool mainShown = true, dialogOnTop = false;
    const auto waiting = WhenModalShows<TfrmLogin>([&](TfrmLogin& dlg) {
        till.window->BringToFront();
        mainShown = till.window->isVisible();
        dialogOnTop = dlg.isVisible() && QApplication::activeModalWidget() == &dlg;
    });
    ASSERT_TRUE(Start());
    StopWaiting(waiting);
    EXPECT_FALSE(mainShown);
    EXPECT_TRUE(dialogOnTop);
}

}  // namespace

namespace {

// The settings file the program wrote when it ended.
SettingsStore SavedSettings(const TTill& till) {
    SettingsStore saved;
    LoadConfigFile(till.dir.path() + QStringLiteral("/default.cfg"), saved);
    return saved;
}

// A column widened on a table screen and the welcome dialog moved are in the settings file the
// program writes at its end, although the screens are destroyed after that write. The welcome's
// Help button follows ShowHelpButtons.
TEST_F(UiAssembledTill, ScreensAndTheWelcomeKeepTheirLayoutInTheSettingsFile) {
    ASSERT_TRUE(Start("ShowHelpButtons=0\n"));
    // A screen whose grid has more than one column (the last one stretches).
    TGrid* grid = nullptr;
    for (const char* command :
         {"actSalesLocations", "actStockLocations", "actShowMenuItemCats", "actShowMenuItems"}) {
        till.window->Execute(QString::fromLatin1(command));
        grid = till.window->CurrentScreen()->findChild<TGrid*>(QStringLiteral("grdRows"));
        if (grid && grid->horizontalHeader()->count() > 1) break;
    }
    ASSERT_TRUE(grid && grid->horizontalHeader()->count() > 1);
    grid->horizontalHeader()->resizeSection(0, 211);

    QRect moved;
    bool help = true;
    const auto welcome = WhenModalShows<TfrmWelcome>([&moved, &help](TfrmWelcome& dlg) {
        help = dlg.btnHelp->isVisible();
        dlg.setGeometry(dlg.geometry().translated(37, 23));
        moved = dlg.geometry();
        dlg.accept();
    });
    till.window->ShowWelcome();
    StopWaiting(welcome);
    EXPECT_FALSE(help);
    till.program.reset();

    const SettingsStore saved = SavedSettings(till);
    bool widened = false;
    for (const QString& section : saved.ReadSections())
        widened |= saved.ReadInteger(section, QStringLiteral("Col0Width"), 0) == 211;
    EXPECT_TRUE(widened) << saved.Text().toStdString();
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("frmWelcome"), QStringLiteral("Left"), 0),
              moved.left());
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("frmWelcome"), QStringLiteral("Width"), 0),
              moved.width());
}

}  // namespace

namespace {

// The payment window of the till offers "Open Cash Drawer" as the preferences say.
TEST_F(UiAssembledTill, ThePaymentWindowsDrawerButtonFollowsThePreferences) {
    ASSERT_TRUE(Start("ShowOpenCashDrawer=0\n"));
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9002"));
    bool shown = true;
    till.CloseOrder([&shown](TfrmTakePayment& frm) {
        shown = frm.btnOpenDrawer->isVisible();
        frm.reject();
    });
    EXPECT_FALSE(shown);
}

}  // namespace

namespace {

// Preferences changed while a worker is logged in count at once: AutoClockIn asks before the
// next item, ShowClosedOrders ticks the orders list's box the next time it shows.
TEST_F(UiAssembledTill, ClockInAndClosedOrdersFollowThePreferencesAtOnce) {
    ASSERT_TRUE(Start("ShowClosedOrders=1\n"));
    till.window->Execute(QStringLiteral("actOrders"));
    auto* closed = till.window->CurrentScreen()->findChild<QCheckBox*>(QStringLiteral("cbxClosed"));
    ASSERT_NE(closed, nullptr);
    EXPECT_TRUE(closed->isChecked());

    const auto prefs = WhenModalShows<TfrmPreferences>([](TfrmPreferences& dlg) {
        if (auto* box = qobject_cast<QCheckBox*>(dlg.ControlOf(QStringLiteral("AutoClockIn"))))
            box->setChecked(true);
        if (auto* box = qobject_cast<QCheckBox*>(dlg.ControlOf(QStringLiteral("ShowClosedOrders"))))
            box->setChecked(false);
        QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    till.window->Execute(QStringLiteral("actPreferences"));
    StopWaiting(prefs);

    till.window->Execute(QStringLiteral("actOrders"));
    EXPECT_FALSE(closed->isChecked());

    till.scripted.Answer(TModalResult::No);
    till.window->Execute(QStringLiteral("actNewOrder"));
    till.EnterCode(QStringLiteral("9002"));
    EXPECT_TRUE(till.scripted.WasAsked("You did not yet clock in"))
        << till.scripted.Messages().join(u'|').toStdString();
}

}  // namespace

namespace {

// An item of a modifier category opens the modifier chooser: it shows what the line holds, adds
// one more of a modifier, takes one away, and adds a modifier by its barcode.
TEST_F(UiAssembledTill, TheModifierChooserShowsAddsDeletesAndTakesBarcodes) {
    auto& co = db.Connection();
    TQuery cat(co, "insert into ModCat (name) values ('Milk') returning modcatid");
    cat.ExecSQL();
    const int modCat = cat.Field(0).AsInteger();
    co.Execute("insert into Modifier (modcatid, name, price) values (:c, 'Oat', 0.40)",
               {{"c", modCat}});
    co.Execute(
        "insert into Modifier (modcatid, name, price, barcode) values (:c, 'Soy', 0.30, "
        "'7700001')",
        {{"c", modCat}});
    const int latte = rows.AddItem("Latte", "9010", {}, 3.00);
    co.Execute("update Item set modcatid=:c where itemid=:i", {{"c", modCat}, {"i", latte}});

    ASSERT_TRUE(Start("UseBarcodeReader=1\n"));
    till.window->Execute(QStringLiteral("actNewOrder"));
    QStringList chosen;
    bool barcodeShown = false;
    const auto chooser = WhenModalShows<TfrmChooseModifiers>([&](TfrmChooseModifiers& dlg) {
        barcodeShown = dlg.edtBarcode->isVisible();
        dlg.lstModifiers->setCurrentRow(0);
        QTest::mouseClick(dlg.btnAdd, Qt::LeftButton);
        QTest::mouseClick(dlg.btnAdd, Qt::LeftButton);
        QTest::mouseClick(dlg.btnAdd, Qt::LeftButton);
        dlg.lstChosen->setCurrentRow(0);
        QTest::mouseClick(dlg.btnDelete, Qt::LeftButton);  // 3 oat -> 2
        QTest::keyClicks(dlg.edtBarcode, "7700001");
        QTest::keyClick(dlg.edtBarcode, Qt::Key_Return);
        for (int r = 0; r < dlg.lstChosen->count(); ++r) chosen << dlg.lstChosen->item(r)->text();
        QTest::mouseClick(dlg.btnDone, Qt::LeftButton);
    });
    till.EnterCode(QStringLiteral("9010"));
    StopWaiting(chooser);
    EXPECT_TRUE(barcodeShown);
    EXPECT_EQ(chosen, (QStringList{"2 x Oat", "1 x Soy"}))
        << till.scripted.Messages().join(u'|').toStdString();
    const int order = rows.NewestOrder();
    EXPECT_DOUBLE_EQ(rows.Number("select sum(mm.qty * mm.price) from MenuMod mm join MenuItem mi "
                                 "on mi.menuitemid = mm.menuitemid where mi.orderid=:id",
                                 order),
                     1.10);
}

}  // namespace

namespace {

// Two tills on one desktop are told apart by the workstation's name in their titles.
TEST_F(UiAssembledTill, TheTitleNamesTheWorkstation) {
    const QByteArray before = qgetenv("TILLORA_COMPUTER_NAME");
    qputenv("TILLORA_COMPUTER_NAME", "TILL-7");
    const bool started = Start();
    if (before.isEmpty())
        qunsetenv("TILLORA_COMPUTER_NAME");
    else
        qputenv("TILLORA_COMPUTER_NAME", before);
    ASSERT_TRUE(started);
    EXPECT_TRUE(till.window->windowTitle().endsWith(QStringLiteral("TILL-7")))
        << till.window->windowTitle().toStdString();
}

}  // namespace

namespace {

// The order window shows by its preferences: the grand total's font, no code field, and with
// AutoSearchItem the items whose names hold what is typed, offered under the code field.
TEST_F(UiAssembledTill, TheOrderWindowFollowsItsPreferences) {
    ASSERT_TRUE(Start("AutoSearchItem=1\nOrderGrandTotalFont=0;255;DejaVu Serif;0;40;b\n"));
    till.window->Execute(QStringLiteral("actNewOrder"));
    TfrmOrder* frm = till.Order();
    ASSERT_NE(frm, nullptr);
    frm->lblTotal->ensurePolished();
    EXPECT_EQ(frm->lblTotal->font().pointSize(), 40);
    EXPECT_EQ(frm->lblTotal->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    QTest::keyClicks(frm->edtCode, "eesw");
    QAbstractItemView* popup = frm->CodeSuggestions();
    ASSERT_TRUE(popup->isVisible());
    ASSERT_EQ(popup->model()->rowCount(), 1);
    EXPECT_EQ(popup->model()->index(0, 0).data().toString(), "Beeswax Candle");
    popup->setCurrentIndex(popup->model()->index(0, 0));
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_TRUE(frm->edtCode->text().isEmpty());
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", rows.NewestOrder()),
                     4.00);
}

}  // namespace
