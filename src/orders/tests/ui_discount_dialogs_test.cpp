// The discount windows driven through their widgets.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "orders/ui/choose_discount_dialog.h"
#include "orders/ui/discount_dialog.h"
#include "orders/ui/order_discs_window.h"
#include "orders_test_db.h"
#include "support/scripted_prompts.h"

namespace {

TEST(DiscountDialog, TypedCurrencyAmount) {
    // As the checks below show, type 0 is Percent and its 0.15 is shown as 15, while the last
    // value, 3, comes back unchanged as OrderDiscId.
    TfrmDiscount dlg({0, 0.15, 0, 3});
    EXPECT_EQ(dlg.windowTitle(), "Discount");
    EXPECT_EQ(dlg.edtDiscount->text(), "15");
    EXPECT_EQ(dlg.cbxType->currentText(), "Percent");
    dlg.edtDiscount->clear();
    QTest::keyClicks(dlg.edtDiscount, "2.5");
    // Index 1 picks the currency type, and the 2.5 typed comes back as the amount without any
    // percent scaling.
    dlg.cbxType->setCurrentIndex(1);
    dlg.btnOK->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const TOrderDiscount d = dlg.Result();
    EXPECT_EQ(d.DiscTypeId, 1);
    EXPECT_DOUBLE_EQ(d.Amount, 2.5);
    EXPECT_EQ(d.OrderDiscId, 3);
}

TEST(DiscountDialog, ChooseDiscountLeavesForTheList) {
    // Built with false as the second argument, a currency discount of 4 shows as "4".
    TfrmDiscount dlg({1, 0, 4, {}}, false);
    EXPECT_EQ(dlg.edtDiscount->text(), "4");
    EXPECT_EQ(dlg.cbxType->count(), 2);  // a currency discount stays shown
    dlg.btnChooseDiscount->click();
    // The choose button closes the dialog with its own result code, kChooseDiscount, not Accepted.
    EXPECT_EQ(dlg.result(), TfrmDiscount::kChooseDiscount);
    TfrmDiscount percentOnly({0, 0.1, 0, {}}, false);
    // A percent discount built the same way offers only one type.
    EXPECT_EQ(percentOnly.cbxType->count(), 1);
}

// Adds the prompts and currency settings that every discount window here takes to the orders
// database fixture.
class DiscountWindows : public OrdersDb {
protected:
    TScriptedPrompts prompts;
    TCurrencySettings money;
};

TEST_F(DiscountWindows, ListAddEditDelete) {
    InsertOrderDisc(C(), {0, "Staff", 15, "", 0});
    TfrmOrderDiscs w(C(), prompts, money);
    ASSERT_EQ(w.grdDiscounts->rowCount(), 1);
    // A percent discount is listed as its number followed by " %".
    EXPECT_EQ(w.grdDiscounts->item(0, 1)->text(), "15 %");

    // Used in place of the editing dialog: an empty name, as on Add, becomes Coupon, and any other
    // name gets "!" appended, so Add and Edit leave different names.
    w.SetEditFunction([](const TOrderDisc& d) -> std::optional<TOrderDisc> {
        TOrderDisc e = d;
        e.Name = d.Name.isEmpty() ? QStringLiteral("Coupon") : d.Name + QStringLiteral("!");
        e.Perc = 2;
        e.DiscTypeId = 1;
        return e;
    });
    w.btnAdd->click();
    ASSERT_EQ(w.grdDiscounts->rowCount(), 2);
    EXPECT_EQ(w.grdDiscounts->item(0, 0)->text(), "Coupon");
    // The added discount lists above Staff and becomes the current row, which Edit then works on.
    EXPECT_EQ(w.grdDiscounts->currentRow(), 0);
    w.btnEdit->click();
    EXPECT_EQ(w.grdDiscounts->item(0, 0)->text(), "Coupon!");

    prompts.Answer(TModalResult::Yes);
    w.btnDelete->click();
    EXPECT_EQ(prompts.Messages().last(), "Are you sure you want to delete Coupon!?");
    ASSERT_EQ(w.grdDiscounts->rowCount(), 1);
    EXPECT_EQ(w.grdDiscounts->item(0, 0)->text(), "Staff");
}

TEST_F(DiscountWindows, ChooseListPreselectsTheOrdersDiscount) {
    const QList<TOrderDisc> discs{{1, "A", 5, "", 0}, {2, "B", 3, "", 1}};
    // The last argument is the order's discount id, 2, which sits at row 1 of the list and is
    // preselected.
    TfrmChooseDiscount dlg(discs, money, 2);
    EXPECT_EQ(dlg.lstDiscounts->currentRow(), 1);
    dlg.lstDiscounts->setCurrentRow(0);
    dlg.btnOK->click();
    EXPECT_EQ(dlg.Chosen()->OrderDiscId, 1);
    // With nothing to choose, OK stays disabled and Chosen gives an empty result.
    TfrmChooseDiscount empty({}, money, std::nullopt);
    EXPECT_FALSE(empty.btnOK->isEnabled());
    EXPECT_FALSE(empty.Chosen());
}

}  // namespace
