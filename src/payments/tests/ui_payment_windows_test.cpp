// The payment window and the payment methods window driven through their widgets.
#include <gtest/gtest.h>

#include <QTest>

#include "payments/ui/payment_methods_window.h"
#include "payments/ui/take_payment_window.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/suite_database.h"
#include "support/temp_database.h"

namespace {

class PaymentWindowTest : public TSuiteDatabase<TTempDatabase::Store::Demo> {
protected:
    // Only the payment rows are cleared between tests. Clients and payment methods stay as the
    // demo store provides them.
    void SetUp() override { C().Execute("delete from OrderPmnt"); }

    std::unique_ptr<TTakePayment> Make(const TPaymentSettings& s = {}) {
        return std::make_unique<TTakePayment>(C(), clock_, prompts_, s, session_);
    }

    const TWorkerSession session_{1, 1};

    TFakeClock clock_;
    TScriptedPrompts prompts_;
};

TEST_F(PaymentWindowTest, SingleCashPaymentWithChange) {
    auto wf = Make();
    // The callback returns 15.98 whatever order it is given, and the window offers that as the
    // paid amount.
    TfrmTakePayment frm(*wf, [](int) { return 15.98; });
    frm.Start(100, 0, false);
    EXPECT_EQ(frm.lblAmountDue->text(), "15.98");
    EXPECT_EQ(frm.edtPaid->text(), "15.98");
    ASSERT_NE(frm.MethodButton("Cash"), nullptr);
    EXPECT_TRUE(frm.MethodButton("Cash")->isChecked());
    EXPECT_EQ(frm.MethodButton("Account"), nullptr);  // no client
    EXPECT_TRUE(frm.pnlRows->isHidden());
    EXPECT_FALSE(frm.btnMore->isHidden());
    EXPECT_FALSE(frm.Key("-")->isEnabled());

    frm.TypeOnKeypad("20");
    // Tendering 20 against 15.98 due gives 20 - 15.98 = 4.02 change.
    EXPECT_EQ(frm.lblChange->text(), "4.02");
    // The form is shown so the Return key reaches the paid field. There Return acts as OK and
    // accepts the dialog.
    frm.show();
    QTest::keyClick(frm.edtPaid, Qt::Key_Return);  // Enter is OK
    EXPECT_EQ(frm.result(), QDialog::Accepted);
    ASSERT_EQ(wf->Rows().size(), 1);
    // The recorded net is the amount due, 15.98, not the 20 tendered.
    EXPECT_DOUBLE_EQ(wf->Rows()[0].Net, 15.98);
}

TEST_F(PaymentWindowTest, SeveralPaymentsAndDeletingOne) {
    auto wf = Make();
    TfrmTakePayment frm(*wf, [](int) { return 15.98; });
    frm.Start(101, 0, false);
    frm.btnMore->click();
    EXPECT_FALSE(frm.pnlRows->isHidden());
    frm.MethodButton("Check")->click();
    // A check gives no change, so the change panel is hidden.
    EXPECT_TRUE(frm.pnlChange->isHidden());
    frm.TypeOnKeypad("10");
    frm.btnAdd->click();
    EXPECT_EQ(frm.grdRows->rowCount(), 1);
    // After 10 is added, the remaining 15.98 - 10 = 5.98 is offered for the next payment.
    EXPECT_EQ(frm.edtPaid->text(), "5.98");

    // OK is refused while 5.98 is still due, and the refusal comes through the prompts.
    frm.btnOK->click();  // 5.98 still due
    EXPECT_NE(frm.result(), QDialog::Accepted);
    EXPECT_TRUE(prompts_.WasAsked("Cannot close order: amount paid does not match to amount due."));

    frm.grdRows->selectRow(0);
    // Deleting the only row puts the full 15.98 back as the offer.
    frm.btnDelete->click();
    EXPECT_EQ(frm.grdRows->rowCount(), 0);
    EXPECT_EQ(frm.edtPaid->text(), "15.98");
}

// The amount the window offers is replaced by the first key, on the keypad as on the keyboard;
// the keys after it add to what was keyed.
TEST_F(PaymentWindowTest, TheFirstKeyReplacesTheOfferedAmount) {
    auto wf = Make();
    TfrmTakePayment frm(*wf, [](int) { return 15.98; });
    frm.Start(104, 0, false);
    frm.btnMore->click();
    frm.Key("2")->click();
    frm.Key("0")->click();
    EXPECT_EQ(frm.edtPaid->text(), "20");
    EXPECT_EQ(frm.lblChange->text(), "4.02");

    frm.MethodButton("Check")->click();
    // Choosing another method offers the due amount again, and the next key will replace it.
    EXPECT_EQ(frm.edtPaid->text(), "15.98");
    frm.Key("<")->click();  // removes the offered amount as Backspace would
    EXPECT_EQ(frm.edtPaid->text(), "");
    frm.Key("1")->click();
    frm.Key("0")->click();
    frm.btnAdd->click();
    ASSERT_EQ(frm.grdRows->rowCount(), 1);
    EXPECT_EQ(frm.edtPaid->text(), "5.98");  // offered again after the payment
    frm.Key("5")->click();
    EXPECT_EQ(frm.edtPaid->text(), "5");
}

TEST_F(PaymentWindowTest, RefundTakesANegativeCashAmount) {
    auto wf = Make();
    // A negative amount due turns the window into a refund. The paid field starts at 0, Check is
    // disabled and the split panel cannot be opened.
    TfrmTakePayment frm(*wf, [](int) { return -4.5; });
    frm.Start(102, 0, false);
    EXPECT_EQ(frm.edtPaid->text(), "0");
    EXPECT_FALSE(frm.MethodButton("Check")->isEnabled());
    EXPECT_TRUE(frm.btnMore->isHidden());
    frm.TypeOnKeypad("4.5");
    // The minus key, disabled when the amount due is positive, turns the keyed 4.5 into -4.5.
    frm.Key("-")->click();
    EXPECT_EQ(frm.edtPaid->text(), "-4.5");
    frm.btnOK->click();
    EXPECT_EQ(frm.result(), QDialog::Accepted);
}

TEST_F(PaymentWindowTest, DepositHidesTheDueAndChange) {
    // The deposit needs a real client, and the returning clause hands back its generated id.
    TQuery q(C(),
             "insert into Client (fname, accountbalance, accountlimit) values ('D', 0, 10) "
             "returning clientid");
    q.ExecSQL();
    const int client = q.Field(0).AsInteger();
    auto wf = Make();
    // No due-amount callback is given. In deposit mode the paid field starts empty and the due and
    // change panels are hidden.
    TfrmTakePayment frm(*wf, {});
    frm.Start(103, client, true);
    EXPECT_TRUE(frm.pnlDue->isHidden());
    EXPECT_TRUE(frm.pnlChange->isHidden());
    EXPECT_EQ(frm.edtPaid->text(), "");
    frm.TypeOnKeypad("25");
    frm.btnOK->click();
    EXPECT_EQ(frm.result(), QDialog::Accepted);
    // The whole typed deposit of 25 becomes the net total.
    EXPECT_DOUBLE_EQ(wf->NetTotal(), 25);
}

TEST_F(PaymentWindowTest, PaymentMethodsWindow) {
    TPaymentMethods methods(C());
    TfrmPaymentMethods frm(methods, prompts_);
    // The row count is taken first because the demo store already holds methods, with Account
    // listed first.
    const int before = frm.grdMethods->rowCount();
    EXPECT_EQ(frm.grdMethods->item(0, 0)->text(), "Account");
    // Save stays disabled until Add opens a new entry.
    EXPECT_FALSE(frm.btnSave->isEnabled());
    frm.btnAdd->click();
    QTest::keyClicks(frm.edtName, "Bank transfer");
    frm.cbxMediaType->setCurrentIndex(frm.cbxMediaType->findText("Check"));
    frm.btnSave->click();
    ASSERT_EQ(frm.grdMethods->rowCount(), before + 1);
    // The saved method becomes the current row, which is where its name and media type are read.
    const int row = frm.grdMethods->currentRow();
    EXPECT_EQ(frm.grdMethods->item(row, 0)->text(), "Bank transfer");
    EXPECT_EQ(frm.grdMethods->item(row, 1)->text(), "Check");

    // Yes is queued before the click, so the confirmation it raises deletes the row.
    prompts_.Answer(TModalResult::Yes);
    frm.btnDelete->click();
    EXPECT_TRUE(prompts_.WasAsked("Delete payment method \"Bank transfer\"?"));
    EXPECT_EQ(frm.grdMethods->rowCount(), before);
}

}  // namespace
