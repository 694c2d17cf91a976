// How the order window looks at the screen sizes of the counter, in every theme: the command
// buttons readable and reachable, the grand total the most prominent figure. With
// TILLORA_SHOTS_DIR set each state is also written there as a PNG to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "orders/order_adapters.h"
#include "orders/order_entry.h"
#include "orders/ui/order_window.h"
#include "support/fake_clock.h"
#include "support/layout_checks.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

namespace {

class OrderWindowLooks : public ::testing::TestWithParam<TLooksCase> {
protected:
    OrderWindowLooks() : db_(TTempDatabase::Store::Demo) {
        qApp->setStyleSheet(ThemeStyleSheet(GetParam().theme));
        // Every command a worker can be given, so that the most crowded state is laid out.
        rights_ = {true, true, true, true, true, true, true, true};
        taxes_.CalcTax = true;
        taxes_.TaxRate = 8;
        totalsSettings_.Taxes = taxes_;
        session_.workerId = 1;
        store_ =
            std::make_unique<TOrderStore>(db_.Connection(), prompts_, clock_, prefs_, session_);
        totals_ = std::make_unique<TStoredOrderTotals>(db_.Connection(), totalsSettings_,
                                                       store_->Session());
        store_->SetTotals(totals_.get());
        entry_ = std::make_unique<TOrderEntry>(db_.Connection(), *store_, prompts_, clock_, prefs_,
                                               main_, totalsSettings_, rights_);
        frm_ = std::make_unique<TfrmOrder>(*entry_, totalsSettings_.Currency, prefs_, clock_);
        frm_->resize(GetParam().size);
        frm_->show();
    }
    ~OrderWindowLooks() override { qApp->setStyleSheet(QString()); }

    // The checks every state passes; shot names the PNG.
    void ExpectLooksRight(const QString& state) {
        SCOPED_TRACE(state.toStdString());
        // Tiles and commands are packed again once the panels have their widths.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        const QSize size = GetParam().size;
        WriteShot(*frm_, QStringLiteral("order-%1-%2-%3x%4")
                             .arg(state, GetParam().theme)
                             .arg(size.width())
                             .arg(size.height()));
        EXPECT_EQ(frm_->size(), size) << "the window does not fit the screen";
        for (const QString& fault : ButtonLayoutFaults(*frm_, kMinTouchHeight))
            ADD_FAILURE() << fault.toStdString();

        // The catalogue is shown from the start (the demo store has categories).
        ASSERT_FALSE(entry_->Categories().isEmpty());
        const QString firstCategory = entry_->Categories().first().name;
        bool categoryShown = false;
        for (QPushButton* b : frm_->findChildren<QPushButton*>())
            categoryShown |= b->isVisible() && b->text() == firstCategory;
        EXPECT_TRUE(categoryShown) << "no category tiles";

        EXPECT_GE(frm_->edtCode->height(), kMinTouchHeight);
        EXPECT_TRUE(frm_->edtCode->isVisible());

        const QLabel* total = frm_->lblTotal;
        EXPECT_EQ(total->text(), FormatMoney(entry_->Totals().Total, totalsSettings_.Currency));
        EXPECT_TRUE(total->isVisible());
        EXPECT_TRUE(LabelTextFits(total)) << "the grand total is cut";
        const int lineHeight = frm_->grdLines->fontMetrics().height();
        EXPECT_GE(total->fontMetrics().height(), 2 * lineHeight)
            << "the grand total is not markedly larger than the lines";
        EXPECT_EQ(LargestLabel(*frm_), total) << "a label is as large as the grand total";

        // The item names of the lines are shown whole.
        const int nameWidth = frm_->grdLines->columnWidth(0);
        for (int r = 0; r < frm_->grdLines->rowCount(); ++r) {
            const QString name = frm_->grdLines->item(r, 0)->text();
            EXPECT_LE(frm_->grdLines->fontMetrics().horizontalAdvance(name) + 8, nameWidth)
                << "line name cut: " << name.toStdString();
        }
    }

    QList<int> AddModifiers() {
        TFbConnection& c = db_.Connection();
        TQuery cat(c, "insert into ModCat (name) values ('Gift Wrap') returning modcatid");
        cat.ExecSQL();
        const int modCat = cat.Field(0).AsInteger();
        QList<int> modifiers;
        for (const auto& [name, price] : {std::pair{"Gift wrapping paper", 1.5},
                                          std::pair{"Ribbon", 0.5}, std::pair{"Card", 0.99}}) {
            TQuery q(c,
                     "insert into Modifier (modcatid, name, price) values (:modcatid, :name, "
                     ":price) returning modifierid");
            q.Param("modcatid", modCat).Param("name", name).Param("price", price).ExecSQL();
            modifiers << q.Field(0).AsInteger();
        }
        return modifiers;
    }

