// How the payment window looks at the screen sizes of the counter, in every theme: the method
// buttons, the keypad and OK readable and reachable, the amount due the most prominent figure.
// With TILLORA_SHOTS_DIR set each state is also written there as a PNG to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "payments/ui/take_payment_window.h"
#include "support/fake_clock.h"
#include "support/layout_checks.h"
#include "support/scripted_prompts.h"
#include "support/suite_database.h"
#include "support/temp_database.h"

namespace {

// The fixture runs each case against the demo database store, with one theme and one window size
// taken from the test parameter.
class PaymentWindowLooks
    : public TSuiteDatabase<TTempDatabase::Store::Demo, ::testing::TestWithParam<TLooksCase>> {
protected:
    void SetUp() override {
        // Each case starts with no recorded order payments, so payments from earlier cases do not
        // change what the window shows.
        C().Execute("delete from OrderPmnt");
        qApp->setStyleSheet(ThemeStyleSheet(GetParam().theme));
    }
    // The theme is reset after each case so that later tests do not inherit its stylesheet.
    void TearDown() override { qApp->setStyleSheet(QString()); }

    // Each call builds a new payment workflow on the fixture's shared clock, scripted prompts and
    // session, with default settings.
    std::unique_ptr<TTakePayment> Make() {
        return std::make_unique<TTakePayment>(C(), clock_, prompts_, TPaymentSettings{}, session_);
    }
    const TWorkerSession session_{1, 1};

    // Sizes the window to the screen of the case, shows it and takes a shot, then checks it. The
    // name has the form "payment-cash-Dark-1024x768".
    void ExpectLooksRight(TfrmTakePayment& frm, const QString& state, const QString& due) {
        SCOPED_TRACE(state.toStdString());
        const QSize size = GetParam().size;
        frm.resize(size);
        frm.show();
        // Several passes of the event loop let the queued layout and paint events run before
        // anything is measured or captured.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        WriteShot(frm, QStringLiteral("payment-%1-%2-%3x%4")
                           .arg(state, GetParam().theme)
                           .arg(size.width())
                           .arg(size.height()));
        // If the layout needs more room than the screen gives, the window ends up larger than the
        // size it was asked to take.
        EXPECT_EQ(frm.size(), size) << "the window does not fit the screen";
        for (const QString& fault : ButtonLayoutFaults(frm, kMinTouchHeight))
            ADD_FAILURE() << fault.toStdString();
        for (const char* key : {"0", "1", "9", "C", "<"})
            EXPECT_TRUE(frm.Key(QString::fromLatin1(key))->isVisible()) << key;
        EXPECT_TRUE(frm.btnOK->isVisible());
        EXPECT_GE(frm.edtPaid->height(), kMinTouchHeight);
        EXPECT_EQ(frm.lblAmountDue->text(), due);
        EXPECT_TRUE(LabelTextFits(frm.lblAmountDue)) << "the amount due is cut";
        EXPECT_EQ(LargestLabel(frm), frm.lblAmountDue) << "a label is as large as the amount due";
        // The change panel is checked only when it is shown, since the split and refund states may
        // hide it.
        if (frm.pnlChange->isVisible()) {
            EXPECT_TRUE(LabelTextFits(frm.lblChange));
        }
    }

    TFakeClock clock_;
    TScriptedPrompts prompts_;
};

TEST_P(PaymentWindowLooks, CashSplitAndRefund) {
    {
        auto wf = Make();
        // The amount due is 12345.67, so the 12400 typed on the keypad leaves 12400 − 12345.67 =
        // 54.33 in change.
        TfrmTakePayment frm(*wf, [](int) { return 12345.67; });
        frm.Start(200, 0, false);
        frm.TypeOnKeypad("12400");
        ExpectLooksRight(frm, "cash", "12,345.67");
        EXPECT_EQ(frm.lblChange->text(), "54.33");
    }
    {
        auto wf = Make();
        TfrmTakePayment frm(*wf, [](int) { return 1611.74; });
        frm.Start(201, 0, false);
        // Check is not among the first method buttons, so "More" has to be pressed to reach it.
        frm.btnMore->click();
        frm.MethodButton("Check")->click();
        frm.TypeOnKeypad("1000");
        frm.btnAdd->click();
        frm.MethodButton("Cash")->click();
        // The check for 1000 becomes one added row and Cash is then selected, but the amount due
        // label still reads the whole 1,611.74.
        ASSERT_EQ(frm.grdRows->rowCount(), 1);
        ExpectLooksRight(frm, "split", "1,611.74");
    }
    {
        auto wf = Make();
        // A negative amount due is the refund state, shown with two decimals as "-4.50".
        TfrmTakePayment frm(*wf, [](int) { return -4.5; });
        frm.Start(202, 0, false);
        ExpectLooksRight(frm, "refund", "-4.50");
    }
}

// The cases are three themes, each at both counter screen sizes, named by CaseName.
INSTANTIATE_TEST_SUITE_P(
    Screens, PaymentWindowLooks,
    ::testing::Values(TLooksCase{"Zorvik", {1024, 768}}, TLooksCase{"Zorvik", {1920, 1080}},
                      TLooksCase{"Light", {1024, 768}}, TLooksCase{"Light", {1920, 1080}},
                      TLooksCase{"Dark", {1024, 768}}, TLooksCase{"Dark", {1920, 1080}}),
    CaseName);

}  // namespace
