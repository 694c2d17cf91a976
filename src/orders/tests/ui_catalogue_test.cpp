/*
 * Drives the order-type, item and category table screens through their widgets on a fresh plain
 * database, clicking and typing as a user would. Each prompt a screen raises is answered from
 * answers queued on TScriptedPrompts before the click, and the messages and questions shown are
 * read back from it. Results are checked on the widgets and by querying the database directly, so
 * a screen that looks right but stores nothing still fails.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "orders/ui/catalogue_screens.h"
#include "settings/settings_store.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

TEST(CatalogueScreens, OrderTypeIsAddedEditedAndDeletedAfterTheQuestion) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    SettingsStore settings;
    TScriptedPrompts prompts;
    auto screen = MakeOrderTypesScreen(db.Connection(), settings, prompts);
    screen->show();
    // The row count before adding is kept so that the delete checks hold whatever order types the
    // plain store already has.
    const int before = screen->Editor().RowCount();

    QTest::mouseClick(screen->btnNew, Qt::LeftButton);
    auto* name = qobject_cast<QLineEdit*>(screen->FieldControl(QStringLiteral("name")));
    ASSERT_TRUE(name && name->isEnabled());
    QTest::keyClicks(name, QStringLiteral("Take away"));
    auto* tax2 = qobject_cast<QCheckBox*>(screen->FieldControl(QStringLiteral("calctax2")));
    EXPECT_TRUE(tax2->isChecked());  // new order types bear every tax
    tax2->setChecked(false);
    QTest::mouseClick(screen->btnSave, Qt::LeftButton);
    // Any message here means Save was refused; joining them with '|' puts their text into the
    // failure output.
    ASSERT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join(u'|').toStdString();
    // The name field turning disabled shows that the screen left editing after a successful save.
    EXPECT_FALSE(name->isEnabled());

    TQuery q(db.Connection(),
             QStringLiteral("select calctax, calctax2 from OrderType where name='Take away'"));
    q.Open();
    ASSERT_FALSE(q.Eof());
    // Flags come back as the strings "1" and "0": calctax kept its checked default, and calctax2
    // stored the box unchecked.
    EXPECT_EQ(q.Field(0).AsString(), QStringLiteral("1"));
    EXPECT_EQ(q.Field(1).AsString(), QStringLiteral("0"));

    // Answering No first checks that Delete asks and then keeps the row, so the count stays at
    // before + 1.
    prompts.Answer(TModalResult::No);
    QTest::mouseClick(screen->btnDelete, Qt::LeftButton);
    EXPECT_TRUE(prompts.WasAsked(QStringLiteral("Are you sure you want to delete Take away?")));
    EXPECT_EQ(screen->Editor().RowCount(), before + 1);
    prompts.Answer(TModalResult::Yes);
    QTest::mouseClick(screen->btnDelete, Qt::LeftButton);
    EXPECT_EQ(screen->Editor().RowCount(), before);
}

// The lists of a screen offer what exists now: a category added on another screen once the
// items screen shows again, and one saved on the categories screen in its own parent list.
TEST(CatalogueScreens, ChoiceListsOfferWhatExistsNow) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    SettingsStore settings;
    TScriptedPrompts prompts;
    // qobject_cast yields null when the control is missing or is not a combo box, so such a column
    // counts as not offering the text instead of crashing.
    const auto offers = [](TfrmTableScreen& s, const char* column, const QString& text) {
        auto* list = qobject_cast<QComboBox*>(s.FieldControl(QString::fromLatin1(column)));
        return list && list->findText(text) >= 0;
    };

    auto items = MakeItemsScreen(db.Connection(), settings, prompts, {}, {}, {}, QSize(64, 64));
    items->show();
    EXPECT_FALSE(offers(*items, "itemcatid", QStringLiteral("Garden")));
    items->hide();
    // The row is inserted behind the screen's back, so only a reload when the screen shows again
    // can bring it into the list.
    db.Connection().Execute("insert into ItemCat (name) values ('Garden')");
    items->show();
    EXPECT_TRUE(offers(*items, "itemcatid", QStringLiteral("Garden")));

    auto cats = MakeCategoriesScreen(db.Connection(), settings, prompts, QSize(64, 64));
    cats->show();
    QTest::mouseClick(cats->btnNew, Qt::LeftButton);
    auto* name = qobject_cast<QLineEdit*>(cats->FieldControl(QStringLiteral("name")));
    ASSERT_TRUE(name);
    QTest::keyClicks(name, QStringLiteral("Seeds"));
    QTest::mouseClick(cats->btnSave, Qt::LeftButton);
    ASSERT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join(u'|').toStdString();
    // No hide and show here: the category just saved must reach its own parent list straight after
    // Save.
    EXPECT_TRUE(offers(*cats, "parenticid", QStringLiteral("Seeds")));
}

// A price typed with a comma where the point is the decimal separator is refused at Save with a
// message; nothing is stored as 0 or left empty.
TEST(CatalogueScreens, ANumberThatDoesNotConvertIsRefused) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    SettingsStore settings;
    TScriptedPrompts prompts;
    auto items = MakeItemsScreen(db.Connection(), settings, prompts, {}, {}, {}, QSize(64, 64));
    items->show();
    QTest::mouseClick(items->btnNew, Qt::LeftButton);
    QTest::keyClicks(qobject_cast<QLineEdit*>(items->FieldControl(QStringLiteral("name"))),
                     QStringLiteral("Rake"));
    auto* price = qobject_cast<QLineEdit*>(items->FieldControl(QStringLiteral("price")));
    ASSERT_TRUE(price);
    QTest::keyClicks(price, QStringLiteral("1,50"));
    QTest::mouseClick(items->btnSave, Qt::LeftButton);
    // Exactly one message, and it quotes the refused text "1,50".
    ASSERT_EQ(prompts.Messages().size(), 1);
    EXPECT_TRUE(prompts.Messages().first().contains(QStringLiteral("1,50")))
        << prompts.Messages().first().toStdString();
    // The update changes nothing and touches only rows named Rake, so zero affected rows means the
    // refused save stored no row at all.
    EXPECT_EQ(db.Connection().Execute("update Item set price=price where name='Rake'"), 0);

    // Corrected, it is stored as typed.
    price->clear();
    QTest::keyClicks(price, QStringLiteral("1.50"));
    QTest::mouseClick(items->btnSave, Qt::LeftButton);
    // The count staying at 1 means the second save raised no new message.
    EXPECT_EQ(prompts.Messages().size(), 1);
    TQuery q(db.Connection(), QStringLiteral("select price from Item where name='Rake'"));
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_DOUBLE_EQ(q.Field(0).AsFloat(), 1.5);
}
