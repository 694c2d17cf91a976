/*
 * Drives the gift card screen through its widgets against a temporary demo database, and checks
 * both what the screen shows and the GiftCard rows it writes. The fixture builds each screen from
 * the same settings, scripted prompts and fake clock. Its helpers type into field controls, run a
 * search from the search box and read a single value by SQL. A test calls Open before touching any
 * widget, and Type accepts only an enabled line edit.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "payments/gift_cards.h"
#include "payments/ui/gift_cards_window.h"
#include "settings/settings_store.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

namespace {

class GiftCardsWindow : public ::testing::Test {
protected:
    // Every GiftCard row is deleted before each test, so the row counts below come only from the
    // cards that test creates or inserts.
    void SetUp() override { C().Execute("delete from GiftCard"); }
    TFbConnection& C() { return db_.Connection(); }
    QVariant Scalar(const QString& sql) {
        TQuery q(C(), sql);
        q.Open();
        return q.Eof() ? QVariant() : q.Field(0).Value();
    }
    std::unique_ptr<TfrmTableScreen> Open(TGiftCardsWindowOptions options = {}) {
        auto screen = MakeGiftCardsScreen(C(), settings_, prompts_, clock_, std::move(options));
        // The screen is shown because Qt reports isVisible as false for any widget whose window is
        // hidden, and the visibility checks depend on it.
        screen->show();
        return screen;
    }
    static QPushButton* Button(QWidget* w, const char* name) {
        return w->findChild<QPushButton*>(QLatin1String(name));
    }
    void Type(TfrmTableScreen& s, const char* column, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(s.FieldControl(QLatin1String(column)));
        // A failed ASSERT here returns only from Type, not from the calling test, which then goes
        // on.
        ASSERT_TRUE(edit && edit->isEnabled()) << column;
        // Clearing first makes the typed text replace the field's contents instead of adding to
        // them.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void Find(TfrmTableScreen& s, const QString& text) {
        auto* search = s.findChild<QComboBox*>("cbxSearch");
        search->setEditText(text);
        QTest::mouseClick(Button(&s, "btnFind"), Qt::LeftButton);
    }

    TTempDatabase db_{TTempDatabase::Store::Demo};
    SettingsStore settings_;
    TScriptedPrompts prompts_;
    TFakeClock clock_;
};

TEST_F(GiftCardsWindow, NewCardIsSavedWithItsAmountAsBalanceFoundByCodeAndDeleted) {
    auto s = Open();
    QTest::mouseClick(s->btnNew, Qt::LeftButton);
    Type(*s, "code", "abc");
    Type(*s, "amount", "50");
    QTest::mouseClick(s->btnSave, Qt::LeftButton);
    ASSERT_TRUE(prompts_.Messages().isEmpty()) << prompts_.Messages().join('|').toStdString();
    EXPECT_EQ(Scalar("select balance from GiftCard where code='abc'").toDouble(), 50);
    // The creation date is taken from the fake clock, which is why an exact comparison holds.
    EXPECT_EQ(Scalar("select cdate from GiftCard where code='abc'").toDateTime(), clock_.Now());

    QTest::mouseClick(s->btnNew, Qt::LeftButton);
    Type(*s, "code", "abcd");
    Type(*s, "amount", "10");
    QTest::mouseClick(s->btnSave, Qt::LeftButton);
    EXPECT_EQ(s->Editor().RowCount(), 2);

    // With "abc" and "abcd" saved, searching "ABC" leaves one row. The match ignores case but
    // takes the whole code, not a prefix, and the term is kept in the search history.
    Find(*s, "ABC");
    ASSERT_EQ(s->Editor().RowCount(), 1);
    EXPECT_EQ(s->Editor().Value(0, "code").toString(), "abc");
    EXPECT_EQ(s->findChild<QComboBox*>("cbxSearch")->findText("ABC"), 0);  // in the history

    // Answering No keeps both cards. The same question answered Yes then removes only "abc".
    prompts_.Answer(TModalResult::No);
    QTest::mouseClick(s->btnDelete, Qt::LeftButton);
    EXPECT_TRUE(prompts_.WasAsked("Are you sure you want to delete this gift card?"));
    EXPECT_EQ(Scalar("select count(*) from GiftCard").toInt(), 2);
    prompts_.Answer(TModalResult::Yes);
    QTest::mouseClick(s->btnDelete, Qt::LeftButton);
    EXPECT_EQ(Scalar("select count(*) from GiftCard where code='abc'").toInt(), 0);

    // An empty search lists every remaining card, which is one after the delete.
    Find(*s, "");
    EXPECT_EQ(s->Editor().RowCount(), 1);
    EXPECT_FALSE(Button(s.get(), "btnChooseForOrder")->isVisible());  // administration only
}

TEST_F(GiftCardsWindow, WithoutTheRightNewAndDeleteAreHidden) {
    // Without canCreate, New and Delete are hidden, but Edit stays available for existing cards.
    TGiftCardsWindowOptions o;
    o.canCreate = false;
    auto s = Open(o);
    EXPECT_FALSE(s->btnNew->isVisible());
    EXPECT_FALSE(s->btnDelete->isVisible());
    EXPECT_TRUE(s->btnEdit->isVisible());
}

TEST_F(GiftCardsWindow, ChooseForOrderLinksAnUnsoldCardToTheLine) {
    // This card has a sale date and an order item set, so the screen treats it as sold.
    C().Execute(
        "insert into GiftCard (code, amount, balance, cdate, sdate, soitemid) values "
        "('SOLD', 20, 20, current_timestamp, current_timestamp, 3)");
    int chosen = 0;
    TGiftCardsWindowOptions o;
    // Mode 1, together with an order item and a callback, is what lets btnChooseForOrder appear.
    // Under the default options it stays hidden.
    o.mode = 1;
    o.soItemId = 42;
    o.onChosen = [&](int id) { chosen = id; };
    auto s = Open(o);
    auto* choose = Button(s.get(), "btnChooseForOrder");
    ASSERT_EQ(s->Editor().RowCount(), 1);
    EXPECT_FALSE(choose->isVisible());  // the only card is sold

    // A sold card's amount stays as it is while it is edited.
    QTest::mouseClick(s->btnEdit, Qt::LeftButton);
    EXPECT_FALSE(s->FieldControl("amount")->isEnabled());
    QTest::mouseClick(s->btnSave, Qt::LeftButton);

    QTest::mouseClick(s->btnNew, Qt::LeftButton);
    Type(*s, "code", "FRESH");
    Type(*s, "amount", "25");
    EXPECT_TRUE(s->FieldControl("amount")->isEnabled());
    QTest::mouseClick(s->btnSave, Qt::LeftButton);
    ASSERT_TRUE(choose->isVisible());
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_TRUE(prompts_.Messages().isEmpty()) << prompts_.Messages().join('|').toStdString();

    // Taken for the line, sold only when its order is paid.
    ASSERT_NE(chosen, 0);
    // The callback's id is read back by id, because lookup by code does not return a card once it
    // is tied to a line.
    const auto card = GiftCardById(C(), chosen);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->code, "FRESH");
    EXPECT_EQ(card->soItemId, 42);
    EXPECT_FALSE(card->Sold());
    EXPECT_FALSE(FindGiftCardByCode(C(), "FRESH"));
    EXPECT_DOUBLE_EQ(card->balance, 25);
    EXPECT_FALSE(choose->isVisible());
}

}  // namespace
