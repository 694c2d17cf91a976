// Paying an order by card through the program's own windows: the payment window's card
// method, the "Reading Card" dialog fed by a keyboard-type reader, and the gateway on an HTTPS
// stand-in trusted through the till's settings. With TILLORA_SHOTS_DIR set the card branch is
// written there as PNGs to be looked at.
#include <gtest/gtest.h>

#include "payments/ui/card_windows.h"
#include "support/https_stand_in.h"
#include "support/layout_checks.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

struct UiCardPayment : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    QTemporaryDir certDir;
    THttpsStandIn gateway;

    void SetUp() override {
        if (!gateway.Start(certDir)) GTEST_SKIP() << "no openssl command to make a certificate";
        SetAdminPassword(db.Connection(), TTill::kPassword);
        rows.AddItem("Olive Soap", "9001", {}, 15.98);
        const QString lines =
            QStringLiteral(
                "ProcessCreditCards=1\nCCGateway=0\nUseMSR=0\nCCAPILoginID=login-7\n"
                "CCTransKey=key-7\nCCPOSTtoURL=%1\nCCCAFile=%2\nCCKeyFile=%3\n")
                .arg(gateway.Url("/xml"), gateway.certs.ca, certDir.filePath("card.key"));
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"), lines));
    }
};

TEST_F(UiCardPayment, OrderPaidByASwipedCardIsClosedWithTheMaskedNumber) {
    gateway.answers = {
        {200,
         "<createTransactionResponse><transactionResponse><responseCode>1</responseCode>"
         "<authCode>QX71</authCode><transId>80001</transId></transactionResponse>"
         "</createTransactionResponse>"}};
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("9001"));
    const int order = rows.NewestOrder();

    bool reading = false;
    till.CloseOrder([&](TfrmTakePayment& frm) {
        QAbstractButton* card = frm.MethodButton(QStringLiteral("Credit Card"));
        ASSERT_NE(card, nullptr);
        QTest::mouseClick(card, Qt::LeftButton);
        QApplication::processEvents();
        WriteShot(frm, QStringLiteral("card-payment-window"));
        EXPECT_EQ(frm.edtPaid->text(), QStringLiteral("15.98"));
        EXPECT_FALSE(frm.pnlChange->isVisible());
        const auto swipe = WhenModalShows<TfrmReadingCard>([&](TfrmReadingCard& dlg) {
            reading = true;
            QApplication::processEvents();
            WriteShot(dlg, QStringLiteral("card-reading"));
            // The reader types track 1, track 2 and Enter; nothing of it shows.
            QTest::keyClicks(dlg.edtTrack, QStringLiteral("%B4111111111111111^DOE/JOHN^2607101?;"
                                                          "4111111111111111=2607101?"));
            EXPECT_TRUE(dlg.edtTrack->displayText().isEmpty());
            QTest::keyClick(dlg.edtTrack, Qt::Key_Return);
        });
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
        StopWaiting(swipe);
    });
    EXPECT_TRUE(reading);
    EXPECT_EQ(till.scripted.Messages(), QStringList());

    ASSERT_EQ(gateway.requests.size(), 1);
    const QByteArray request = gateway.requests[0];
    EXPECT_TRUE(request.contains("<name>login-7</name><transactionKey>key-7</transactionKey>"));
    EXPECT_TRUE(request.contains(QStringLiteral("<refId>O%1-1</refId>").arg(order).toUtf8()));
    EXPECT_TRUE(
        request.contains("<amount>15.98</amount><payment><trackData><track1>"
                         "B4111111111111111^DOE/JOHN^2607101</track1>"));
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", order), 1);
    TQuery q(db.Connection(),
             "select authcode, transid, medianumber, mediainfo from OrderPmnt where orderid=:id");
    q.SetParam("id", order);
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.Field(0).AsString(), QStringLiteral("QX71"));
    EXPECT_EQ(q.Field(1).AsString(), QStringLiteral("80001"));
    EXPECT_EQ(q.Field(2).AsString(), QStringLiteral("************1111"));
    EXPECT_TRUE(q.Field(3).IsNull());
}

}  // namespace
