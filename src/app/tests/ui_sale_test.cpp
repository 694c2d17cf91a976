// Selling through the program's own windows: the login dialog, the main window's commands, the
// order window's code field and the payment window, checked against what the database holds.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include "data/schema.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

// A store without taxes and two items that make 3.98 + 3 x 4.00 = 15.98.
struct UiSale : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    // Item ids returned by AddItem, kept for the SQL checks.
    int soap = 0, candle = 0;

    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        // The soap has a barcode besides its code; the candle has none.
        soap = rows.AddItem("Olive Soap", "9001", "2009000000011", 3.98);
        candle = rows.AddItem("Beeswax Candle", "9002", {}, 4.00);
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));
    }

    // New Order, the soap's barcode without Enter, then "3*9002" and Enter.
    int EnterTheSale() {
        till.window->Execute(QStringLiteral("actNewOrder"));
        TfrmOrder* frm = till.Order();
        EXPECT_NE(frm, nullptr);
        if (!frm) return 0;
        // The barcode is typed without Enter and must still add the soap and leave the field
        // empty.
        till.TypeBarcode(QStringLiteral("2009000000011"));
        EXPECT_TRUE(frm->edtCode->text().isEmpty());
        // "3*9002" adds three candles on one line, 3 x 4.00 = 12.00, so with the soap the total
        // reads 15.98.
        till.EnterCode(QStringLiteral("3*9002"));
        EXPECT_TRUE(frm->edtCode->text().isEmpty());
        EXPECT_EQ(frm->grdLines->rowCount(), 2);
        EXPECT_TRUE(frm->lblTotal->text().endsWith(QStringLiteral(" 15.98")))
            << frm->lblTotal->text().toStdString();
        return rows.NewestOrder();
    }

    int Payments(int orderId) {
        return rows.Int("select count(*) from OrderPmnt where orderid=:id", orderId);
    }
};

TEST_F(UiSale, CashSaleClosesTheOrderWithChange) {
    const int order = EnterTheSale();
    ASSERT_GT(order, 0);
    // The candle id and the quantity are put into the SQL text, while :id binds the order.
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and itemid=" +
                           QString::number(candle) + " and qty=3",
                       order),
              1);

    QString due;
    // Paying 20.00 on 15.98 leaves 4.02 change, stored as paid 20, change 4.02 and net 15.98.
    till.CloseOrder([&due](TfrmTakePayment& frm) {
        due = frm.lblAmountDue->text();
        PayWith(frm, QStringLiteral("Cash"), QStringLiteral("20.00"));
        EXPECT_EQ(frm.result(), QDialog::Accepted);
    });
    EXPECT_EQ(due, QStringLiteral("15.98"));
    // A cash sale paid in full raises no message at all.
    EXPECT_TRUE(till.scripted.Messages().isEmpty())
        << till.scripted.Messages().join(u'|').toStdString();

    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", order), 1);
    // After the close every line has status 8 and the order has status 1, with one payment row of
    // status 1 under payoptionid 1.
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and status<>8", order), 0);
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id", order), 2);
    ASSERT_EQ(Payments(order), 1);
    EXPECT_EQ(rows.Int("select status from OrderPmnt where orderid=:id", order), 1);
    EXPECT_EQ(rows.Int("select payoptionid from OrderPmnt where orderid=:id", order), 1);
    EXPECT_DOUBLE_EQ(rows.Number("select paid from OrderPmnt where orderid=:id", order), 20.0);
    EXPECT_DOUBLE_EQ(rows.Number("select change from OrderPmnt where orderid=:id", order), 4.02);
    EXPECT_DOUBLE_EQ(rows.Number("select net from OrderPmnt where orderid=:id", order), 15.98);
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", order), 15.98);
}

