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

// Runs action on the modal window of type T once ready(window) holds (a dialog whose work is
// still running is not ready yet).
template <class T>
QPointer<QTimer> WhenModalReady(std::function<bool(T&)> ready, std::function<void(T&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto tries = std::make_shared<int>(500);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, action, tries] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        const bool go = w && ready(*w);
        if (go || --*tries <= 0) {
            timer->stop();
            timer->deleteLater();
        }
        if (go) action(*w);
    });
    timer->start();
    return timer;
}

const char* const kApproved =
    "<createTransactionResponse><transactionResponse><responseCode>1</responseCode>"
    "<authCode>QX71</authCode><transId>80001</transId></transactionResponse>"
    "</createTransactionResponse>";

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
        // What a workstation keeps of its own lives here: another workstation has another.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(certDir.filePath("till-1")));
        till.cardKey = kStoreKey;
        ASSERT_TRUE(till.Start(ConnectionString(), Lines()));
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
    virtual QString ExtraLines() const { return {}; }
    QString ConnectionString() const { return db.Path() + QStringLiteral(";;;SYSDBA;"); }
    QString Lines() const {
        return QStringLiteral(
                   "ProcessCreditCards=1\nCCGateway=0\nUseMSR=0\nCCAPILoginID=login-7\n"
                   "CCTransKey=key-7\nCCPOSTtoURL=%1\nCCCAFile=%2\n")
                   .arg(gateway.Url("/xml"), gateway.certs.ca) +
               ExtraLines();
    }
    // The store's card key, as the broker hands it out with the connection.
    const QByteArray kStoreKey = QByteArray(32, '\x5a');

    // The reader types track 1, track 2 and Enter into the "Reading Card" dialog.
    static QPointer<QTimer> SwipeWhenAsked() {
        return WhenModalShows<TfrmReadingCard>([](TfrmReadingCard& dlg) {
            QTest::keyClicks(dlg.edtTrack, QStringLiteral("%B4111111111111111^DOE/JOHN^2607101?;"
                                                          "4111111111111111=2607101?"));
            QTest::keyClick(dlg.edtTrack, Qt::Key_Return);
        });
    }
    int NewSale() {
        till.window->Execute(QStringLiteral("actNewOrder"));
        EXPECT_NE(till.Order(), nullptr);
        if (!till.Order()) return 0;
        till.EnterCode(QStringLiteral("9001"));
        return rows.NewestOrder();
    }
};

struct UiCardPaymentOffline : UiCardPayment {
    QString ExtraLines() const override { return QStringLiteral("CCAcceptOffline=1\n"); }
};

TEST_F(UiCardPayment, OrderPaidByASwipedCardIsClosedWithTheMaskedNumber) {
    gateway.answers = {{200, kApproved}};
    const int order = NewSale();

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

// The card is sealed under the store's key from the broker: another workstation (with a
// configuration folder of its own) processes it when it closes the order.
TEST_F(UiCardPaymentOffline, CardTakenWhileTheGatewayIsDownIsProcessedBeforeTheOrderCloses) {
    const quint16 port = gateway.serverPort();
    gateway.close();  // nobody listens: nothing of the card leaves
    const int order = NewSale();

    QStringList processingLines;
    till.scripted.Answer(TModalResult::No);  // not processed now
    till.CloseOrder([&](TfrmTakePayment& frm) {
        QTest::mouseClick(frm.MethodButton(QStringLiteral("Credit Card")), Qt::LeftButton);
        const auto swipe = SwipeWhenAsked();
        const auto failed = WhenModalReady<TfrmProcessingCard>(
            [](TfrmProcessingCard& dlg) { return dlg.btnCancel->isVisible(); },
            [&](TfrmProcessingCard& dlg) {
                for (int i = 0; i < dlg.lstStatus->count(); ++i)
                    processingLines << dlg.lstStatus->item(i)->text();
                WriteShot(dlg, QStringLiteral("card-processing-offline"));
                QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
            });
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
        StopWaiting(swipe);
        StopWaiting(failed);
        EXPECT_TRUE(frm.isVisible());  // the order cannot close yet
        QTest::mouseClick(frm.btnCancel, Qt::LeftButton);
    });
    ASSERT_GE(processingLines.size(), 2);
    EXPECT_TRUE(processingLines[1].startsWith("Error: the card processor cannot be reached"))
        << processingLines.join('|').toStdString();
    EXPECT_EQ(processingLines.last(),
              QStringLiteral("Credit card information was saved for later processing."));
    EXPECT_EQ(till.scripted.Messages(),
              QStringList({"There is unprocessed credit card payment for this order.\nDo you want "
                           "to process it right now?",
                           "Cannot close order: there is unprocessed credit card payment."}));
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", order), 0);
    TQuery held(db.Connection(), "select medianumber, mediainfo from OrderPmnt where orderid=:id");
    held.SetParam("id", order);
    held.Open();
    ASSERT_FALSE(held.IsEmpty());
    EXPECT_EQ(held.Field(0).AsString(), QStringLiteral("************1111"));
    EXPECT_TRUE(held.Field(1).AsString().startsWith("v1:"));
    EXPECT_FALSE(held.Field(1).AsString().contains("4111"));

    // The gateway is back: closing again on another workstation offers the kept card, and
    // processing it closes.
    ASSERT_TRUE(gateway.listen(QHostAddress::LocalHost, port));
    gateway.answers = {{200, kApproved}};
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(certDir.filePath("till-2")));
    TTill other{clock};
    other.cardKey = kStoreKey;
    ASSERT_TRUE(other.Start(ConnectionString(), Lines()));
    other.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(other.Entry(), nullptr);
    other.Entry()->ShowOrder(order, otSalesOrder);
    other.scripted.Answer(TModalResult::Yes);
    other.CloseOrder([&](TfrmTakePayment& frm) {
        ASSERT_TRUE(frm.grdRows->isVisible());
        EXPECT_EQ(frm.grdRows->item(0, 0)->text(),
                  QStringLiteral("Credit Card ************1111 (not processed)"));
        WriteShot(frm, QStringLiteral("card-payment-held"));
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
    });
    ASSERT_EQ(gateway.requests.size(), 1);
    EXPECT_TRUE(
        gateway.requests[0].contains("<creditCard><cardNumber>4111111111111111"
                                     "</cardNumber><expirationDate>07/26"));
    EXPECT_EQ(rows.Int("select status from SOrder where orderid=:id", order), 1);
    TQuery done(db.Connection(), "select authcode, mediainfo from OrderPmnt where orderid=:id");
    done.SetParam("id", order);
    done.Open();
    EXPECT_EQ(done.Field(0).AsString(), QStringLiteral("QX71"));
    EXPECT_TRUE(done.Field(1).IsNull());
}

}  // namespace
