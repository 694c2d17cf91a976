// A day in the shop: a store on the Firebird server, two tills built as main builds them (each its
// own data folder, settings and workstation), the card gateway's stand-in, the day's orders sold
// through the windows, both drawers reconciled, End of Day, and the administration program's
// Z-outs, report, export and backup. At the end the figures are checked against each other from
// the database and the files, each invariant printed as one summary line. docs/shop-day.md says
// what the day covers and where the next steps go.
#include <gtest/gtest.h>

#include <signal.h>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "clients/ui/clients_window.h"
#include "core/log.h"
#include "data/schema.h"
#include "devices/tests/fiscal_pty_peer.h"
#include "devices/tests/tcp_peer.h"
#include "inventory/inv_change.h"
#include "order_commands.h"
#include "orders/ui/choose_client_dialog.h"
#include "orders/ui/discount_dialog.h"
#include "orders/ui/order_moves_dialogs.h"
#include "orders/ui/orders_list_window.h"
#include "orders/ui/refund_item_dialog.h"
#include "payments/ui/card_windows.h"
#include "payments/ui/cash_windows.h"
#include "reports/ui/zout_preview.h"
#include "support/https_stand_in.h"
#include "support/temp_database.h"
#include "till_fixture.h"
#include "web/tests/http_fetch.h"
#include "widgets/grid.h"
#include "widgets/table_screen.h"

namespace {

const char* const kApproved =
    "<createTransactionResponse><transactionResponse><responseCode>1</responseCode>"
    "<authCode>QX71</authCode><transId>80001</transId></transactionResponse>"
    "</createTransactionResponse>";
const char* const kTrack = "%B4111111111111111^DOE/JOHN^2607101?;4111111111111111=2607101?";
constexpr double kTaxRate = 8.0;
constexpr double kBeginCash = 150.0;
constexpr double kStockReceived = 500.0;

double Cents(double v) {
    return std::round(v * 100.0) / 100.0;
}

// Runs action on every modal window of type T that shows until the returned timer is stopped
// (WhenModalShows takes only the first).
template <class T>
QPointer<QTimer> OnEveryModal(std::function<void(T&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto seen = std::make_shared<QPointer<T>>();
    QObject::connect(timer, &QTimer::timeout, [action, seen] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w || w == seen->data()) return;
        *seen = w;
        action(*w);
    });
    timer->start();
    return timer;
}

// Runs action on the modal window of type T once ready(window) holds (a dialog whose work is
// still running is not ready yet).
template <class T>
QPointer<QTimer> WhenModalReady(std::function<bool(T&)> ready, std::function<void(T&)> action) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto tries = std::make_shared<int>(4000);  // 80 seconds: the card client waits 45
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

// The amount the payment window shows as due.
double DueOf(const TfrmTakePayment& frm) {
    const auto m = QRegularExpression(QStringLiteral("(-?[0-9][0-9,]*\\.[0-9]+)"))
                       .match(frm.lblAmountDue->text());
    return m.hasMatch() ? m.captured(1).remove(u',').toDouble() : 0.0;
}

// A modal window the day has no answer for would stop the run: one that stays up for 60
// seconds is named in the output, recorded as a failure and closed.
class TStuckWindowWatch {
public:
    TStuckWindowWatch() {
        timer_.setInterval(500);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w != current_) {
                current_ = w;
                since_.restart();
                return;
            }
            if (!w || since_.elapsed() < 60000) return;
            const QString what =
                QString::fromLatin1(w->metaObject()->className()) + u' ' + w->windowTitle();
            ADD_FAILURE() << "a window stayed open with no answer: " << what.toStdString();
            std::printf("stuck window closed: %s\n", qPrintable(what));
            std::fflush(stdout);
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
            since_.restart();
        });
        timer_.start();
    }

private:
    QTimer timer_;
    QPointer<QWidget> current_;
    QElapsedTimer since_;
};

void Step(const QString& text) {
    std::printf("-- %s\n", qPrintable(text));
    std::fflush(stdout);
}

// One summary line per invariant, kept for the end of the run.
struct TInvariants {
    QStringList lines;
    bool allOk = true;
    void Report(const QString& name, const QStringList& faults, const QString& detail = {}) {
        const bool ok = faults.isEmpty();
        allOk = allOk && ok;
        QString line = QStringLiteral("invariant %1: %2").arg(name, ok ? "ok" : "FAILED");
        if (!detail.isEmpty()) line += QStringLiteral(" (%1)").arg(detail);
        if (!ok) line += QStringLiteral(": ") + faults.mid(0, 5).join(QStringLiteral("; "));
        lines << line;
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
        EXPECT_TRUE(ok) << line.toStdString();
    }
};

class ShopDay : public ::testing::Test {
protected:
    std::unique_ptr<TTempDatabase> db;
    std::unique_ptr<TStoreRows> rows;
    TFakeClock clock;
    QTemporaryDir work;
    THttpsStandIn gateway;
    // The program log as main installs it (one file for the tills of this process); it
    // outlives the tills.
    TLog log;
    // The kitchen printer: ESC/POS on a loopback listener that answers status, switched off
    // and on once between two slips and hanging up once in the middle of one.
    std::unique_ptr<TTcpPrinterPeer> kitchen;
    // Till A's receipt printer: ESC/POS on another loopback listener.
    TTcpPrinterPeer receipt;
    // Till B's fiscal printer: a serial peer on a pseudo-terminal.
    TFiscalPeer fiscal{QPrintFrameEnd};
    std::unique_ptr<TTill> a, b, c;  // c: the till killed and started again
    QString adminDb;                 // the DATABASE argument of tillora-admin
    // Cash the test put into each till's drawer (begin cash, what was due on cash sales).
    std::map<TTill*, double> cashInDrawer;
    // Per reconciled drawer record: the cash that went in, and the deliberate difference at
    // the count (over when positive).
    std::map<int, double> drawerCash, drawerOver;
    TInvariants invariants;
    QStringList kitchenOrders;     // the orders sent to the kitchen with F7
    QList<int> billedOrders;       // the orders whose bill was printed
    QList<int> unansweredCharges;  // indexes into gateway.requests
    TStuckWindowWatch watch;
    QList<int> stockItems;

    void SetUp() override {
        const auto server = TestServerParams();
        if (!server) GTEST_SKIP() << "no test server (scripts/test starts one)";
        if (!gateway.Start(work)) GTEST_SKIP() << "no openssl command to make a certificate";
        ASSERT_TRUE(log.Install(work.filePath(QStringLiteral("log"))));
        gateway.answers = {{200, kApproved}};
        db = std::make_unique<TTempDatabase>(*server);
        BuildStoreDatabase(db->Connection(), {true, QString::fromLatin1(TTill::kPassword)},
                           QString::fromLatin1(TTill::kPassword));
        rows = std::make_unique<TStoreRows>(TStoreRows{db->Connection()});
        adminDb = QStringLiteral("%1/%2:%3").arg(server->host).arg(server->port).arg(db->Path());
        StockTheShop();
        kitchen = std::make_unique<TTcpPrinterPeer>();
        TQuery printer(db->Connection(),
                       "insert into NPrinter (ldn, cntype, locname) values ('Kitchen', 1, "
                       "'Kitchen') returning nprinterid");
        printer.ExecSQL();
        TQuery route(db->Connection(), "update ItemCat set nprinterid=:p where name='Bakery'");
        route.Param("p", printer.Field(0).AsInteger()).ExecSQL();
        a = std::make_unique<TTill>(clock);
        b = std::make_unique<TTill>(clock);
    }

    // The demo catalogue tracked in stock with a receipt of each item, and 2,000 more items.
    void StockTheShop() {
        TFbConnection& co = db->Connection();
        co.Execute(
            "update Item set isstockitem='1', returntostock='1' where code between '1001' and "
            "'1030'");
        co.Execute(
            "insert into Item (name, code, barcode, price, isstockitem) select 'Bulk item ' || "
            "k, 'B' || (10000 + k), '29' || (1000000000 + k), 1 + mod(k, 50) * 0.25, '0' from "
            "(with recursive n(i) as (select 0 from rdb$database union all select i + 1 from n "
            "where i < 49) select x.i * 50 + y.i as k from n x cross join n y where x.i < 40)");
        TQuery q(co, "select itemid from Item where isstockitem='1' order by itemid");
        q.Open();
        for (; !q.Eof(); q.Next()) stockItems << q.Field(0).AsInteger();
        TInvChange ledger(co, clock);
        for (int item : stockItems) ledger.AddToStock(item, kStockReceived, 0.5);
    }

