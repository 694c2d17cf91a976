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
    EXPECT_EQ(FillDisplayText("<ITEMNAME> for <Total>", values), "<total> soap for 9.99");
    // An empty value removes only the spelling given.
    EXPECT_EQ(FillDisplayText("[<paid>][<PAID>]", values), "[][<PAID>]");
}

namespace {

struct DisplayEventsDb : TSuiteDatabase<TTempDatabase::Store::Plain> {
    TFakeClock clock;
    TDeviceService service;
    TPOSLineDisplay pole{service};
    TDisplayEvents events{C(), clock, pole};
    QStringList flagged;

    void SetUp() override {
        C().Execute("delete from PoleMsg", {});
        C().Execute("update PoleEvent set useevent='1'", {});
        TDisplayEventOptions o;
        o.usePole = true;
        o.poleOnFlagged = true;
        o.ldn = "Pole";
        events.SetOptions(o);
        events.SetFlaggedPanel([this](const QString& t) { flagged << t; });
    }
    void AddMessage(int eventId, const QString& text, const QVariant& row, const QVariant& column,
                    const char* blink) {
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
    clock.Set(QDateTime(QDate(2024, 5, 6), QTime(12, 0)));
    AddMessage(2, "<greeting>", 1, 1, "1");
    AddMessage(2, "<itemprice> <itemname>", 1, QVariant(), "0");  // row without column: not placed
    events.FireDisplayEvent("OnAddItemToOrder", {{"<itemname>", "Soap"}, {"<itemprice>", "$3.98"}});
    EXPECT_EQ(Pole().calls,
              (QStringList{"Open", "ClaimDevice", "Enable", "ClearText", "DisplayTextAt 1 1 1",
                           "DisplayText 0", "Disable", "ReleaseDevice"}));
    EXPECT_EQ(Pole().bytes, QByteArray("\x0c\x1f\x24\x01\x01"
                                       "Good afternoon!"
                                       "$3.98 Soap"));
    EXPECT_EQ(flagged, (QStringList{"Good afternoon!", "$3.98 Soap"}));
}

TEST_F(DisplayEventsDb, BuiltInTextsAndSwitchedOffEvents) {
    events.FireDisplayEvent("OnNewOrder", {});
    EXPECT_EQ(Pole().bytes, QByteArray("\x0cWelcome"));
    Pole().Clear();
    AddMessage(1, "Hello", QVariant(), QVariant(), "0");
    C().Execute("update PoleEvent set useevent='0' where code='OnNewOrder'", {});
    events.FireDisplayEvent("OnNewOrder", {});
    EXPECT_TRUE(Pole().calls.isEmpty());
    TDisplayFigures f;
    f.paid = "$20.00";
    f.change = "$4.02";
    f.amountDue = "$0.00";
    events.SetFigures(f);
    events.FireDisplayEvent("OnAddPayment", {});
    EXPECT_EQ(Pole().bytes, QByteArray("\x0c$20.00 $4.02 $0.00"));
}

TEST_F(DisplayEventsDb, PoleSettingsStoreMessagesAsEdited) {
    TPoleSettings settings(C());
    const QList<TPoleEventRow> events = settings.Events();
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events[0].code, "OnNewOrder");
    settings.SetUseEvent(events[0].id, false);
    EXPECT_FALSE(settings.Events()[0].use);
    TPoleMsgRow m;
    m.text = "Hello <greeting>";
    m.row = 2;
    m.blink = true;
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
