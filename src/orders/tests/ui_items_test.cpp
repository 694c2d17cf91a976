/*
 * Drives the items window and the modifiers window on a demo database through their buttons,
 * fields and grids. The helpers insert the rows a test needs with SQL, count rows for the checks,
 * and select grid rows by key. Prompts are answered from TScriptedPrompts in the order the answers
 * were queued before each click, so that order must match the order in which the window asks.
 * PendingAnswers() being 0 at the end confirms that no queued answer was left over. The
 * ItemsWindow fixture opens TfrmItems over a stock ledger built on a fake clock.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "inventory/inv_change.h"
#include "orders/items_admin.h"
#include "orders/ui/items_window.h"
#include "orders/ui/modifiers_window.h"
#include "orders/ui/price_schedules_panel.h"
#include "settings/settings_store.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"
#include "widgets/grid.h"
#include "widgets/table_screen.h"

namespace {
// A sale item at 3; a stock item (bought and returned to stock too) unless stock is false.
int NewItem(TFbConnection& co, const QString& name, bool stock = true) {
    // The one stock flag is bound to isstockitem, ispurchaseitem and returntostock alike; the
    // price is always 3 and issaleitem always '1'.
    TQuery q(co, QStringLiteral(
                     "insert into Item (name, price, isstockitem, ispurchaseitem, serialized, "
                     "issaleitem, returntostock, hascomps, hasexpdate, usepricesched) values "
                     "(:name, 3, :stock, :stock, '0', '1', :stock, '0', '0', '0') returning "
                     "itemid"));
    q.Param(QStringLiteral("name"), name)
        .Param(QStringLiteral("stock"), stock ? QStringLiteral("1") : QStringLiteral("0"));
    q.ExecSQL();
    // After ExecSQL, the returning clause gives the new itemid as field 0.
    return q.Field(0).AsInteger();
}

int Count(TFbConnection& co, const QString& sql) {
    TQuery q(co, sql);
    q.Open();
    // A count(*) query always yields one row, so field 0 is read without checking Eof.
    return q.Field(0).AsInteger();
}

void SelectRowWithKey(TfrmTableScreen* screen, const QString& keyColumn, int key) {
    TTableEditor& e = screen->Editor();
    // The editor row index found by key is used as the grid row, so the helper relies on the grid
    // and the editor listing rows in the same order.
    for (int r = 0; r < e.RowCount(); ++r)
        if (e.Value(r, keyColumn).toInt() == key) {
            screen->grdRows->selectRow(r);
            return;
        }
    // FAIL() returns only from this helper; the test is marked failed, but the caller keeps
    // running.
    FAIL() << "row not listed";
}

// New on a table screen with the name typed in (not saved yet).
void NewNamedRow(TfrmTableScreen* screen, const QString& name) {
    QTest::mouseClick(screen->btnNew, Qt::LeftButton);
    QTest::keyClicks(qobject_cast<QLineEdit*>(screen->FieldControl(QStringLiteral("name"))), name);
}

// The items window on a demo store, opened as the administration program opens it.
class ItemsWindow : public ::testing::Test {
protected:
    std::unique_ptr<TfrmItems> OpenWindow() {
        // TTaxSwitches turns on only the first of its four switches.
        auto window = std::make_unique<TfrmItems>(co, settings, prompts, ledger,
                                                  TTaxSwitches{true, false, false, false},
                                                  QStringList{}, QString(), QSize(64, 64));
        // A fixed size gives every test the same layout.
        window->resize(1400, 900);
        window->show();
        return window;
    }

    // Members initialize in declaration order: co refers into db, and ledger is built from co and
    // clock, so db must come first and ledger after both.
    TTempDatabase db{TTempDatabase::Store::Demo};
    TFbConnection& co = db.Connection();
    SettingsStore settings;
    TScriptedPrompts prompts;
    TFakeClock clock;
    TInvChange ledger{co, clock};
};
}  // namespace

TEST_F(ItemsWindow, StockActionsIngredientsAndDeletion) {
    const int burger = NewItem(co, QStringLiteral("Burger"));
    const int bun = NewItem(co, QStringLiteral("Bun"));
    const auto opened = OpenWindow();
    TfrmItems& window = *opened;
    SelectRowWithKey(window.Screen(), QStringLiteral("itemid"), burger);
    // Selecting the grid row alone must move the window's current item, which the stock actions
    // below work on.
    ASSERT_EQ(window.CurrentItemId(), burger);
    // The sale fields above show the same item as the tabs.
    EXPECT_EQ(
        qobject_cast<QLineEdit*>(window.Screen()->FieldControl(QStringLiteral("name")))->text(),
        QStringLiteral("Burger"));

    // Add to Stock 5 at 2.00.
    prompts.AnswerNumber(5);
    // The second number, the unit cost, is taken after the quantity queued just above.
    prompts.AnswerNumber(2.0);
    QTest::mouseClick(window.btnAddToStock, Qt::LeftButton);
    // The on-hand quantity is shown with three decimals, so 5 shows as "5.000".
    EXPECT_EQ(window.lblOnHandQty->text(), QStringLiteral("5.000"));
    EXPECT_TRUE(window.lblAverageOnHandCost->text().contains(QStringLiteral("2.00")))
        << window.lblAverageOnHandCost->text().toStdString();

    // Removing 6 is refused with the message; removing 4 goes through.
    prompts.AnswerNumber(6);
    // 6 exceeds the 5 on hand. Both numbers are taken before the refusal; otherwise the leftover 0
    // would be read as the next quantity, and removing 4 would not leave 1.
    prompts.AnswerNumber(0);
    QTest::mouseClick(window.btnRemoveFromStock, Qt::LeftButton);
    EXPECT_TRUE(prompts.WasAsked(QStringLiteral("Cannot remove from stock this quantity")));
    EXPECT_EQ(window.lblOnHandQty->text(), QStringLiteral("5.000"));
    prompts.AnswerNumber(4);
    prompts.AnswerNumber(0);
    QTest::mouseClick(window.btnRemoveFromStock, Qt::LeftButton);
    // 5 on hand minus 4 leaves "1.000".
    EXPECT_EQ(window.lblOnHandQty->text(), QStringLiteral("1.000"));

    // A component sets hascomps and locks the three flags.
    int bunIndex = -1;
    // The candidates are read from ComponentCandidates so that the answered index is Bun's
    // position there; the window's choice prompt must offer the same list in the same order.
    const QList<TItemChoice> candidates = ComponentCandidates(co, burger);
    for (int i = 0; i < candidates.size(); ++i)
        if (candidates[i].itemId == bun) bunIndex = i;
    ASSERT_GE(bunIndex, 0);
    prompts.AnswerChoice(bunIndex);
    QTest::mouseClick(window.btnAddComp, Qt::LeftButton);
    ASSERT_EQ(window.grdComps->rowCount(), 1);
    EXPECT_EQ(window.grdComps->item(0, 0)->text(), QStringLiteral("Bun"));
    // Adding a component clears and disables the stock, purchase and serialized flags.
    for (const char* column : {"isstockitem", "ispurchaseitem", "serialized"}) {
        QCheckBox* box = window.chkFlags.value(QString::fromLatin1(column));
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isEnabled()) << column;
        EXPECT_FALSE(box->isChecked()) << column;
    }
    // The expiry-date flag is not among the locked ones.
    EXPECT_TRUE(window.chkFlags.value(QStringLiteral("hasexpdate"))->isEnabled());
    EXPECT_FALSE(window.btnAddToStock->isEnabled());  // no longer a stock item

    // The ingredient is deleted after its question (689); the flags are free again.
    window.grdComps->selectRow(0);
    prompts.Answer(TModalResult::Yes);
    QTest::mouseClick(window.btnDeleteComp, Qt::LeftButton);
    // The ingredient goes only after Yes is answered to this question.
    EXPECT_TRUE(prompts.WasAsked(QStringLiteral("Are you sure you want to delete Bun?")));
    EXPECT_EQ(window.grdComps->rowCount(), 0);
    // With no component left, the stock flag can be set again.
    EXPECT_TRUE(window.chkFlags.value(QStringLiteral("isstockitem"))->isEnabled());

    // Deleting the item asks first and takes its ledger rows along.
    prompts.Answer(TModalResult::No);
    // With No answered, the Burger row stays in Item.
    QTest::mouseClick(window.Screen()->btnDelete, Qt::LeftButton);
    EXPECT_TRUE(prompts.WasAsked(QStringLiteral("Delete item \"Burger\"?")));
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from Item where name='Burger'")), 1);
    prompts.Answer(TModalResult::Yes);
    QTest::mouseClick(window.Screen()->btnDelete, Qt::LeftButton);
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from Item where name='Burger'")), 0);
    // The InvChange rows written by the stock actions above go with the item.
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from InvChange where itemid=") +
                            QString::number(burger)),
              0);
    // Every queued answer, including both 0 costs, was consumed.
    EXPECT_EQ(prompts.PendingAnswers(), 0);
}

TEST(ModifiersWindow, CategoryModifierAndScheduleAreAddedAndDeleted) {
    TTempDatabase db(TTempDatabase::Store::Demo);
    TFbConnection& co = db.Connection();
    SettingsStore settings;
    TScriptedPrompts prompts;
    TfrmModifiers window(co, settings, prompts);
    window.resize(1200, 700);
    window.show();

    // Saving the category makes it current; only then is New enabled on the modifiers.
    NewNamedRow(window.scrModCats, QStringLiteral("Sauces"));
    QTest::mouseClick(window.scrModCats->btnSave, Qt::LeftButton);
    const int modcat = window.CurrentModCatId();
    ASSERT_GT(modcat, 0);
    ASSERT_TRUE(window.scrModifiers->btnNew->isEnabled());

    NewNamedRow(window.scrModifiers, QStringLiteral("Ketchup"));
    QTest::mouseClick(window.scrModifiers->btnSave, Qt::LeftButton);
    ASSERT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join(u'|').toStdString();
    const int modifier = window.CurrentModifierId();
    ASSERT_GT(modifier, 0);
    // The modifier is stored with price 0 under the current category.
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from Modifier where name='Ketchup' and "
                                       "price=0 and modcatid=") +
                            QString::number(modcat)),
              1);

    // Another category shows its own (no) modifiers; back on the first, its modifier returns.
    NewNamedRow(window.scrModCats, QStringLiteral("Toppings"));
    QTest::mouseClick(window.scrModCats->btnSave, Qt::LeftButton);
    EXPECT_NE(window.CurrentModCatId(), modcat);
    // The new category lists no modifiers, so the modifier grid follows the category selection.
    EXPECT_EQ(window.scrModifiers->Editor().RowCount(), 0);
    SelectRowWithKey(window.scrModCats, QStringLiteral("modcatid"), modcat);
    ASSERT_EQ(window.CurrentModCatId(), modcat);
    // Reselecting the first category also brings its modifier back as current.
    ASSERT_EQ(window.CurrentModifierId(), modifier);
    EXPECT_EQ(
        qobject_cast<QLineEdit*>(window.scrModifiers->FieldControl(QStringLiteral("name")))->text(),
        QStringLiteral("Ketchup"));

    TfrmPriceSchedules* schedules = window.pnlSchedules;
    QTest::mouseClick(schedules->btnAdd, Qt::LeftButton);
    schedules->edtFromTime->setText(QStringLiteral("17:00"));
    schedules->edtToTime->setText(QStringLiteral("19:00"));
    schedules->edtPrice->setText(QStringLiteral("0.50"));
    QTest::mouseClick(schedules->btnSave, Qt::LeftButton);
    ASSERT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join(u'|').toStdString();
    ASSERT_EQ(schedules->grdSchedules->rowCount(), 1);
    // No day was chosen, and the first column reads "All Days".
    EXPECT_EQ(schedules->grdSchedules->item(0, 0)->text(), QStringLiteral("All Days"));
    // The "0.50" typed is stored as 0.5 against the current modifier.
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from ModPriceSched where price=0.5 and "
                                       "modifierid=") +
                            QString::number(modifier)),
              1);
    QTest::mouseClick(schedules->btnAdd, Qt::LeftButton);
    // Save with nothing typed still adds a second schedule; Delete then removes one of the two.
    QTest::mouseClick(schedules->btnSave, Qt::LeftButton);
    ASSERT_EQ(schedules->grdSchedules->rowCount(), 2);
    QTest::mouseClick(schedules->btnDelete, Qt::LeftButton);
    EXPECT_EQ(schedules->grdSchedules->rowCount(), 1);

    // Modifiers and categories go without a question.
    QTest::mouseClick(window.scrModifiers->btnDelete, Qt::LeftButton);
    QTest::mouseClick(window.scrModCats->btnDelete, Qt::LeftButton);
    // Neither delete asked anything, unlike the item and order-type deletes.
    EXPECT_TRUE(prompts.Questions().isEmpty());
    // With the modifier gone, the schedule panel has no owner, shown as id 0.
    EXPECT_EQ(window.pnlSchedules->Schedules().OwnerId(), 0);
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from Modifier where name='Ketchup'")), 0);
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from ModPriceSched where modifierid=") +
                            QString::number(modifier)),
              0);  // its schedules went with it
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from ModCat where name='Sauces'")), 0);
}

TEST_F(ItemsWindow, NewItemsTabsWorkOnceItIsSaved) {
    const auto opened = OpenWindow();
    TfrmItems& window = *opened;

    QTest::mouseClick(window.Screen()->btnNew, Qt::LeftButton);
    EXPECT_FALSE(window.tabItem->isEnabled());  // nothing to hang stock on before it is stored
    QTest::keyClicks(
        qobject_cast<QLineEdit*>(window.Screen()->FieldControl(QStringLiteral("name"))),
        QStringLiteral("Fresh Bagel"));
    // Saving with only a name typed must pass without a message.
    QTest::mouseClick(window.Screen()->btnSave, Qt::LeftButton);
    ASSERT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join(u'|').toStdString();
    const int itemId = window.CurrentItemId();
    ASSERT_GT(itemId, 0);
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from Item where name='Fresh Bagel' and "
                                       "itemid=") +
                            QString::number(itemId)),
              1);
    ASSERT_TRUE(window.tabItem->isEnabled());

    QCheckBox* stock = window.chkFlags.value(QStringLiteral("isstockitem"));
    ASSERT_TRUE(stock->isEnabled());
    // Checking the stock flag enables Add to Stock without another save.
    stock->setChecked(true);
    ASSERT_TRUE(window.btnAddToStock->isEnabled());
    prompts.AnswerNumber(3);
    prompts.AnswerNumber(1.0);
    QTest::mouseClick(window.btnAddToStock, Qt::LeftButton);
    // 3 added at 1.00 shows "3.000" on hand.
    EXPECT_EQ(window.lblOnHandQty->text(), QStringLiteral("3.000"));
    // The sales location list has one entry per SalesLoc row.
    EXPECT_EQ(window.lstSalesLocs->count(),
              Count(co, QStringLiteral("select count(*) from SalesLoc")));
    // The schedule panel now belongs to the newly stored item.
    EXPECT_EQ(window.pnlSchedules->Schedules().OwnerId(), itemId);
}

TEST(ModifiersWindow, ConsumedItemComesFromTheStockItemSearchAndQtyUsesTheFormat) {
    TTempDatabase db(TTempDatabase::Store::Demo);
    TFbConnection& co = db.Connection();
    const int bottle = NewItem(co, QStringLiteral("Zesty relish jar"));
    NewItem(co, QStringLiteral("Zesty relish (sachet)"), false);  // sorts first, no stock item
    SettingsStore settings;
    TScriptedPrompts prompts;
    QString qtyFormat = QStringLiteral("0.000");
    // The format function captures qtyFormat by reference, so changing the string later changes
    // what the window shows.
    TfrmModifiers window(co, settings, prompts, [&qtyFormat] { return qtyFormat; });
    window.resize(1200, 700);
    window.show();
    NewNamedRow(window.scrModCats, QStringLiteral("Sauces"));
    QTest::mouseClick(window.scrModCats->btnSave, Qt::LeftButton);
    EXPECT_FALSE(window.btnChooseStockItem->isEnabled());  // only while a row is edited

    NewNamedRow(window.scrModifiers, QStringLiteral("Ketchup"));
    auto* qty = qobject_cast<QLineEdit*>(window.scrModifiers->FieldControl(QStringLiteral("qty")));
    QTest::keyClicks(qty, QStringLiteral("1.5"));
    ASSERT_TRUE(window.btnChooseStockItem->isEnabled());
    // The search text is typed in capitals. Choice 0 still yields the jar although the sachet
    // sorts first, so the sachet, which is no stock item, is not offered.
    prompts.AnswerText(QStringLiteral("ZESTY RELISH"));
    prompts.AnswerChoice(0);
    QTest::mouseClick(window.btnChooseStockItem, Qt::LeftButton);
    auto* item =
        qobject_cast<QComboBox*>(window.scrModifiers->FieldControl(QStringLiteral("itemid")));
    EXPECT_EQ(item->currentText(), QStringLiteral("Zesty relish jar"));
    QTest::mouseClick(window.scrModifiers->btnSave, Qt::LeftButton);
    ASSERT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join(u'|').toStdString();
    // The qty 1.5 and the jar's itemid are both stored with the modifier.
    EXPECT_EQ(Count(co, QStringLiteral("select count(*) from Modifier where name='Ketchup' and "
                                       "qty=1.5 and itemid=") +
                            QString::number(bottle)),
              1);
    // After saving, 1.5 is shown in the format "0.000" as "1.500".
    EXPECT_EQ(qty->text(), QStringLiteral("1.500"));

    // Another format shows at the next look at the row.
    qtyFormat = QStringLiteral("0.0");
    // Hiding and showing makes the row be read again, now with "0.0", so 1.5 shows as "1.5".
    window.hide();
    window.show();
    EXPECT_EQ(qty->text(), QStringLiteral("1.5"));
    EXPECT_EQ(item->currentText(), QStringLiteral("Zesty relish jar"));
    // Both the search text and the choice were consumed.
    EXPECT_EQ(prompts.PendingAnswers(), 0);
}