    QString ConnectionString() const { return ConnectionStringOf(db->Params()); }
    QString Lines() const {
        return QStringLiteral(
                   "AwaysNewOrder=1\nProcessCreditCards=1\nCCGateway=0\nUseMSR=0\n"
                   "CCAPILoginID=login-7\nCCTransKey=key-7\nCCPOSTtoURL=%1\nCCCAFile=%2\n"
                   "CCAcceptOffline=1\nUseGiftCards=1\nUseLoyaltyPointsProgram=1\nCurrToPointsRate="
                   "10\nAccExportType=2\nAccountSales=Sales\nAccountTax=Sales Tax\n"
                   "[PropSettings]\nCalcTax=1\nTaxRate=%3\n")
            .arg(gateway.Url("/xml"), gateway.certs.ca)
            .arg(kTaxRate);
    }
    // A till named name (its workstation), with a configuration folder of its own.
    bool StartTill(TTill& till, const QString& name) {
        qputenv("TILLORA_COMPUTER_NAME", name.toUtf8());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(name)));
        till.cardKey = QByteArray(32, '\x5a');
        WriteDeviceRegistry(
            till.dir.path() + u'/',
            QStringLiteral("[Kitchen]\nclass=POSPrinter\nbackend=tcp\nhost=127.0.0.1\nport=%1\n"
                           "status=1\nstatustimeout=500\n"
                           "[Receipt]\nclass=POSPrinter\nbackend=tcp\nhost=127.0.0.1\nport=%2\n")
                .arg(kitchen->Port())
                .arg(receipt.Port())
                .toUtf8());
        QString lines = Lines();
        if (name == u"TILL-A")
            lines += QStringLiteral("[frmBillConfig]\nBillPrinterName=Receipt\nPrinterType=2\n");
        if (name == u"TILL-B")
            lines +=
                QStringLiteral(
                    "[frmBillConfig]\nIsFiscalPrinter=1\nFiscPrinterInterface=QPrintFP\n"
                    "UseTrainingMode=0\nFiscalReplyTimeout=200\nBillPrinterName=\nCOMPort=%1\n")
                    .arg(fiscal.Path());
        return till.Start(ConnectionString(), lines);
    }

    // ---- selling ----

    // A new order with the lines typed into the code field (a code, "3*code", a barcode).
    int Sell(TTill& till, const QStringList& entries) {
        till.window->Execute(QStringLiteral("actNewOrder"));
        EXPECT_NE(till.Order(), nullptr);
        if (!till.Order()) return 0;
        for (const QString& e : entries) till.EnterCode(e);
        return rows->NewestOrder();
    }
    int Status(int order) {
        return rows->Int("select status from SOrder where orderid=:id", order);
    }

    // Closes the till's current order paid in cash: tendered rounded up to the next 5.
    void PayCash(TTill& till, int order) {
        double due = 0;
        till.CloseOrder([&](TfrmTakePayment& frm) {
            due = DueOf(frm);
            const double tendered = std::ceil(due / 5.0) * 5.0;
            PayWith(frm, QStringLiteral("Cash"), QString::number(tendered, 'f', 2));
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 1)
            << "cash: " << till.scripted.Messages().join(u'|').toStdString();
        if (Status(order) == 1) cashInDrawer[&till] += due;
    }

    // Closes the till's current order paid by a swiped card.
    void PayCard(TTill& till, int order) {
        till.CloseOrder([&](TfrmTakePayment& frm) {
            QAbstractButton* card = frm.MethodButton(QStringLiteral("Credit Card"));
            ASSERT_NE(card, nullptr);
            QTest::mouseClick(card, Qt::LeftButton);
            const auto swipe = WhenModalShows<TfrmReadingCard>([](TfrmReadingCard& dlg) {
                QTest::keyClicks(dlg.edtTrack, QString::fromLatin1(kTrack));
                QTest::keyClick(dlg.edtTrack, Qt::Key_Return);
            });
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
            StopWaiting(swipe);
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 1)
            << "card: " << till.scripted.Messages().join(u'|').toStdString();
    }

    // "Choose Client" on the till's order: the clients window in its choosing mode, searched for
    // the name, the client's row selected and "Choose for Order".
    void ChooseClient(TTill& till, const QString& name) {
        EXPECT_TRUE(PressOrderCommand(till.Order(), QStringLiteral("Choose Client")));
        TfrmClients* clients = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (clients = qobject_cast<TfrmClients*>(till.window->CurrentScreen())); },
            5000));
        clients->cmbSearch->setEditText({});
        QTest::keyClicks(clients->cmbSearch->lineEdit(), name);
        QTest::keyClick(clients->cmbSearch->lineEdit(), Qt::Key_Return);
        bool found = false;
        for (int r = 0; r < clients->grdClients->rowCount() && !found; ++r)
            for (int c = 0; c < clients->grdClients->columnCount() && !found; ++c)
                if (clients->grdClients->item(r, c) &&
                    clients->grdClients->item(r, c)->text().contains(name)) {
                    clients->grdClients->selectRow(r);
                    found = true;
                }
        EXPECT_TRUE(found) << name.toStdString();
        QTest::mouseClick(clients->btnMode, Qt::LeftButton);
        EXPECT_NE(till.Order(), nullptr);
    }

    // "Discount" on the till's order: percent off the whole order.
    void GiveDiscount(TTill& till, const QString& percent) {
        bool shown = false;
        const auto typing = WhenModalShows<TfrmDiscount>([&](TfrmDiscount& dlg) {
            shown = true;
            std::printf("discount type offered: %s\n", qPrintable(dlg.cbxType->currentText()));
            dlg.edtDiscount->clear();
            QTest::keyClicks(dlg.edtDiscount, percent);
            QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        });
        EXPECT_TRUE(PressOrderCommand(till.Order(), QStringLiteral("Discount")));
        StopWaiting(typing);
        EXPECT_TRUE(shown) << till.scripted.Messages().join(u'|').toStdString();
    }

    // Closes the order with one payment of the method at the amount due (not cash).
    void PayAll(TTill& till, int order, const QString& method) {
        till.CloseOrder([&](TfrmTakePayment& frm) {
            PayWith(frm, method, QString::number(DueOf(frm), 'f', 2));
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 1)
            << method.toStdString() << ": " << till.scripted.Messages().join(u'|').toStdString();
    }

    // Closes a reopened order: its payment so far is listed, the rest is added in cash.
    void PayDifference(TTill& till, int order) {
        double rest = 0;
        till.CloseOrder([&](TfrmTakePayment& frm) {
            QTest::mouseClick(frm.MethodButton(QStringLiteral("Cash")), Qt::LeftButton);
            const auto m = QRegularExpression(QStringLiteral("(-?[0-9][0-9,]*\\.[0-9]+)"))
                               .match(frm.lblRemaining->text());
            rest = m.hasMatch() ? m.captured(1).remove(u',').toDouble() : 0;
            frm.TypeOnKeypad(QString::number(rest, 'f', 2));
            if (frm.btnAdd->isVisible()) QTest::mouseClick(frm.btnAdd, Qt::LeftButton);
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 1)
            << "the rest: " << till.scripted.Messages().join(u'|').toStdString();
        if (Status(order) == 1) cashInDrawer[&till] += rest;
    }

    // Closes the order with cash for part of it and a swiped card for the rest.
    void PayMixed(TTill& till, int order, double cash) {
        till.CloseOrder([&](TfrmTakePayment& frm) {
            QTest::mouseClick(frm.btnMore, Qt::LeftButton);
            QTest::mouseClick(frm.MethodButton(QStringLiteral("Cash")), Qt::LeftButton);
            frm.TypeOnKeypad(QString::number(cash, 'f', 2));
            QTest::mouseClick(frm.btnAdd, Qt::LeftButton);
            QTest::mouseClick(frm.MethodButton(QStringLiteral("Credit Card")), Qt::LeftButton);
            const auto swipe = WhenModalShows<TfrmReadingCard>([](TfrmReadingCard& dlg) {
                QTest::keyClicks(dlg.edtTrack, QString::fromLatin1(kTrack));
                QTest::keyClick(dlg.edtTrack, Qt::Key_Return);
            });
            QTest::mouseClick(frm.btnAdd, Qt::LeftButton);
            StopWaiting(swipe);
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 1)
            << "mixed: " << till.scripted.Messages().join(u'|').toStdString();
        if (Status(order) == 1) cashInDrawer[&till] += cash;
    }

    // Sells the unsold gift card code through the gift card item and its chooser.
    int SellGiftCard(TTill& till, const QString& code) {
        till.window->Execute(QStringLiteral("actNewOrder"));
        bool chooserShown = false;
        const auto choosing = WhenModalShows<QDialog>([&](QDialog& dlg) {
            auto* screen = dlg.findChild<TfrmTableScreen*>();
            if (!screen) return;
            chooserShown = true;
            screen->findChild<QComboBox*>(QStringLiteral("cbxSearch"))->setEditText(code);
            QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("btnFind")),
                              Qt::LeftButton);
            QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("btnChooseForOrder")),
                              Qt::LeftButton);
        });
        till.EnterCode(QStringLiteral("9001"));
        StopWaiting(choosing);
        EXPECT_TRUE(chooserShown);
        return rows->NewestOrder();
    }

    // Pays the whole order with the gift card.
    void PayGiftCard(TTill& till, int order, const QString& code) {
        till.scripted.Reset();
        till.CloseOrder([&](TfrmTakePayment& frm) {
            const double due = DueOf(frm);
            till.scripted.AnswerText(code);
            till.scripted.AnswerNumber(due);
            PayWith(frm, QStringLiteral("Gift Card"), QString::number(due, 'f', 2));
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 1)
            << "gift card: " << till.scripted.Messages().join(u'|').toStdString();
    }

    // Shows the order through the till's orders list, as the cashier picks it there; the list
    // is left open. False when the list does not hold it.
    TfrmOrdersList* PickFromList(TTill& till, int orderId) {
        till.window->Execute(QStringLiteral("actOrders"));
        auto* list = qobject_cast<TfrmOrdersList*>(till.window->CurrentScreen());
        if (!list) return nullptr;
        for (int row = 0; row < list->grdOrders->model()->rowCount(); ++row) {
            list->grdOrders->selectRow(row);
            if (list->SelectedOrderId() == orderId) return list;
        }
        return nullptr;
    }

    // Closes a refund, the money given back in cash (a negative amount on the keypad).
    void GiveBackCash(TTill& till, int refund) {
        double due = 0;
        till.CloseOrder([&](TfrmTakePayment& frm) {
            due = DueOf(frm);
            QTest::mouseClick(frm.MethodButton(QStringLiteral("Cash")), Qt::LeftButton);
            frm.TypeOnKeypad(QString::number(std::abs(due), 'f', 2));
            QTest::mouseClick(frm.Key(QStringLiteral("-")), Qt::LeftButton);
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(refund), 1)
            << "refund: " << till.scripted.Messages().join(u'|').toStdString();
        if (Status(refund) == 1) cashInDrawer[&till] += due;
    }

    // Refunds the whole sale from the orders list and gives the money back in cash.
    int RefundOrder(TTill& till, int sale) {
        TfrmOrdersList* list = PickFromList(till, sale);
        EXPECT_NE(list, nullptr) << "sale " << sale << " not in the orders list";
        if (!list) return 0;
        QTest::mouseClick(list->btnRefund, Qt::LeftButton);
        const int refund = rows->NewestOrder();
        EXPECT_NE(refund, sale) << till.scripted.Messages().join(u'|').toStdString();
        if (refund == sale || !till.Order()) return 0;
        GiveBackCash(till, refund);
        return refund;
    }

    // A line of the sale refunded on a new order ("Refund Item" on the line of the same item),
    // the money given back in cash. The refund order's key.
    int RefundItem(TTill& till, int sale, const QString& code) {
        const int order = Sell(till, {code});
        const QString orderNo = QString::number(static_cast<int>(
            Number(QStringLiteral("select orderno from SOrder where orderid=%1").arg(sale))));
        till.Order()->grdLines->selectRow(0);
        QString refused;
        const auto dialog = WhenModalShows<TfrmRefundItem>([&](TfrmRefundItem& dlg) {
            dlg.edtOrderNo->setText(orderNo);
            QTest::mouseClick(dlg.btnFind, Qt::LeftButton);
            dlg.edtQty->setText(QStringLiteral("1"));
            dlg.edtReason->setText(QStringLiteral("broken"));
            QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
            if (dlg.isVisible()) {
                refused = dlg.lblError->text();
                dlg.reject();
            }
        });
        EXPECT_TRUE(PressOrderCommand(till.Order(), QStringLiteral("Refund Item")));
        StopWaiting(dialog);
        EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
        EXPECT_EQ(Number(QStringLiteral("select count(*) from MenuItem where orderid=%1 and "
                                        "refundorderid=%2 and price<0")
                             .arg(order)
                             .arg(sale)),
                  1)
            << till.scripted.Messages().join(u'|').toStdString();
        GiveBackCash(till, order);
        return order;
    }

    // Splits the first line of the till's current order off into an order of its own; that
    // order's key.
    int SplitFirstLine(TTill& till, int order) {
        const auto splitting = WhenModalShows<TfrmSplitOrder>([](TfrmSplitOrder& dlg) {
            dlg.grdSource->selectRow(0);
            QTest::mouseClick(dlg.btnOneRight, Qt::LeftButton);
            QTest::mouseClick(dlg.btnClose, Qt::LeftButton);
        });
        till.window->Execute(QStringLiteral("actSplitOrder"));
        StopWaiting(splitting);
        return static_cast<int>(
            Number(QStringLiteral("select coalesce(max(orderid), 0) from SOrder where orderid>%1")
                       .arg(order)));
    }

    // The till shows the order from its orders list (also one of another till).
    void ShowOrder(TTill& till, int order) {
        TfrmOrdersList* list = PickFromList(till, order);
        ASSERT_NE(list, nullptr) << "order " << order << " not in the orders list";
        QTest::mouseClick(list->btnShow, Qt::LeftButton);
        ASSERT_NE(till.Order(), nullptr);
    }

    // A card taken on the till while the gateway cannot be reached is kept for later; the order
    // stays open until the other till, with the gateway back, processes it at its close.
    void HeldCardClosedOnTheOther(TTill& first, TTill& second) {
        const quint16 port = gateway.serverPort();
        gateway.close();
        const int order = Sell(first, {QStringLiteral("1030"), QStringLiteral("2*1029")});
        first.scripted.Reset();
        first.scripted.Answer(TModalResult::No);  // not processed now
        bool failedShown = false;
        first.CloseOrder([&](TfrmTakePayment& frm) {
            QTest::mouseClick(frm.MethodButton(QStringLiteral("Credit Card")), Qt::LeftButton);
            const auto swipe = WhenModalShows<TfrmReadingCard>([](TfrmReadingCard& dlg) {
                QTest::keyClicks(dlg.edtTrack, QString::fromLatin1(kTrack));
                QTest::keyClick(dlg.edtTrack, Qt::Key_Return);
            });
            const auto failed = WhenModalReady<TfrmProcessingCard>(
                [](TfrmProcessingCard& dlg) { return dlg.btnCancel->isVisible(); },
                [&](TfrmProcessingCard& dlg) {
                    failedShown = true;
                    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
                });
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
            StopWaiting(swipe);
            StopWaiting(failed);
            if (frm.isVisible()) QTest::mouseClick(frm.btnCancel, Qt::LeftButton);
        });
        EXPECT_TRUE(failedShown);
        EXPECT_EQ(Status(order), 0) << first.scripted.Messages().join(u'|').toStdString();
        ASSERT_TRUE(gateway.listen(QHostAddress::LocalHost, port));

        ShowOrder(second, order);
        second.scripted.Reset();
        second.scripted.Answer(TModalResult::Yes);  // process the kept card now
        second.CloseOrder([](TfrmTakePayment& frm) {
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 1)
            << "held card: " << second.scripted.Messages().join(u'|').toStdString();
    }

    // The gateway takes a charge and never answers: after the card client's wait the cashier
    // is told it is not known whether the card was charged, cancels, and takes cash instead.
    void CardStallsOnce(TTill& till) {
        unansweredCharges << static_cast<int>(gateway.requests.size());
        gateway.answers = {{0, {}}, {200, kApproved}};
        const int order = Sell(till, {QStringLiteral("1012"), QStringLiteral("1018")});
        QStringList lines;
        till.scripted.Reset();
        till.CloseOrder([&](TfrmTakePayment& frm) {
            QTest::mouseClick(frm.MethodButton(QStringLiteral("Credit Card")), Qt::LeftButton);
            const auto swipe = WhenModalShows<TfrmReadingCard>([](TfrmReadingCard& dlg) {
                QTest::keyClicks(dlg.edtTrack, QString::fromLatin1(kTrack));
                QTest::keyClick(dlg.edtTrack, Qt::Key_Return);
            });
            const auto failed = WhenModalReady<TfrmProcessingCard>(
                [](TfrmProcessingCard& dlg) { return dlg.btnCancel->isVisible(); },
                [&](TfrmProcessingCard& dlg) {
                    for (int i = 0; i < dlg.lstStatus->count(); ++i)
                        lines << dlg.lstStatus->item(i)->text();
                    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
                });
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
            StopWaiting(swipe);
            StopWaiting(failed);
            if (frm.isVisible()) QTest::mouseClick(frm.btnCancel, Qt::LeftButton);
        });
        gateway.answers = {{200, kApproved}};
        std::printf("card stalled: %s | %s\n", qPrintable(lines.join(u'/')),
                    qPrintable(till.scripted.Messages().join(u'|')));
        EXPECT_EQ(Status(order), 0);
        EXPECT_EQ(Number(QStringLiteral("select count(*) from OrderPmnt where orderid=%1 and "
                                        "authcode is not null")
                             .arg(order)),
                  0);
        till.scripted.Reset();
        PayCash(till, order);
    }

    // A third till, run as a process of its own, is killed (SIGKILL) while its card payment
    // waits for the gateway; the till is started again on the same workstation, finds the
    // order open and takes it in cash. The charge the gateway never answered is not a payment.
    void TillKilledInThePayment() {
        gateway.answers = {{0, {}}, {200, kApproved}};  // the next request waits for ever
        const int requestsBefore = static_cast<int>(gateway.requests.size());
        unansweredCharges << requestsBefore;
        const int ordersBefore = rows->NewestOrder();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TILLORA_SHOP_DAY_CHILD"), ConnectionString());
        env.insert(QStringLiteral("TILLORA_SHOP_DAY_LINES"), Lines());
        env.insert(QStringLiteral("TILLORA_COMPUTER_NAME"), QStringLiteral("TILL-C"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("TILL-C")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TILLORA_SHOP_DAY_LOG"), work.filePath(QStringLiteral("log-c")));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ShopDayTill.*")});
        QElapsedTimer waited;
        waited.start();
        while (gateway.requests.size() == requestsBefore && waited.elapsed() < 90000 &&
               child.state() != QProcess::NotRunning)
            QTest::qWait(50);
        const bool reachedGateway = gateway.requests.size() > requestsBefore;
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(20000);
        // The killed till could not remove its data folder.
        const QString childOut = QString::fromUtf8(child.readAll());
        const auto folder =
            QRegularExpression(QStringLiteral("data folder: (\\S+)")).match(childOut);
        if (folder.hasMatch()) QDir(folder.captured(1)).removeRecursively();
        gateway.answers = {{200, kApproved}};
        ASSERT_TRUE(reachedGateway) << "the till never asked the gateway:\n"
                                    << childOut.right(3000).toStdString();
        const int order = rows->NewestOrder();
        ASSERT_GT(order, ordersBefore);
        EXPECT_EQ(Status(order), 0);
        std::printf(
            "till C killed in the payment of order %d; payments left: %d\n", order,
            static_cast<int>(Number(
                QStringLiteral("select count(*) from OrderPmnt where orderid=%1").arg(order))));

        c = std::make_unique<TTill>(clock);
        ASSERT_TRUE(StartTill(*c, QStringLiteral("TILL-C")));
        BeginCash(*c);
        ShowOrder(*c, order);
        PayCash(*c, order);
    }

    // The demo store's "cashier" (a role with orders, quotes, clients and shifts) at till A's
    // workstation: what the role leaves out is refused, and nothing is written for it.
    void SecondCashierRefused(int closedSale) {
        TTill cashier{clock};
        cashier.user = QStringLiteral("cashier");
        ASSERT_TRUE(StartTill(cashier, QStringLiteral("TILL-A")));
        QStringList faults;
        for (const char* command :
             {"actReports", "actPreferences", "actShowPropSettings", "actShowWorkers"}) {
            const QString name = QString::fromLatin1(command);
            QAction* action = cashier.window->Action(name);
            if (action && action->isVisible())
                faults << QStringLiteral("%1 shown in the menu").arg(name);
            // The command's key does nothing either: no window opens.
            QString opened;
            const auto watch = WhenModalShows<QDialog>([&opened](QDialog& dlg) {
                opened = QString::fromLatin1(dlg.metaObject()->className());
                dlg.reject();
            });
            cashier.window->Execute(name);
            StopWaiting(watch);
            if (!opened.isEmpty()) faults << QStringLiteral("%1 opened %2").arg(name, opened);
        }
        const int newest = rows->NewestOrder();
        if (TfrmOrdersList* list = PickFromList(cashier, closedSale)) {
            if (list->btnRefund->isVisible() && list->btnRefund->isEnabled())
                QTest::mouseClick(list->btnRefund, Qt::LeftButton);
        } else {
            faults << QStringLiteral("the orders list does not show order %1").arg(closedSale);
        }
        if (rows->NewestOrder() != newest) faults << QStringLiteral("a refund was made");
        std::printf("cashier was told: %s\n", qPrintable(cashier.scripted.Messages().join(u'|')));
        for (const QString& f : faults) ADD_FAILURE() << "cashier: " << f.toStdString();
    }

    // F7 on the till's current order; once more when lines are left unsent (the kitchen
    // printer dropped the connection). What the cashier was told.
    QString SendToKitchen(TTill& till, int order) {
        till.scripted.Reset();
        till.window->Execute(QStringLiteral("actPrintNotifications"));
        const int unsent = static_cast<int>(
            Number(QStringLiteral("select count(*) from MenuItem where orderid=%1 and status=0")
                       .arg(order)));
        const QString told = till.scripted.Messages().join(u'|');
        if (unsent > 0) till.window->Execute(QStringLiteral("actPrintNotifications"));
        return told;
    }

    // "Print Bill" on the till's current order, left open to be paid.
    void PrintBill(TTill& till, int order) {
        till.scripted.Reset();
        till.window->Execute(QStringLiteral("actPrintBill"));
        // The first time the cashier is asked whether printed bills close their orders; the
        // unanswered question keeps this one open.
        for (const QString& m : till.scripted.Messages())
            EXPECT_TRUE(m.startsWith(QStringLiteral("You just printed the bill")))
                << m.toStdString();
        EXPECT_EQ(Status(order), 0);
        billedOrders << order;
    }

    // Each bill printed is on the receipt printer with its order's total.
    void CheckBills() {
        QStringList faults;
        const QByteArray printed = receipt.All();
        for (int order : billedOrders) {
            const QByteArray total = QByteArray::number(
                Number(QStringLiteral("select total from SOrder where orderid=%1").arg(order)), 'f',
                2);
            if (!printed.contains(total))
                faults << QStringLiteral("order %1: total %2 not on the receipt printer")
                              .arg(order)
                              .arg(QString::fromLatin1(total));
        }
        if (billedOrders.isEmpty() || printed.isEmpty())
            faults << QStringLiteral("no bill printed");
        invariants.Report(
            QStringLiteral("every bill printed shows its order's total"), faults,
            QStringLiteral("%1 bills, %2 bytes").arg(billedOrders.size()).arg(printed.size()));
    }

    // Each kitchen line sent is on the kitchen printer exactly once.
    void CheckKitchen() {
        QStringList faults;
        const QByteArray printed = kitchen->All();
        int lines = 0;
        for (const auto& l : Rows("select i.name, count(*) from MenuItem m join Item i on "
                                  "i.itemid=m.itemid join ItemCat c on c.itemcatid=i.itemcatid "
                                  "where c.name='Bakery' and m.status<>0 and m.orderid in (" +
                                  kitchenOrders.join(u',') + ") group by i.name")) {
            const int times = static_cast<int>(printed.count(l[0].toString().toUtf8()));
            lines += l[1].toInt();
            if (times != l[1].toInt())
                faults << QStringLiteral("%1: %2 lines sent, printed %3 times")
                              .arg(l[0].toString())
                              .arg(l[1].toInt())
                              .arg(times);
        }
        if (lines == 0) faults << QStringLiteral("no kitchen line was sent");
        invariants.Report(QStringLiteral("every kitchen line printed exactly once"), faults,
                          QStringLiteral("%1 lines, %2 connections")
                              .arg(lines)
                              .arg(kitchen->Connections().size()));
    }

    // Till B's fiscal printer stops answering in the middle of a receipt: the order stays
    // open with its payment; the administrator records that the printer has no receipt of it
    // (tillora-admin fiscal check / resolve), and closing again registers it once.
    void FiscalPrinterStopsOnce() {
        const int order = Sell(*b, {QStringLiteral("1021"), QStringLiteral("2*1022")});
        fiscal.SetAnswerAfter(static_cast<int>(fiscal.Frames().size()) + 1, {});
        double due = 0;
        b->scripted.Reset();
        b->CloseOrder([&](TfrmTakePayment& frm) {
            due = DueOf(frm);
            PayWith(frm, QStringLiteral("Cash"), QString::number(due, 'f', 2));
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 0) << "closed although the fiscal printer stopped";
        std::printf("fiscal printer stopped: %s\n", qPrintable(b->scripted.Messages().join(u'|')));
        fiscal.SetAnswerAfter(-1, {});
        const auto check = Admin({QStringLiteral("fiscal"), QStringLiteral("check"), adminDb});
        EXPECT_TRUE(check.out.contains(QStringLiteral("order %1\t").arg(order)))
            << check.out.toStdString();
        Admin({QStringLiteral("fiscal"), QStringLiteral("resolve"), adminDb, QString::number(order),
               QStringLiteral("not-registered")});
        b->scripted.Reset();
        b->CloseOrder([](TfrmTakePayment& frm) {
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
            if (frm.isVisible()) frm.reject();
        });
        EXPECT_EQ(Status(order), 1)
            << "fiscal close again: " << b->scripted.Messages().join(u'|').toStdString();
        if (Status(order) == 1) cashInDrawer[b.get()] += due;
    }

    // Every order closed on till B is on its fiscal printer exactly once, with what was paid.
    void CheckFiscal() {
        QStringList faults;
        // Receipts: "F2;1" opens one, "F2;2;<cents>;..." is a payment of it, at the amount
        // tendered (the printer gives the change). A receipt whose
        // printer stopped answering is cut short and does not count.
        QList<qint64> receipts;
        bool open = false;
        for (const QByteArray& frame : fiscal.Frames()) {
            const QByteArray body = frame.mid(2, frame.size() - 6);
            if (body == "F2;1") {
                receipts << 0;
                open = true;
            } else if (open && body.startsWith("F2;2;")) {
                receipts.last() += body.split(';').value(2).toLongLong();
            }
        }
        QList<qint64> paid;
        for (const auto& o : Rows(QStringLiteral(
                 "select o.orderid, (select coalesce(sum(p.paid), 0) from OrderPmnt p where "
                 "p.orderid=o.orderid) from SOrder o where o.fiscalized='1'")))
            paid << std::llround(o[1].toDouble() * 100);
        const int closedOnB = static_cast<int>(Number(
            QStringLiteral("select count(*) from SOrder o where o.status in (1, 2, 3) and exists "
                           "(select 1 from OrderPmnt p where p.orderid=o.orderid and "
                           "p.workstationid=%1) and not exists (select 1 from OrderPmnt p where "
                           "p.orderid=o.orderid and p.workstationid<>%1)")
                .arg(b->Session().workstationId)));
        // The receipt cut short is the first one after the printer stopped; it is not counted.
        QList<qint64> whole = receipts;
        whole.removeAll(0);
        std::sort(whole.begin(), whole.end());
        std::sort(paid.begin(), paid.end());
        if (paid.size() < closedOnB)
            faults << QStringLiteral("%1 orders closed on B, %2 registered")
                          .arg(closedOnB)
                          .arg(paid.size());
        if (whole != paid) {
            QStringList w, p;
            for (qint64 v : whole) w << QString::number(v);
            for (qint64 v : paid) p << QString::number(v);
            faults << QStringLiteral("receipts [%1], orders paid [%2]")
                          .arg(w.join(u','), p.join(u','));
        }
        invariants.Report(
            QStringLiteral("every fiscal receipt registered once, equal to the amount paid"),
            faults, QStringLiteral("%1 receipts").arg(whole.size()));
    }

    // ---- the drawer ----

    void BeginCash(TTill& till) {
        const auto enter = WhenModalShows<TfrmEnterCash>([](TfrmEnterCash& frm) {
            frm.edtAmount->setText(QString::number(kBeginCash, 'f', 2));
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
        });
        till.window->Execute(QStringLiteral("actEnterBeginCash"));
        StopWaiting(enter);
        cashInDrawer[&till] += kBeginCash;
    }

    // Reconciles the till: the cash counted is what the test put in plus over; other counted
    // methods are counted at what the till expects.
    void Reconcile(TTill& till, double over) {
        const double count = Cents(cashInDrawer[&till] + over);
        QStringList methods;
        const auto totals = OnEveryModal<TfrmMediaTotals>([&](TfrmMediaTotals& frm) {
            methods << frm.lblMethod->text();
            if (frm.lblMethod->text().contains(QStringLiteral("Cash")))
                frm.edtCount->setText(QString::number(count, 'f', 2));
            frm.edtLeave->setText(QStringLiteral("0"));
            QTest::mouseClick(frm.btnOK, Qt::LeftButton);
        });
        const auto preview = OnEveryModal<TfrmZOutPreview>(
            [](TfrmZOutPreview& frm) { QTest::mouseClick(frm.btnClose, Qt::LeftButton); });
        till.scripted.Reset();
        if (std::abs(over) > 0.001)
            till.scripted.Answer(TModalResult::Yes);  // "Your count does not match ..."
        till.scripted.Answer(TModalResult::Yes);      // "System will now reconcile."
        till.scripted.Answer(TModalResult::No);       // not on the bill printer
        till.window->Execute(QStringLiteral("actReconcile"));
        StopWaiting(totals);
        StopWaiting(preview);
        EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("Done!")))
            << till.scripted.Messages().join(u'|').toStdString();
        const int drawer = static_cast<int>(
            Number(QStringLiteral("select max(zdrawerid) from ZDrawer where workstationid=%1")
                       .arg(till.Session().workstationId)));
        drawerCash[drawer] = cashInDrawer[&till];
        drawerOver[drawer] = over;
        cashInDrawer[&till] = 0;
        std::printf("reconciled workstation %s: methods %s, cash counted %.2f\n",
                    qPrintable(QString::number(till.Session().workstationId)),
                    qPrintable(methods.join(u',')), count);
    }

    void EndOfDay(TTill& till) {
        const auto day = WhenModalShows<TfrmEndOfDay>(
            [](TfrmEndOfDay& frm) { QTest::mouseClick(frm.btnOK, Qt::LeftButton); });
        const auto preview = OnEveryModal<TfrmZOutPreview>(
            [](TfrmZOutPreview& frm) { QTest::mouseClick(frm.btnClose, Qt::LeftButton); });
        till.scripted.Reset();
        till.window->Execute(QStringLiteral("actEndOfDay"));
        StopWaiting(day);
        StopWaiting(preview);
        EXPECT_TRUE(till.scripted.WasAsked(QStringLiteral("Done!")))
            << till.scripted.Messages().join(u'|').toStdString();
    }

    // ---- the administration program ----

    struct TRun {
        int code = -1;
        QString out, err;
    };
    TRun Admin(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TILLORA_DB_USER"), db->Params().user);
        env.insert(QStringLiteral("TILLORA_DB_PASSWORD"), db->Params().password);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TILLORA_ADMIN_PROGRAM), args);
        TRun r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        std::printf("tillora-admin %s: exit %d%s\n", qPrintable(args.value(0)), r.code,
                    r.code ? qPrintable(u' ' + r.err.trimmed()) : "");
        return r;
    }

    // ---- reading the store ----

    QList<QVariantList> Rows(const QString& sql) {
        QList<QVariantList> out;
        TQuery q(db->Connection(), sql);
        q.Open();
        for (; !q.Eof(); q.Next()) {
            QVariantList row;
            for (int i = 0; i < q.FieldNames().size(); ++i) row << q.Field(i).Value();
            out << row;
        }
        return out;
    }
    double Number(const QString& sql) {
        const auto r = Rows(sql);
        return r.isEmpty() || r[0].isEmpty() ? 0.0 : r[0][0].toDouble();
    }

    // ---- invariants ----

    // Every closed order's figures from its own lines: subtotal the sum of the lines, the tax
    // the rate of the taxable part after the discount, the total the sum of both.
    void CheckOrderTotals() {
        QStringList faults;
        int checked = 0;
        for (const auto& o :
             Rows("select orderid, subtotal, coalesce(discount, 0), coalesce(tax, 0), total, "
                  "coalesce(tax_perc, 0) from SOrder where status in (1, 2, 3) and ordertype=1")) {
            const int id = o[0].toInt();
            double lines = 0, taxable = 0;
            for (const auto& l :
                 Rows(QStringLiteral("select m.qty, m.price, coalesce(t.modtotal, "
                                     "0), i.nontaxable from MenuItem m join Item i on "
                                     "i.itemid=m.itemid left join MenuModTotal t "
                                     "on t.menuitemid=m.menuitemid where "
                                     "m.orderid=%1")
                          .arg(id))) {
                const double amount = Cents(l[0].toDouble() * (l[1].toDouble() + l[2].toDouble()));
                lines += amount;
                if (l[3].toString() != u"1") taxable += amount;
            }
            const double subtotal = o[1].toDouble(), discount = o[2].toDouble(),
                         tax = o[3].toDouble(), total = o[4].toDouble();
            // The discount lowers the taxable part in proportion.
            const double taxedBase =
                subtotal == 0 ? taxable : taxable * (subtotal - discount) / subtotal;
            const double expectTax = Cents(taxedBase * o[5].toDouble() / 100.0);
            ++checked;
            if (std::abs(Cents(lines) - subtotal) > 0.005)
                faults << QStringLiteral("order %1 subtotal %2 lines %3")
                              .arg(id)
                              .arg(subtotal)
                              .arg(lines);
            if (std::abs(expectTax - tax) > 0.005)
                faults << QStringLiteral("order %1 tax %2 expected %3")
                              .arg(id)
                              .arg(tax)
                              .arg(expectTax);
            if (std::abs(Cents(subtotal - discount + tax) - total) > 0.005)
                faults << QStringLiteral("order %1 total %2 != %3 - %4 + %5")
                              .arg(id)
                              .arg(total)
                              .arg(subtotal)
                              .arg(discount)
                              .arg(tax);
        }
        invariants.Report(QStringLiteral("order totals equal their lines, discounts and taxes"),
                          faults, QStringLiteral("%1 orders").arg(checked));
    }

    // Each drawer: the cash payments counted into it equal its count less its begin cash and
    // the deliberate over/short; and what was paid in cash is what the test put in.
    void CheckDrawers() {
        QStringList faults;
        const auto drawers = Rows("select zdrawerid from ZDrawer order by zdrawerid");
        for (const auto& d : drawers) {
            const int drawer = d[0].toInt();
            if (!drawerCash.count(drawer)) {
                faults << QStringLiteral("drawer %1 was not reconciled by the day").arg(drawer);
                continue;
            }
            const double paid = Number(
                QStringLiteral("select coalesce(sum(net), 0) from OrderPmnt where zdrawerid=%1 "
                               "and payoptionid=1")
                    .arg(drawer));
            const auto c = Rows(QStringLiteral("select zbegin, zcount from ZMediaCount where "
                                               "zdrawerid=%1 and payoptionid=1")
                                    .arg(drawer));
            if (c.size() != 1) {
                faults << QStringLiteral("drawer %1 has %2 cash counts").arg(drawer).arg(c.size());
                continue;
            }
            const double begin = c[0][0].toDouble(), counted = c[0][1].toDouble();
            const double over = drawerOver[drawer];
            if (std::abs(Cents(begin + paid + over) - counted) > 0.005)
                faults << QStringLiteral("drawer %1: begin %2 + cash paid %3 + over %4 != count %5")
                              .arg(drawer)
                              .arg(begin)
                              .arg(paid)
                              .arg(over)
                              .arg(counted);
            if (std::abs(Cents(begin + paid) - Cents(drawerCash[drawer])) > 0.005)
                faults << QStringLiteral("drawer %1: payments %2 but %3 went into it")
                              .arg(drawer)
                              .arg(begin + paid)
                              .arg(drawerCash[drawer]);
        }
        invariants.Report(QStringLiteral("each drawer's payments equal its count and over/short"),
                          faults, QStringLiteral("%1 drawers").arg(drawers.size()));
    }

    // The figures of a printed Z-out: "Total" (the net column of the sales), and per payment
    // method "<method>/Begin", "/Net", "/Count".
    static QMap<QString, double> ZOutFigures(const QString& text) {
        QMap<QString, double> figures;
        const QRegularExpression total(
            QStringLiteral("^\\s*Total\\s+(-?[0-9.]+)\\s+(-?[0-9.]+)\\s+(-?[0-9.]+)\\s*$"));
        const QRegularExpression field(QStringLiteral("^\\s*([A-Za-z]+):\\s+(-?[0-9.]+)\\s*$"));
        const QRegularExpression heading(QStringLiteral("^\\s+([A-Za-z][A-Za-z ]*[A-Za-z])\\s*$"));
        QString method;
        for (const QString& line : text.split(u'\n')) {
            if (const auto m = total.match(line); m.hasMatch() && !figures.contains("Total"))
                figures.insert(QStringLiteral("Total"), m.captured(3).toDouble());
            else if (const auto h = heading.match(line); h.hasMatch())
                method = h.captured(1);
            else if (const auto f = field.match(line); f.hasMatch() && !method.isEmpty())
                figures.insert(method + u'/' + f.captured(1), f.captured(2).toDouble());
        }
        return figures;
    }

    // Each paid order is in exactly one drawer's Z-out, and the drawers make up the day.
    void CheckZOuts() {
        QStringList faults;
        for (const auto& r :
             Rows("select o.orderid, count(distinct p.zdrawerid), count(*) - count(p.zdrawerid) "
                  "from SOrder o join OrderPmnt p on p.orderid=o.orderid where o.ordertype=1 "
                  "and o.status in (1, 2, 3) group by o.orderid having count(distinct p.zdrawerid) "
                  "<> 1 or count(*) <> count(p.zdrawerid)"))
            faults << QStringLiteral("order %1 in %2 drawers, %3 payments in none")
                          .arg(r[0].toInt())
                          .arg(r[1].toInt())
                          .arg(r[2].toInt());
        const auto sites = Rows("select zsiteid from ZSite");
        if (sites.size() != 1) faults << QStringLiteral("%1 days closed").arg(sites.size());
        const int site = sites.isEmpty() ? 0 : sites[0][0].toInt();
        const double drawers = Number(
            QStringLiteral("select coalesce(sum(p.net), 0) from OrderPmnt p join ZDrawer d on "
                           "d.zdrawerid=p.zdrawerid where d.zsiteid=%1")
                .arg(site));
        const double day =
            Number(QStringLiteral("select coalesce(sum(net), 0) from OrderPmnt where zsiteid=%1")
                       .arg(site));
        const double all = Number("select coalesce(sum(net), 0) from OrderPmnt");
        if (std::abs(drawers - day) > 0.005 || std::abs(day - all) > 0.005)
            faults << QStringLiteral("drawers %1, day %2, all payments %3")
                          .arg(drawers)
                          .arg(day)
                          .arg(all);
        QMap<QString, double> drawerSums;
        for (const auto& d : Rows("select zdrawerid from ZDrawer")) {
            const auto z = Admin(
                {QStringLiteral("zout"), adminDb, QStringLiteral("--drawer"), d[0].toString()});
            for (const auto& [key, value] : ZOutFigures(z.out).toStdMap()) drawerSums[key] += value;
            if (z.code != 0)
                faults
                    << QStringLiteral("zout --drawer %1: %2").arg(d[0].toString(), z.err.trimmed());
        }
        const auto z = Admin(
            {QStringLiteral("zout"), adminDb, QStringLiteral("--site"), QString::number(site)});
        // The printed Z-outs of the drawers add up to the day's, figure by figure, and the
        // day's net total is the orders'.
        const QMap<QString, double> dayFigures = ZOutFigures(z.out);
        for (const char* key : {"Total", "Cash/Net", "Cash/Count", "Credit Card/Net"})
            if (!dayFigures.contains(QString::fromLatin1(key)))
                faults
                    << QStringLiteral("the day's Z-out shows no %1").arg(QString::fromLatin1(key));
        for (auto it = dayFigures.begin(); it != dayFigures.end(); ++it)
            if ((it.key() == u"Total" || it.key().endsWith(u"/Net") ||
                 it.key().endsWith(u"/Begin") || it.key().endsWith(u"/Count")) &&
                std::abs(drawerSums.value(it.key()) - it.value()) > 0.005)
                faults << QStringLiteral("Z-outs: %1 of the drawers %2, of the day %3")
                              .arg(it.key())
                              .arg(drawerSums.value(it.key()))
                              .arg(it.value());
        if (std::abs(dayFigures.value(QStringLiteral("Total")) - SalesOfTheDay()) > 0.005)
            faults << QStringLiteral("the day's Z-out total %1, the orders %2")
                          .arg(dayFigures.value(QStringLiteral("Total")))
                          .arg(SalesOfTheDay());
        if (z.code != 0) faults << QStringLiteral("zout --site: %1").arg(z.err.trimmed());
        invariants.Report(
            QStringLiteral("each order in one drawer's Z-out, the drawers' Z-outs make the day's"),
            faults, QStringLiteral("%1 figures").arg(dayFigures.size()));
    }

    // Stock on hand of each tracked item: received less sold plus refunded, from the lines.
    void CheckStock() {
        QStringList faults;
        for (int item : stockItems) {
            const double onHand =
                Number(QStringLiteral("select coalesce(sum(qty), 0) from InvChange where itemid=%1")
                           .arg(item));
            // A refund line holds the quantity given back at a negative price.
            const double sold = Number(
                QStringLiteral("select coalesce(sum(iif(m.price < 0, -m.qty, m.qty)), 0) from "
                               "MenuItem m join SOrder o on o.orderid=m.orderid where m.itemid=%1 "
                               "and o.ordertype=1 and o.status in (1, 2, 3)")
                    .arg(item));
            if (std::abs(onHand - (kStockReceived - sold)) > 1e-6)
                faults << QStringLiteral("item %1 on hand %2, received %3 sold %4")
                              .arg(item)
                              .arg(onHand)
                              .arg(kStockReceived)
                              .arg(sold);
        }
        invariants.Report(QStringLiteral("stock on hand equals receipts less sales plus refunds"),
                          faults, QStringLiteral("%1 items").arg(stockItems.size()));
    }

    // The sum of the day's closed sales (the orders' own totals).
    double SalesOfTheDay() {
        return Number(
            "select coalesce(sum(total), 0) from SOrder where ordertype=1 and status in (1, 2, 3)");
    }

    // tillora-admin's "Sales by day" equals the sum of the orders.
    void CheckAdminReport() {
        QStringList faults;
        const auto r = Admin({QStringLiteral("report"), adminDb, QStringLiteral("0"),
                              QStringLiteral("--format"), QStringLiteral("csv"),
                              QStringLiteral("--config"), a->dir.filePath("default.cfg")});
        if (r.code != 0) faults << r.err.trimmed();
        // "Day,Orders,Subtotal,Total" and a last line "Total,..."
        double reported = -1;
        for (const QString& line : r.out.split(u'\n'))
            if (line.startsWith(QStringLiteral("Total,")))
                reported = line.section(u',', 3, 3).toDouble();
        const double sales = SalesOfTheDay();
        if (std::abs(reported - sales) > 0.005)
            faults << QStringLiteral("report %1, orders %2: %3")
                          .arg(reported)
                          .arg(sales)
                          .arg(r.out.left(300));
        invariants.Report(QStringLiteral("tillora-admin's sales by day equal the orders"), faults,
                          QString::number(sales, 'f', 2));
    }

    // The accounting export of the day balances.
    void CheckExport() {
        QStringList faults;
        const QString file = work.filePath(QStringLiteral("export/day.txt"));
        const auto r = Admin({QStringLiteral("export"), QStringLiteral("accounting"), adminDb,
                              QString::number(Site()), file, QStringLiteral("--config"),
                              a->dir.filePath("default.cfg")});
        if (r.code != 0) faults << r.err.trimmed();
        // Tab-separated TRNS and SPL lines, the amount last: they add up to zero; the sales
        // line is the day's sales before tax, the tax lines its tax.
        QFile f(file);
        double sum = 0, sales = 0, tax = 0;
        int lines = 0;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QList<QByteArray> cols = line.trimmed().split('\t');
                if (cols.value(0) != "TRNS" && cols.value(0) != "SPL") continue;
                const double amount = cols.last().toDouble();
                sum += amount;
                ++lines;
                if (cols.value(0) == "TRNS") sales = -amount;
                if (cols.contains("Sales Tax")) tax = -amount;
            }
        const auto day = Rows(
            "select coalesce(sum(subtotal - coalesce(discount, 0)), 0), "
            "coalesce(sum(tax), 0) from SOrder where ordertype=1 and status in (1, 2, 3)");
        if (lines == 0) faults << QStringLiteral("no lines in %1").arg(file);
        if (std::abs(sum) > 0.005) faults << QStringLiteral("the lines add up to %1").arg(sum);
        if (!day.isEmpty() && (std::abs(sales - day[0][0].toDouble()) > 0.005 ||
                               std::abs(tax - day[0][1].toDouble()) > 0.005))
            faults << QStringLiteral("sales %1 tax %2, the orders %3 and %4")
                          .arg(sales)
                          .arg(tax)
                          .arg(day[0][0].toDouble())
                          .arg(day[0][1].toDouble());
        invariants.Report(QStringLiteral("the accounting export balances"), faults,
                          QStringLiteral("%1 lines").arg(lines));
    }

    // The backup restores to the same rows, and db check finds both sound.
    void CheckBackup() {
        QStringList faults;
        // Named after the store, so that runs side by side on one server do not meet.
        const QString base = TestServerDir() + u'/' + QFileInfo(db->Path()).completeBaseName();
        const QString file = base + QStringLiteral("-backup.fbk");
        const QString copy = base + QStringLiteral("-restored.fdb");
        QFile::remove(file);
        const auto server = *TestServerParams();
        const QString copyArg =
            QStringLiteral("%1/%2:%3").arg(server.host).arg(server.port).arg(copy);
        for (const QStringList& args :
             {QStringList{"db", "check", adminDb}, QStringList{"db", "backup", adminDb, file},
              QStringList{"db", "restore", file, copyArg, "--replace"},
              QStringList{"db", "check", copyArg}}) {
            const auto r = Admin(args);
            if (r.code != 0)
                faults << args.mid(0, 2).join(u' ') + QStringLiteral(": ") + r.err.trimmed();
        }
        if (faults.isEmpty()) {
            TDbParams p = server;
            p.database = copy;
            TFbConnection restored;
            restored.Open(p);
            // Each table's row count and a sum over its figures, here and in the copy.
            const struct {
                const char* table;
                const char* figures;
            } tables[] = {
                {"SOrder", "sum(total) + sum(status)"},
                {"MenuItem", "sum(qty * price) + sum(status)"},
                {"OrderPmnt", "sum(net) + sum(coalesce(zdrawerid, 0))"},
                {"InvChange", "sum(qty)"},
                {"ZDrawer", "sum(workstationid)"},
                {"ZMediaCount", "sum(zcount) + sum(zbegin)"},
                {"ZSite", "sum(zsiteid)"},
                {"GiftCard", "sum(balance)"},
                {"LoyaltyPoint", "sum(points)"},
                {"Item", "sum(price)"},
            };
            for (const auto& t : tables) {
                const QString sql =
                    QStringLiteral("select count(*), coalesce(%1, 0) from %2")
                        .arg(QString::fromLatin1(t.figures), QString::fromLatin1(t.table));
                TQuery there(restored, sql);
                there.Open();
                const auto here = Rows(sql);
                if (there.Field(0).AsInteger() != here[0][0].toInt() ||
                    std::abs(there.Field(1).AsFloat() - here[0][1].toDouble()) > 0.005)
                    faults << QStringLiteral("%1: %2 rows (%3), restored %4 (%5)")
                                  .arg(QString::fromLatin1(t.table))
                                  .arg(here[0][0].toInt())
                                  .arg(here[0][1].toDouble())
                                  .arg(there.Field(0).AsInteger())
                                  .arg(there.Field(1).AsFloat());
            }
            restored.DropDatabase();
        }
        QFile::remove(file);
        invariants.Report(QStringLiteral("the backup restores to the same rows and is sound"),
                          faults);
    }

    // The report server (tillora-admin web serve) shows the day's sales as the orders hold
    // them: the totals of the sales by item page for the day.
    void CheckReportServer() {
        QStringList faults;
        quint16 port = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        QProcess web;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TILLORA_DB_USER"), db->Params().user);
        env.insert(QStringLiteral("TILLORA_DB_PASSWORD"), db->Params().password);
        web.setProcessEnvironment(env);
        web.start(
            QStringLiteral(TILLORA_ADMIN_PROGRAM),
            {QStringLiteral("web"), QStringLiteral("serve"), adminDb, QStringLiteral("--port"),
             QString::number(port), QStringLiteral("--config"), a->dir.filePath("default.cfg")});
        THttpFetch login;
        const QByteArray form = QByteArray("login=admin&password=") + TTill::kPassword;
        for (int i = 0; i < 150; ++i) {
            login = HttpFetch(port, "/login", {}, &form, 10);
            if (login.status != 0) break;
            QThread::msleep(200);
        }
        QByteArray cookie;
        for (const QByteArray& line : login.headers.split('\n'))
            if (line.toLower().startsWith("set-cookie:")) {
                cookie = line.mid(11).trimmed();
                cookie = cookie.left(cookie.indexOf(';'));
            }
        if (login.status != 303 || cookie.isEmpty())
            faults << QStringLiteral("login answered %1").arg(login.status);
        double shown = -1;
        if (faults.isEmpty()) {
            const QDate day = Rows("select cast(min(sdate) as date) from SOrder")[0][0].toDate();
            const QByteArray date = "ForDate=" + QUrl::toPercentEncoding(QLocale::c().toString(
                                                     day, QStringLiteral("d MMM yyyy")));
            const THttpFetch page = HttpFetch(port, "/salesbyitem", cookie, &date, 30);
            const QString body = QString::fromUtf8(page.body);
            // "Grand Total": the lines before tax, then with their share of tax and discount,
            // each row rounded to the cent.
            const auto m =
                QRegularExpression(QStringLiteral("Grand Total</td><td>[^0-9-]*(-?[0-9,]+\\.[0-9]+)"
                                                  "</td><td>[^0-9-]*(-?[0-9,]+\\.[0-9]+)"))
                    .match(body);
            const int itemRows = static_cast<int>(body.count(QStringLiteral("<tr><td>"))) - 1;
            if (!m.hasMatch()) {
                faults << QStringLiteral("no totals on the page (%1): %2")
                              .arg(page.status)
                              .arg(body.right(400));
            } else {
                shown = m.captured(2).remove(u',').toDouble();
                const double lines = m.captured(1).remove(u',').toDouble();
                const double subtotals = Number(
                    "select coalesce(sum(subtotal), 0) from SOrder where ordertype=1 and status in "
                    "(1, 3)");
                if (std::abs(lines - subtotals) > 0.005)
                    faults << QStringLiteral("the lines %1, the orders' subtotals %2")
                                  .arg(lines)
                                  .arg(subtotals);
                // Each row's share of the tax is rounded on its own: up to half a cent a row.
                if (std::abs(shown - SalesOfTheDay()) > 0.005 * std::max(itemRows, 1) + 1e-9)
                    faults << QStringLiteral("the report server shows %1, the orders hold %2")
                                  .arg(shown)
                                  .arg(SalesOfTheDay());
            }
        }
        web.terminate();
        if (!web.waitForFinished(20000)) web.kill();
        invariants.Report(QStringLiteral("the report server's sales equal the orders"), faults,
                          QString::number(shown, 'f', 2));
    }

    int Site() {
        const auto s = Rows("select max(zsiteid) from ZSite");
        return s.isEmpty() ? 0 : s[0][0].toInt();
    }

    // No approved charge at the gateway without its payment row, none twice.
    void CheckCardCharges() {
        QStringList faults;
        int approved = 0;
        for (int i = 0; i < gateway.requests.size(); ++i) {
            if (unansweredCharges.contains(i)) continue;
            ++approved;
            const QString request = QString::fromUtf8(gateway.requests[i]);
            // The reference names the order ("O<order>-<n>") or, for a kept card processed
            // later, its payment row ("P<row>").
            const auto ref =
                QRegularExpression(QStringLiteral("<refId>([OP])([0-9]+)")).match(request);
            const auto amount =
                QRegularExpression(QStringLiteral("<amount>([0-9.]+)</amount>")).match(request);
            if (!ref.hasMatch() || !amount.hasMatch()) {
                faults << QStringLiteral("charge %1 names no order or amount").arg(i);
                continue;
            }
            const QString key =
                ref.captured(1) == u"O" ? QStringLiteral("orderid") : QStringLiteral("orderpmntid");
            const int rowsFor = static_cast<int>(Number(
                QStringLiteral("select count(*) from OrderPmnt where %1=%2 and payoptionid=6 "
                               "and authcode is not null and abs(paid - %3) < 0.005")
                    .arg(key, ref.captured(2), amount.captured(1))));
            if (rowsFor != 1)
                faults << QStringLiteral("charge %1 of %2 for %3 %4: %5 payment rows")
                              .arg(i)
                              .arg(amount.captured(1), key, ref.captured(2))
                              .arg(rowsFor);
        }
        const int rowsWithAuth =
            static_cast<int>(Number("select count(*) from OrderPmnt where payoptionid=6 and "
                                    "authcode is not null"));
        if (approved != rowsWithAuth)
            faults << QStringLiteral("%1 approved charges, %2 card payments with an authorization")
                          .arg(approved)
                          .arg(rowsWithAuth);
        invariants.Report(QStringLiteral("every approved card charge has its payment row"), faults,
                          QStringLiteral("%1 approved, %2 never answered")
                              .arg(approved)
                              .arg(unansweredCharges.size()));
    }

    // Each gift card's balance is its amount less what it paid; each client's points are the
    // points of the orders.
    void CheckGiftCardsAndPoints() {
        QStringList faults;
        for (const auto& g :
             Rows("select g.code, g.amount, g.balance, (select coalesce(sum(p.paid), 0) from "
                  "OrderPmnt p where p.payoptionid=4 and p.transid=cast(g.giftcardid as "
                  "varchar(20))) "
                  "from GiftCard g")) {
            if (std::abs(g[1].toDouble() - g[3].toDouble() - g[2].toDouble()) > 0.005)
                faults << QStringLiteral("card %1: amount %2, paid %3, balance %4")
                              .arg(g[0].toString())
                              .arg(g[1].toDouble())
                              .arg(g[3].toDouble())
                              .arg(g[2].toDouble());
        }
        for (const auto& c : Rows(
                 "select o.orderid, o.points, (select coalesce(sum(l.points), 0) from LoyaltyPoint "
                 "l where l.orderid=o.orderid) from SOrder o where o.clientid is not null and "
                 "o.status in (1, 2, 3)"))
            if (c[1].toInt() != c[2].toInt())
                faults << QStringLiteral("order %1: %2 points, %3 in the ledger")
                              .arg(c[0].toInt())
                              .arg(c[1].toInt())
                              .arg(c[2].toInt());
        invariants.Report(
            QStringLiteral("gift card balances and loyalty points follow their orders"), faults);
    }

    // The programs' logs hold no password, card number or connection string.
    void CheckLogs() {
        QStringList faults;
        const QByteArray secrets[] = {TTill::kPassword, db->Params().password.toUtf8(),
                                      "4111111111111111", ConnectionString().toUtf8(),
                                      db->Params().database.toUtf8() + ";"};
        int lines = 0;
        for (const char* folder : {"log/Logs", "log-c/Logs"}) {
            QDir logs(work.filePath(QString::fromLatin1(folder)));
            for (const QString& name : logs.entryList(QDir::Files)) {
                QFile f(logs.filePath(name));
                if (!f.open(QIODevice::ReadOnly)) continue;
                const QByteArray text = f.readAll();
                lines += static_cast<int>(text.count('\n'));
                for (const QByteArray& secret : secrets)
                    if (!secret.isEmpty() && text.contains(secret))
                        faults << QStringLiteral("%1 holds a secret (%2...)")
                                      .arg(f.fileName(), QString::fromUtf8(secret.left(4)));
            }
        }
        if (lines == 0) faults << QStringLiteral("no log lines found");
        invariants.Report(
            QStringLiteral("the logs hold no password, card number or connection string"), faults,
            QStringLiteral("%1 lines").arg(lines));
    }
};