    TTempDatabase db_;
    TScriptedPrompts prompts_;
    TFakeClock clock_;
    TPrefs prefs_;
    TMainSettings main_;
    TTaxSettings taxes_;
    TTotalsSettings totalsSettings_;
    TOrderSession session_;
    TOrderEntryRights rights_;
    std::unique_ptr<TOrderStore> store_;
    std::unique_ptr<TStoredOrderTotals> totals_;
    std::unique_ptr<TOrderEntry> entry_;
    std::unique_ptr<TfrmOrder> frm_;
};

TEST_P(OrderWindowLooks, EmptyLongClosedAndQuote) {
    entry_->OpenOrderWindow(otSalesOrder);
    ExpectLooksRight("empty");

    // Thirty lines, the first ones with modifiers; the counts make wide figures.
    for (int code = 1001; code <= 1030; ++code)
        ASSERT_TRUE(
            entry_->CodeEnter(QStringLiteral("%1*%2").arg(code % 7 == 0 ? 120 : 1).arg(code)));
    const QList<int> modifiers = AddModifiers();
    for (int i = 0; i < 4; ++i)
        for (int m : modifiers) store_->AddModifier(entry_->Lines()[i].menuItemId, m, 1 + i, 0.5);
    const int orderId = entry_->OrderId();
    entry_->ShowOrder(orderId, otSalesOrder);
    ASSERT_EQ(frm_->grdLines->rowCount(), 30 + 4 * modifiers.size());
    ASSERT_TRUE(entry_->CommandShown(TEntryCommand::CloseOrder));
    ExpectLooksRight("lines");

    ASSERT_TRUE(store_->CloseOrder(orderId, true).Ok());
    entry_->ShowOrder(orderId, otSalesOrder);
    ASSERT_FALSE(entry_->IsOpen());
    ExpectLooksRight("closed");

    entry_->OpenOrderWindow(otQuote);
    for (const char* code : {"1005", "2*1016", "1027"}) ASSERT_TRUE(entry_->CodeEnter(code));
    ASSERT_TRUE(entry_->CommandShown(TEntryCommand::CreateOrder));
    ExpectLooksRight("quote");
}

// A supermarket-size category: the tiles of one page fill the item area without scrolling, the
// page bar under them says where the page stands, and the window makes no tile per item.
TEST_P(OrderWindowLooks, LargeCategory) {
    db_.Connection().ExecuteDirect(
        "execute block as declare i integer = 1; declare c integer; begin "
        "insert into ItemCat (name) values ('Pantry') returning itemcatid into :c; "
        "while (i <= 5000) do begin "
        "insert into Item (itemcatid, name, code, price) values (:c, "
        "'Pantry jar ' || :i, 'P' || lpad(:i, 5, '0'), 2.5); i = i + 1; end end");
    entry_->OpenOrderWindow(otSalesOrder);
    int pantry = 0;
    for (const TCategoryRow& c : entry_->Categories())
        if (c.name == u"Pantry") pantry = c.itemCatId;
    ASSERT_NE(pantry, 0) << "the new category is not on the first page of categories";
    entry_->ChooseCategory(pantry);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    entry_->NextItemPage();
    ExpectLooksRight("large-category");

    const auto* items = frm_->findChild<QWidget*>(QStringLiteral("pnlItems"));
    ASSERT_NE(items, nullptr);
    int tiles = 0;
    for (QPushButton* b : items->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(frm_.get())) continue;
        ++tiles;
        // Every tile of the page lies in the visible part of the item area.
        const QRect r(b->mapTo(frm_.get(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(frm_->rect().contains(r)) << b->text().toStdString();
        const QWidget* viewport = items->parentWidget();
        const QRect inView(b->mapTo(viewport, QPoint(0, 0)), b->size());
        EXPECT_TRUE(viewport->rect().contains(inView))
            << "tile scrolled out of sight: " << b->text().toStdString();
    }
    EXPECT_EQ(tiles, entry_->Items().size());
    EXPECT_GE(tiles, 4) << "the page is too small for the room";
    EXPECT_LE(frm_->findChildren<QPushButton*>().size(), 250);
    EXPECT_TRUE(frm_->btnItemsPrev->isVisible() && frm_->btnItemsPrev->isEnabled());
    EXPECT_TRUE(frm_->btnItemsNext->isVisible() && frm_->btnItemsNext->isEnabled());
    const int first = entry_->FirstItemPosition();
    EXPECT_GT(first, 1);
    EXPECT_EQ(frm_->lblItemsPage->text(),
              QStringLiteral("%1\u2013%2").arg(first).arg(first + tiles - 1));
}

// The whole screen, and the main window's work area on a 1024x768 screen (below its menu, tool
// bar, header strip and status bar).
INSTANTIATE_TEST_SUITE_P(
    Screens, OrderWindowLooks,
    ::testing::Values(TLooksCase{"Zorvik", {1006, 515}}, TLooksCase{"Zorvik", {1024, 768}},
                      TLooksCase{"Zorvik", {1920, 1080}}, TLooksCase{"Light", {1024, 768}},
                      TLooksCase{"Light", {1920, 1080}}, TLooksCase{"Dark", {1024, 768}},
                      TLooksCase{"Dark", {1920, 1080}}),
    CaseName);

}  // namespace