TEST_F(UiSale, CancelledPaymentLeavesTheOrderOpenOnScreen) {
    const int order = EnterTheSale();
    ASSERT_GT(order, 0);
    bool shown = false;
    till.CloseOrder([&shown](TfrmTakePayment& frm) {
        shown = true;
        // The amount typed is not taken until OK.
        frm.edtPaid->clear();
        QTest::keyClicks(frm.edtPaid, QStringLiteral("20.00"));
        QTest::mouseClick(frm.btnCancel, Qt::LeftButton);
    });
    ASSERT_TRUE(shown);
    // Cancel leaves the order and its lines at status 0 and writes no payment.
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", order), 0);
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and status<>0", order), 0);
    EXPECT_EQ(Payments(order), 0);

    TfrmOrder* frm = till.Order();
    ASSERT_NE(frm, nullptr);
    EXPECT_EQ(frm->grdLines->rowCount(), 2);
    EXPECT_TRUE(frm->lblTotal->text().endsWith(QStringLiteral(" 15.98")))
        << frm->lblTotal->text().toStdString();
    // Still the same order: one more soap goes onto it.
    till.EnterCode(QStringLiteral("9001"));
    EXPECT_EQ(rows.NewestOrder(), order);
    EXPECT_DOUBLE_EQ(rows.Number("select sum(qty) from MenuItem where orderid=:id", order), 5.0);
}

TEST_F(UiSale, CreateOrderCopiesTheQuoteAndLeavesItAsItWas) {
    // A quote is stored as ordertype 0, and its label begins with "Quote".
    till.window->Execute(QStringLiteral("actNewQuote"));
    TfrmOrder* frm = till.Order();
    ASSERT_NE(frm, nullptr);
    till.EnterCode(QStringLiteral("2*9002"));
    const int quote = rows.NewestOrder();
    ASSERT_GT(quote, 0);
    EXPECT_EQ(rows.Int("select ordertype from SOrder where orderid=:id", quote), 0);
    EXPECT_TRUE(frm->lblOrder->text().startsWith(QStringLiteral("Quote")))
        << frm->lblOrder->text().toStdString();

    QPushButton* create = nullptr;
    // The button is found by its text among the visible buttons, so a hidden button with the same
    // text is skipped.
    for (QPushButton* b : frm->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Create Order") && b->isVisible()) create = b;
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create, Qt::LeftButton);

    const int order = rows.NewestOrder();
    ASSERT_NE(order, quote);
    EXPECT_EQ(rows.Int("select ordertype from SOrder where orderid=:id", order), 1);
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", order), 0);
    // The new order is ordertype 1, still open, and numbered 1.
    EXPECT_EQ(rows.Int("select orderno from SOrder where orderid=:id", order), 1);
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and itemid=" +
                           QString::number(candle) + " and qty=2 and price=4",
                       order),
              1);
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id", order), 1);
    EXPECT_DOUBLE_EQ(rows.Number("select total from SOrder where orderid=:id", order), 8.0);

    // The quote is untouched, and the window now shows the new order.
    EXPECT_EQ(rows.Int("select ordertype from SOrder where orderid=:id", quote), 0);
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", quote), 0);
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and qty=2", quote), 1);
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id", quote), 1);
    EXPECT_TRUE(frm->lblOrder->text().startsWith(QStringLiteral("Order")))
        << frm->lblOrder->text().toStdString();
    // The code now goes onto the new order, which gets a second line; the quote keeps its one
    // line.
    till.EnterCode(QStringLiteral("9001"));
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id", order), 2);
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id", quote), 1);
}

}  // namespace

// The administration program opens the store file while the till has it open (both on the
// embedded engine, each in its own process) and reads what the till just wrote.
TEST_F(UiSale, AdministrationProgramReadsTheStoreWhileTheTillHasItOpen) {
    const int order = EnterTheSale();
    ASSERT_GT(order, 0);
    // Runs the administration program with the given arguments and waits up to 60 seconds. It
    // expects exit code 0, prints standard error when a check fails, and returns standard output.
    const auto admin = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TILLORA_ADMIN_PROGRAM), args);
        EXPECT_TRUE(p.waitForFinished(60000)) << args.join(u' ').toStdString();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    EXPECT_TRUE(
        admin({"db", "version", db.Path()}).contains(QString::number(CurrentSchemaVersion)));
    const QString totals = admin({"order", "totals", db.Path(), QString::number(order)});
    // The totals must hold a whole line "total 15.98", either at the start of the output or after
    // a newline.
    EXPECT_TRUE(totals.contains(QRegularExpression(QStringLiteral("(^|\\n)total 15.98\\n"))))
        << totals.toStdString();

    // The till goes on selling on the same file afterwards.
    till.EnterCode(QStringLiteral("9002"));
    // One more candle after the admin runs: 15.98 + 4.00 = 19.98.
    EXPECT_TRUE(till.Order()->lblTotal->text().endsWith(QStringLiteral(" 19.98")));
}