TEST_F(ShopDay, TheDaysFiguresAgree) {
    Step("tills start");
    ASSERT_TRUE(StartTill(*a, QStringLiteral("TILL-A")));
    ASSERT_TRUE(StartTill(*b, QStringLiteral("TILL-B")));
    ASSERT_NE(a->Session().workstationId, b->Session().workstationId);

    Step("begin cash");
    BeginCash(*a);
    BeginCash(*b);

    // The morning: a dozen orders on the two tills, scanned, typed and multiplied.
    const struct {
        bool onA;
        QStringList entries;
        bool card;
    } morning[] = {
        {true, {"2000100010013", "3*1007"}, false},
        {false, {"1013", "1014", "2*1015"}, false},
        {true, {"1005", "2000500010255"}, true},
        {false, {"4*1019", "B10010"}, false},
        {true, {"1027", "1028"}, true},
        {false, {"1001", "1001", "1002"}, true},
        {true, {"10*1009"}, false},
        {false, {"291000000042", "1030"}, false},
        {true, {"1016", "1017", "1018"}, false},
        {false, {"1026", "2*1029"}, true},
        {true, {"1020", "1021", "1022", "1023"}, false},
        {false, {"1024", "1025"}, false},
    };
    for (const auto& s : morning) {
        TTill& till = s.onA ? *a : *b;
        Step(QStringLiteral("sale on %1: %2").arg(s.onA ? "A" : "B", s.entries.join(u' ')));
        const int order = Sell(till, s.entries);
        ASSERT_GT(order, 0);
        if (s.onA && billedOrders.size() < 3) PrintBill(till, order);
        if (s.card)
            PayCard(till, order);
        else
            PayCash(till, order);
    }

    Step("a discount and a client earning points; a client paying on account");
    {
        const int o = Sell(*a, {QStringLiteral("2*1005"), QStringLiteral("1016")});
        GiveDiscount(*a, QStringLiteral("10"));
        ChooseClient(*a, QStringLiteral("Costa"));
        PayCash(*a, o);
        const int p = Sell(*b, {QStringLiteral("1027")});
        ChooseClient(*b, QStringLiteral("Lind"));
        PayAll(*b, p, QStringLiteral("Account"));
    }

    Step("a gift card sold on A, spent on B");
    db->Connection().Execute(
        "insert into GiftCard (code, amount, balance, cdate) values ('DAY-25', 25, 25, "
        "current_timestamp)");
    {
        const int sale = SellGiftCard(*a, QStringLiteral("DAY-25"));
        PayCash(*a, sale);
        const int spend = Sell(*b, {QStringLiteral("1005"), QStringLiteral("1003")});
        PayGiftCard(*b, spend, QStringLiteral("DAY-25"));
    }

    Step(
        "kitchen slips with F7, the kitchen printer hanging up on one and switched off and on "
        "between two");
    {
        const int o = Sell(*a, {QStringLiteral("2*1009"), QStringLiteral("1013")});
        const QString told = SendToKitchen(*a, o);
        std::printf("first F7 told: %s\n", qPrintable(told));
        kitchenOrders << QString::number(o);
        PayCash(*a, o);
        // The printer hangs up on B's slip as it arrives: the slip is lost, B's cashier is
        // told, and the second F7 prints it.
        const int p = Sell(*b, {QStringLiteral("1010"), QStringLiteral("1011")});
        kitchen->HangUpOnNextJob();
        const QString lost = SendToKitchen(*b, p);
        if (!lost.contains(QStringLiteral("did not print")))
            ADD_FAILURE() << "a lost kitchen slip was not reported: " << lost.toStdString();
        kitchenOrders << QString::number(p);
        PayCash(*b, p);
        // Both tills' connections are dropped; A's next slip goes out on a new one.
        kitchen->DropConnections();
        QTest::qWait(200);
        const int q = Sell(*a, {QStringLiteral("1012")});
        SendToKitchen(*a, q);
        kitchenOrders << QString::number(q);
        PayCash(*a, q);
    }

    Step("a quote on B turned into an order and paid");
    {
        b->window->Execute(QStringLiteral("actNewQuote"));
        ASSERT_NE(b->Order(), nullptr);
        b->EnterCode(QStringLiteral("2*1027"));
        b->EnterCode(QStringLiteral("1025"));
        const int quote = rows->NewestOrder();
        EXPECT_TRUE(PressOrderCommand(b->Order(), QStringLiteral("Create Order")));
        const int order = rows->NewestOrder();
        ASSERT_NE(order, quote) << b->scripted.Messages().join(u'|').toStdString();
        PayCash(*b, order);
        EXPECT_EQ(
            Number(QStringLiteral("select count(*) from OrderPmnt where orderid=%1").arg(quote)),
            0);
    }

    Step("cash and card on one order; a split order");
    {
        const int o = Sell(*a, {QStringLiteral("3*1027")});
        PayMixed(*a, o, 10);
        const int whole =
            Sell(*b, {QStringLiteral("1013"), QStringLiteral("1014"), QStringLiteral("1015")});
        const int part = SplitFirstLine(*b, whole);
        ASSERT_GT(part, whole);
        PayCash(*b, whole);
        ShowOrder(*b, part);
        PayCard(*b, part);
    }

    Step("A reconciled at noon while B sells, then A begins again");
    Reconcile(*a, 0);
    const int noonSale = Sell(*b, {QStringLiteral("1019"), QStringLiteral("B10500")});
    PayCash(*b, noonSale);
    BeginCash(*a);

    Step("a card kept while the gateway is down, processed on the other till");
    HeldCardClosedOnTheOther(*a, *b);

    Step("the gateway takes a charge on A and never answers; cash instead");
    CardStallsOnce(*a);

    Step("a till killed in the middle of a card payment, started again");
    TillKilledInThePayment();

    Step("B's fiscal printer stops answering once");
    FiscalPrinterStopsOnce();

    Step("a second cashier without the rights to refund, split or see reports");
    SecondCashierRefused(noonSale);

    Step("a refund of a whole order");
    RefundOrder(*b, noonSale);

    Step("a refund of one item of a morning sale on A");
    RefundItem(*a,
               static_cast<int>(Number(
                   "select min(m.orderid) from MenuItem m join Item i on i.itemid=m.itemid where "
                   "i.code='1017'")),
               QStringLiteral("1017"));

    Step("the afternoon: thirty more sales");
    for (int i = 0; i < 30; ++i) {
        TTill& till = i % 2 ? *b : *a;
        const QStringList entries = {QString::number(1001 + (i * 7) % 27),
                                     QStringLiteral("%1*B%2").arg(1 + i % 3).arg(10000 + i * 61)};
        const int order = Sell(till, entries);
        ASSERT_GT(order, 0);
        if (i % 3 == 0)
            PayCard(till, order);
        else
            PayCash(till, order);
    }

    Step("a closed sale reopened on A, a line added, the difference paid");
    {
        const int sale = static_cast<int>(Number(
            QStringLiteral("select max(orderid) from SOrder where status=1 and ordertype=1 and "
                           "workstationid=%1")
                .arg(a->Session().workstationId)));
        ShowOrder(*a, sale);
        a->scripted.Reset();
        EXPECT_TRUE(PressOrderCommand(a->Order(), QStringLiteral("Open Order")));
        a->EnterCode(QStringLiteral("1030"));
        std::printf("reopened order %d: %s\n", sale, qPrintable(a->scripted.Messages().join(u'|')));
        PayDifference(*a, sale);
    }

    // The evening: both drawers counted (A 0.10 over, B 0.05 short), then End of Day.
    Step("reconcile");
    Reconcile(*a, 0.10);
    Reconcile(*b, -0.05);
    if (c) Reconcile(*c, 0);
    Step("end of day");
    EndOfDay(*a);

    CheckOrderTotals();
    CheckDrawers();
    CheckZOuts();
    CheckStock();
    CheckCardCharges();
    CheckGiftCardsAndPoints();
    CheckKitchen();
    CheckFiscal();
    CheckBills();
    CheckAdminReport();
    CheckReportServer();
    CheckExport();
    CheckBackup();
    CheckLogs();

    std::printf("\n== the day's invariants\n%s\n", qPrintable(invariants.lines.join(u'\n')));
}

