/*
 * Checks what the customer display shows for each event. Without a database it tests the greeting
 * chosen by time of day and how placeholders are filled. With a test database, the fixture
 * registers one virtual line display, empties PoleMsg and switches every event on before each
 * test, so each test adds only the messages it needs. The virtual device records every call and
 * every byte sent, and the tests compare these, along with the texts passed to the flagged-items
 * panel, exactly.
 */
#include <gtest/gtest.h>

#include "data/fb_database.h"
#include "devices/display_events.h"
#include "devices/line_display.h"
#include "devices/pole_settings.h"
#include "support/fake_clock.h"
#include "support/suite_database.h"

TEST(DisplayEvents, GreetingByTimeOfDay) {
    struct Case {
        QTime time;
        const char* greeting;
    };
    // The boundaries: exactly 05:00 is still evening and one second later is morning; 12:00 starts
    // the afternoon and 18:00 the evening; half past midnight is evening.
    const Case cases[] = {
        {QTime(5, 0), "Good evening!"},       {QTime(5, 0, 1), "Good morning!"},
        {QTime(11, 59, 59), "Good morning!"}, {QTime(12, 0), "Good afternoon!"},
        {QTime(17, 59), "Good afternoon!"},   {QTime(18, 0), "Good evening!"},
        {QTime(0, 30), "Good evening!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Greeting(c.time), c.greeting) << c.time.toString().toStdString();
}

TEST(DisplayEvents, PlaceholdersAreFilledInOnePass) {
    const TDisplayValues values{
        {"<itemname>", "<total> soap"}, {"<total>", "9.99"}, {"<paid>", ""}};
    // Placeholders match regardless of case, and a filled-in value is not scanned again, so the
    // <total> inside the item name's value stays as plain text.
    EXPECT_EQ(FillDisplayText("<ITEMNAME> for <Total>", values), "<total> soap for 9.99");
    // An empty value removes only the spelling given.
    EXPECT_EQ(FillDisplayText("[<paid>][<PAID>]", values), "[][<PAID>]");
}

namespace {

// Members are built in declaration order, so the fake clock and the device service exist before
// the display and the events that use them.
struct DisplayEventsDb : TSuiteDatabase<TTempDatabase::Store::Plain> {
    TFakeClock clock;
    TDeviceService service;
    TPOSLineDisplay pole{service};
    TDisplayEvents events{C(), clock, pole};
    QStringList flagged;

    void SetUp() override {
        TDeviceRegistry registry;
        QString error;
        // A virtual backend needs no hardware; the service keeps what the display did under the
        // name Pole, and Pole() reads it back.
        ASSERT_TRUE(registry.Parse("[Pole]\nclass=LineDisplay\nbackend=virtual\n", {}, &error));
        registry.SetLockFolder({});
        service.UseRegistry(registry);
        C().Execute("delete from PoleMsg", {});
        C().Execute("update PoleEvent set useevent='1'", {});
        TDisplayEventOptions o;
        o.usePole = true;
        // poleOnFlagged also sends each event's texts to the panel callback, which collects them
        // in flagged.
        o.poleOnFlagged = true;
        o.ldn = "Pole";
        events.SetOptions(o);
        events.SetFlaggedPanel([this](const QString& t) { flagged << t; });
    }
    void AddMessage(int eventId, const QString& text, const QVariant& row, const QVariant& column,
                    const char* blink) {
        // Rows are inserted directly, with gen_id giving the key, so a row or column can be stored
        // as null exactly as each test needs.
        TQuery q(C(),
                 "insert into PoleMsg (polemsgid, poleeventid, ptext, cursorrow, cursorcolumn, "
                 "blink) values (gen_id(gen_polemsgid, 1), :e, :t, :r, :c, :b)");
        q.Param("e", eventId).Param("t", text).Param("r", row).Param("c", column).Param("b", blink);
        q.ExecSQL();
    }
    TVirtualDevice& Pole() { return service.Virtual("Pole"); }
};

}  // namespace

TEST_F(DisplayEventsDb, MessagesArePlacedBlinkingOrNotAsStored) {
    // At noon the greeting is the afternoon one, matching the boundaries checked in the first
    // test.
    clock.Set(QDateTime(QDate(2024, 5, 6), QTime(12, 0)));
    AddMessage(2, "<greeting>", 1, 1, "1");
    AddMessage(2, "<itemprice> <itemname>", 1, QVariant(), "0");  // row without column: not placed
    events.FireDisplayEvent("OnAddItemToOrder", {{"<itemname>", "Soap"}, {"<itemprice>", "$3.98"}});
    // One event runs the whole cycle, from Open through the texts to Disable and ReleaseDevice.
    // The placed message's call carries its stored row, column and blink flag, while the unplaced
    // one goes out through DisplayText.
    EXPECT_EQ(Pole().calls,
              (QStringList{"Open", "ClaimDevice", "Enable", "ClearText", "DisplayTextAt 1 1 1",
                           "DisplayText 0", "Disable", "ReleaseDevice"}));
    EXPECT_EQ(Pole().bytes, QByteArray("\x0c\x1f\x24\x01\x01"
                                       "Good afternoon!"
                                       "$3.98 Soap"));
    // The flagged-items panel gets the event's texts together, one per line.
    EXPECT_EQ(flagged, (QStringList{"Good afternoon!\n$3.98 Soap"}));
}

// Outside the payment window the totals are the order's own; the payment window's figures
// last until it closes, and a bill shows the total it printed.
TEST_F(DisplayEventsDb, TotalsOutsideThePaymentWindow) {
    int reads = 0;
    int orderRead = -1;
    // The callback counts its reads, so the test can see that order totals are fetched only when a
    // message shows a total.
    events.SetOrderFigures([&](int orderId) {
        ++reads;
        orderRead = orderId;
        TDisplayFigures f;
        f.total = "$7.50";
        f.totalNet = "$6.90";
        return f;
    });
    AddMessage(2, "<itemname> / <total> / <TotalNet> / <paid>", QVariant(), QVariant(), "0");
    events.FireDisplayEvent("OnAddItemToOrder", {{"<itemname>", "Soap"}, {"orderid", "31"}});
    // Outside the payment window <paid> is empty and drops out, and the orderid value 31 from the
    // event is passed to the callback.
    EXPECT_EQ(Pole().bytes, QByteArray("\x0cSoap / $7.50 / $6.90 / "));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(orderRead, 31);

    // A message that shows no total reads none.
    C().Execute("delete from PoleMsg", {});
    AddMessage(2, "<itemname>", QVariant(), QVariant(), "0");
    events.FireDisplayEvent("OnAddItemToOrder", {{"<itemname>", "Soap"}});
    EXPECT_EQ(reads, 1);

    TDisplayFigures paying;
    paying.paid = "$10.00";
    paying.totalPaid = "$10.00";
    // Figures set during payment are shown by the close event's text, together with the order's
    // total.
    events.SetFigures(paying);
    Pole().Clear();
    events.FireDisplayEvent("OnClosePaymentWindow", {});
    EXPECT_EQ(Pole().bytes, QByteArray("\x0c$7.50 $10.00 "));
    // Closed: the next order's events no longer show that payment.
    C().Execute("delete from PoleMsg", {});
    AddMessage(2, "[<paid>]", QVariant(), QVariant(), "0");
    Pole().Clear();
    events.FireDisplayEvent("OnAddItemToOrder", {});
    // After the close, <paid> is empty again for the next order's events.
    EXPECT_EQ(Pole().bytes, QByteArray("\x0c[]"));

    Pole().Clear();
    events.FireDisplayEvent("OnPrintBill", {{"<total>", "$9.99"}});
    // A bill's own <total> value is shown instead of the order figures.
    EXPECT_EQ(Pole().bytes, QByteArray("\x0c$9.99"));
}

TEST_F(DisplayEventsDb, BuiltInTextsAndSwitchedOffEvents) {
    events.FireDisplayEvent("OnNewOrder", {});
    EXPECT_EQ(Pole().bytes, QByteArray("\x0cWelcome"));
    Pole().Clear();
    AddMessage(1, "Hello", QVariant(), QVariant(), "0");
    C().Execute("update PoleEvent set useevent='0' where code='OnNewOrder'", {});
    // With the event switched off nothing is sent, not even Open, even though a message is stored
    // for it.
    events.FireDisplayEvent("OnNewOrder", {});
    EXPECT_TRUE(Pole().calls.isEmpty());
    TDisplayFigures f;
    f.paid = "$20.00";
    f.change = "$4.02";
    f.amountDue = "$0.00";
    events.SetFigures(f);
    // OnAddPayment has no stored message, so its built-in text shows the paid, change and
    // amount-due figures set just before.
    events.FireDisplayEvent("OnAddPayment", {});
    EXPECT_EQ(Pole().bytes, QByteArray("\x0c$20.00 $4.02 $0.00"));
}

TEST_F(DisplayEventsDb, PoleSettingsStoreMessagesAsEdited) {
    TPoleSettings settings(C());
    const QList<TPoleEventRow> events = settings.Events();
    // The test database holds six events, with OnNewOrder first in key order.
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events[0].code, "OnNewOrder");
    settings.SetUseEvent(events[0].id, false);
    EXPECT_FALSE(settings.Events()[0].use);
    TPoleMsgRow m;
    m.text = "Hello <greeting>";
    m.row = 2;
    m.blink = true;
    // The message is added without a column; the update then sets the column and clears blink, and
    // the read-back must show the updated values.
    m.id = settings.AddMessage(events[0].id, m);
    m.column = 3;
    m.blink = false;
    settings.UpdateMessage(m);
    const QList<TPoleMsgRow> stored = settings.Messages(events[0].id);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].text, "Hello <greeting>");
    EXPECT_EQ(stored[0].row, 2);
    EXPECT_EQ(stored[0].column, 3);
    EXPECT_FALSE(stored[0].blink);
    settings.DeleteMessage(m.id);
    EXPECT_TRUE(settings.Messages(events[0].id).isEmpty());
}