// The till that is killed in the middle of a payment: run by ShopDay as a child process of its
// own (skipped otherwise). It sells and waits in the card payment until it is killed.
TEST(ShopDayTill, SellsAndWaitsInTheCardPayment) {
    const QString cs = qEnvironmentVariable("TILLORA_SHOP_DAY_CHILD");
    if (cs.isEmpty()) GTEST_SKIP() << "run by ShopDay as the till it kills";
    TLog log;
    ASSERT_TRUE(log.Install(qEnvironmentVariable("TILLORA_SHOP_DAY_LOG")));
    TFakeClock clock;
    TTill till{clock};
    till.cardKey = QByteArray(32, '\x5a');
    ASSERT_TRUE(till.Start(cs, qEnvironmentVariable("TILLORA_SHOP_DAY_LINES")));
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("2*1005"));
    till.EnterCode(QStringLiteral("1016"));
    std::printf("data folder: %s\n", qPrintable(till.dir.path()));
    std::printf("selling, then paying by card\n");
    std::fflush(stdout);
    till.CloseOrder([](TfrmTakePayment& frm) {
        QTest::mouseClick(frm.MethodButton(QStringLiteral("Credit Card")), Qt::LeftButton);
        const auto swipe = WhenModalShows<TfrmReadingCard>([](TfrmReadingCard& dlg) {
            QTest::keyClicks(dlg.edtTrack, QString::fromLatin1(kTrack));
            QTest::keyClick(dlg.edtTrack, Qt::Key_Return);
        });
        QTest::mouseClick(frm.btnOK, Qt::LeftButton);
    });
    ADD_FAILURE() << "the payment ended before the till was killed: "
                  << till.scripted.Messages().join(u'|').toStdString();
}

}  // namespace
