// A sale registered on a fiscal printer: the receipt's steps from an order, and the once-only
// registration with the close against the command-file tool stub and a serial peer.

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include "devices/fiscal_server.h"
#include "devices/tests/fiscal_pty_peer.h"
#include "devices/tests/fiscal_stub_tool.h"
#include "devices/tests/sdc_stand_in.h"
#include "documents/fiscal_bill.h"
#include "documents/fiscal_receipt_command.h"
#include "documents_fixture.h"
#include "settings/config_file.h"
#include "support/run_while_serving.h"
#include "support/test_tls.h"

namespace {

// A driver that records the steps it is given, one text each.
class TRecordingFiscal : public TPOSFiscPrinter {
public:
    TRecordingFiscal() : TPOSFiscPrinter(TFiscalSettings()) {}
    QString FamilyName() const override { return QStringLiteral("Recording"); }
    bool TakesSubtotalDiscount() const override { return takesDiscount; }
    QStringList steps;
    bool takesDiscount = true;

protected:
    bool DoBeginReceipt() override { return Step(QStringLiteral("begin")); }
    bool DoEndReceipt() override { return Step(QStringLiteral("end")); }
    bool DoItem(const TLine& l) override {
        return Step(QStringLiteral("%1 '%2' %3 x%4 tax%5")
                        .arg(l.refund ? "refund" : "sale", l.name, MinorText(l.price))
                        .arg(l.quantity)
                        .arg(l.rec.taxId));
    }
    bool DoSubtotal(qint64 discount) override {
        return Step(QStringLiteral("subtotal -") + MinorText(discount));
    }
    bool DoPayment(const QString& name, qint64 amount) override {
        return Step(QStringLiteral("pay %1 %2").arg(name, MinorText(amount)));
    }

private:
    bool Step(const QString& s) {
        steps << s;
        return true;
    }
};

TDocumentData Order() {
    TDocumentData d;
    TDocLine tea;
    tea.name = QStringLiteral("Tea");
    tea.qty = 2;
    tea.price = 3;
    tea.vatId = 2;
    tea.modifiers = {{QStringLiteral("Lemon"), 1, 0.5}, {QStringLiteral("Sugar"), 1, 0}};
    TDocLine back;
    back.name = QStringLiteral("Cup");
    back.qty = 1;
    back.price = -4;
    back.vatId = 1;
    d.lines = {tea, back};
    d.totals.SubTotal = 3;
    d.totals.Discount = 0.3;
    d.totals.DiscountRate = 0.1;
    d.totals.AfterDiscount = 2.7;
    d.totals.Total = 2.7;
    TDocPayment cash;
    cash.name = QStringLiteral("Cash");
    cash.fiscName = QStringLiteral("CASH");
    cash.mediaType = 1;
    cash.paid = 2.7;
    d.payments = {cash};
    return d;
}

}  // namespace

// The receipt's steps as the bill layout and the order's tips ask for them.
TEST(FiscalReceipt, StepsFollowTheLayout) {
    struct Case {
        const char* name;
        std::function<void(TFiscalBillSettings&, TDocumentData&)> change;
        QStringList steps;
    };
    const QStringList lines = {"sale 'Tea' 3.00 x2 tax2", "sale '   Lemon' 0.50 x2 tax2",
                               "refund 'Cup' 4.00 x1 tax1"};
    const QList<Case> cases = {
        {"Lines", [](TFiscalBillSettings&, TDocumentData&) {},
         QStringList{"begin"} + lines + QStringList{"subtotal -0.30", "pay CASH 2.70", "end"}},
        {"NoNames",
         [](TFiscalBillSettings& s, TDocumentData&) { s.showName = false; },
         {"begin", "sale '' 3.00 x2 tax2", "sale '   Lemon' 0.50 x2 tax2", "refund '' 4.00 x1 tax1",
          "subtotal -0.30", "pay CASH 2.70", "end"}},
        {"DiscountedPrices",
         [](TFiscalBillSettings& s, TDocumentData&) { s.layout.ShowDiscountedPrices = true; },
         {"begin", "sale 'Tea' 2.70 x2 tax2", "sale '   Lemon' 0.50 x2 tax2",
          "refund 'Cup' 3.60 x1 tax1", "subtotal -0.00", "pay CASH 2.70", "end"}},
        {"NoLines",
         [](TFiscalBillSettings& s, TDocumentData&) { s.layout.ShowMenuItems = false; },
         {"begin", "sale '' 2.70 x1 tax0", "subtotal -0.00", "pay CASH 2.70", "end"}},
        {"Tips",
         [](TFiscalBillSettings& s, TDocumentData& d) {
             s.tipsName = QStringLiteral("Service");
             s.tipsVatId = 4;
             d.totals.Tips = 1.25;
         },
         QStringList{"begin"} + lines +
             QStringList{"sale 'Service' 1.25 x1 tax4", "subtotal -0.30", "pay CASH 2.70", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFiscalBillSettings s;
        TDocumentData d = Order();
        c.change(s, d);
        TRecordingFiscal fp;
        ASSERT_TRUE(SendFiscalReceipt(fp, d, s)) << fp.Error().toStdString();
        EXPECT_EQ(fp.steps, c.steps) << fp.steps.join(" | ").toStdString();
    }
}

// A family without a discount of its own gets the order discount as lines, one per tax group
// that sold, in proportion, to the cent; the tips take no share. The sale is then the total.
TEST(FiscalReceipt, DiscountAsLinesWhereTheFamilyHasNone) {
    struct Case {
        const char* name;
        std::function<void(TDocumentData&)> change;
        QStringList steps;
    };
    const QList<Case> cases = {
        {"OneGroupSold",
         [](TDocumentData&) {},
         {"begin", "sale 'Tea' 3.00 x2 tax2", "sale '   Lemon' 0.50 x2 tax2",
          "refund 'Cup' 4.00 x1 tax1", "refund 'Discount' 0.30 x1 tax2", "subtotal -0.00",
          "pay CASH 2.70", "end"}},
        {"TwoGroupsShare",
         [](TDocumentData& d) {
             d.lines[1].price = 1;  // the cup sold: 7.00 in group 2, 1.00 in group 1
             d.totals.Discount = 1;
             d.totals.Tips = 2;
         },
         {"begin", "sale 'Tea' 3.00 x2 tax2", "sale '   Lemon' 0.50 x2 tax2",
          "sale 'Cup' 1.00 x1 tax1", "sale 'Service' 2.00 x1 tax4",
          "refund 'Discount' 0.88 x1 tax2", "refund 'Discount' 0.12 x1 tax1", "subtotal -0.00",
          "pay CASH 2.70", "end"}},
        {"RefundOrder",
         [](TDocumentData& d) {
             d.lines.removeFirst();  // the cup given back alone: -4.00
             d.totals.Discount = -0.4;
         },
         {"begin", "refund 'Cup' 4.00 x1 tax1", "sale 'Discount' 0.40 x1 tax1", "subtotal -0.00",
          "pay CASH 2.70", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFiscalBillSettings s;
        s.tipsName = QStringLiteral("Service");
        s.tipsVatId = 4;
        TDocumentData d = Order();
        c.change(d);
        TRecordingFiscal fp;
        fp.takesDiscount = false;
        ASSERT_TRUE(SendFiscalReceipt(fp, d, s)) << fp.Error().toStdString();
        EXPECT_EQ(fp.steps, c.steps) << fp.steps.join(" | ").toStdString();
    }
}

// The server family's request carries what the order row says: the document a refund refers
// to, and the tax-free label on every item.
TEST(FiscalReceipt, ServerRequestCarriesTheRefundReferenceAndTaxFree) {
    struct TKeep : IFiscalServerTransport {
        QByteArray body;
        TFiscalPostResult Post(const QString&, const QByteArray& b, const QList<QByteArray>&,
                               int) override {
            body = b;
            TFiscalPostResult r;
            r.ok = true;
            r.status = 200;
            r.body = R"({"Journal":"J"})";
            return r;
        }
    };
    auto transport = std::make_unique<TKeep>();
    TKeep* keep = transport.get();
    TFiscalSettings s;
    s.serverUrl = QStringLiteral("https://sdc.example/i");
    s.accessCode = QStringLiteral("PAC");
    TPrinterFijiSDC fp(s, std::move(transport));
    TDocumentData d = Order();
    d.lines.removeFirst();  // the cup given back alone
    d.totals.Discount = 0;
    d.totals.Total = -4;
    d.payments[0].paid = -4;
    ASSERT_TRUE(SendFiscalReceipt(fp, d, TFiscalBillSettings(), {QStringLiteral("INV-4"), true}))
        << fp.Error().toStdString();
    EXPECT_TRUE(keep->body.contains("\"ReferentDocumentNumber\":\"INV-4\",\"TT\":\"Refund\""))
        << keep->body.toStdString();
    EXPECT_TRUE(keep->body.contains("\"Labels\": [\"N-TAX\"]")) << keep->body.toStdString();
}

namespace {

// A workstation whose bill printer is the command-file family on the stub tool.
class FiscalSale : public DocumentsDb {
protected:
    void SetUp() override {
        DocumentsDb::SetUp();
        UseTool(*ws_);
    }
    void UseTool(TDocWorkstation& w) {
        w.Set("frmBillConfig", "IsFiscalPrinter", "1");
        w.Set("frmBillConfig", "FiscPrinterInterface", "FPrint");
        w.Set("frmBillConfig", "UseTrainingMode", "0");
        w.Set("frmBillConfig", "FiscalToolPath", tool_.path);
    }
    // An order of two croissants, paid by the amount given (its total when negative).
    int PaidOrder(double paid = -1) {
        const int order = NewOrder(C());
        AddLine(C(), order, QStringLiteral("Croissant"), 2);
        TDocumentSource source;
        source.totals = TTotalsSettings(ws_->program.Taxes, ws_->program.Currency, ws_->prefs,
                                        ws_->program.Main);
        const auto data = LoadDocumentData(C(), order, source);
        AddPayment(order, 1, paid < 0 ? data->totals.Total : paid);
        return order;
    }
    // What closing does to the order row, as the till's close would (status only).
    static std::function<TCloseResult()> Close(TFbConnection& co, int order) {
        return [&co, order] {
            TQuery q(co, "update SOrder set status=1 where orderid=:o and status=0");
            q.Param("o", order);
            return TCloseResult{
                q.ExecSQL() == 1 ? TCloseOutcome::Done : TCloseOutcome::ClosedElsewhere, {}};
        };
    }
    static QString Row(int order) {
        TQuery q(C(), "select status, fiscalized from SOrder where orderid=:o");
        q.Param("o", order);
        q.Open();
        return QString::number(q.Field(0).AsInteger()) + q.Field(1).AsString();
    }
    int Runs() const {
        return QDir(tool_.dir.path()).entryList({QStringLiteral("run-*.args")}).size();
    }
    TStubTool tool_;
};

}  // namespace

// Closing after payment in full registers the sale once; every later print or close of the
// order, on this workstation or another, sends nothing to the device and prints a copy.
TEST_F(FiscalSale, RegisteredOnceWhenClosedAfterFullPayment) {
    const int order = PaidOrder();
    TFiscalSaleOutcome r = ws_->printing.RegisterFiscalSale(order, Close(C(), order));
    ASSERT_EQ(r.result, TFiscalSale::Registered) << r.error.toStdString();
    EXPECT_TRUE(r.close.Ok());
    EXPECT_EQ(Row(order), "11");
    ASSERT_EQ(Runs(), 1);
    const QByteArray file = tool_.Input(1);
    EXPECT_TRUE(file.startsWith("S,1,______,_,__;Croissant;")) << file.toStdString();
    EXPECT_TRUE(file.endsWith(";2.000;1;1;1;0;0;\r\nT,1,______,_,__;\r\n")) << file.toStdString();

    // The same workstation again, and a second workstation on its own connection.
    auto other = db_->OpenAnother();
    TDocWorkstation second(*other);
    UseTool(second);
    for (TDocWorkstation* w : {ws_.get(), &second}) {
        r = w->printing.RegisterFiscalSale(order, Close(w->co, order));
        EXPECT_EQ(r.result, TFiscalSale::AlreadyRegistered);
        EXPECT_EQ(r.close.outcome, TCloseOutcome::ClosedElsewhere);
        const TPrintOutcome copy = w->printing.PrintBill(order, w->prompts);
        EXPECT_TRUE(copy.printed) << copy.error.toStdString();
        ASSERT_EQ(w->system.jobs.size(), 1);
        EXPECT_TRUE(w->system.jobs[0].text.startsWith("COPY - NOT A FISCAL RECEIPT\n"));
    }
    EXPECT_EQ(Runs(), 1);
}

// A bill printed before payment is a copy, and without a bill printer there is none (the
// device itself never prints one).
TEST_F(FiscalSale, BillBeforePaymentIsACopy) {
    const int order = NewOrder(C());
    AddLine(C(), order, QStringLiteral("Croissant"), 1);
    EXPECT_TRUE(ws_->printing.PrintBill(order, ws_->prompts).printed);
    ASSERT_EQ(ws_->system.jobs.size(), 1);
    EXPECT_TRUE(ws_->system.jobs[0].text.startsWith("COPY - NOT A FISCAL RECEIPT\n"));
    ws_->Set("frmBillConfig", "BillPrinterName", "");
    const TPrintOutcome none = ws_->printing.PrintBill(order, ws_->prompts);
    EXPECT_FALSE(none.printed);
    EXPECT_TRUE(none.error.contains("No bill printer is chosen for a copy"));
    EXPECT_TRUE(ws_->prompts.Messages().isEmpty());  // no "choose a printer" detour
    EXPECT_EQ(Runs(), 0);
    EXPECT_EQ(Row(order), "00");
}

// What is refused leaves the order as it was and the device untouched.
TEST_F(FiscalSale, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::function<int()> order;
        TFiscalSale result;
        const char* row;
        const char* error;
    };
    const QList<Case> cases = {
        {"NotPaidInFull", [this] { return PaidOrder(1); }, TFiscalSale::NotPaid, "00",
         "not paid in full"},
        {"TrainingMode",
         [this] {
             ws_->Set("frmBillConfig", "UseTrainingMode", "1");
             return PaidOrder();
         },
         TFiscalSale::Refused, "00", "training mode"},
        {"ClosedElsewhere",
         [this] {
             const int o = PaidOrder();
             C().Execute("update SOrder set status=1 where orderid=" + QString::number(o));
             return o;
         },
         TFiscalSale::ClosedElsewhere, "10", ""},
        {"FamilyNotOnThisPlatform",
         [this] {
             ws_->Set("frmBillConfig", "FiscPrinterInterface", "SlpFp");
             return PaidOrder();
         },
         TFiscalSale::Refused, "00", "not available on this platform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseTool(*ws_);
        const int order = c.order();
        const TFiscalSaleOutcome r = ws_->printing.RegisterFiscalSale(order, Close(C(), order));
        EXPECT_EQ(r.result, c.result);
        EXPECT_FALSE(r.Ok());
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.error))) << r.error.toStdString();
        EXPECT_EQ(Row(order), c.row);
    }
    EXPECT_EQ(Runs(), 0);
}

// A device that stops after it was reached may hold the receipt: the order stays open and
// marked, closing it again sends nothing, and an administrator records what the printer
// shows. A device that was never reached leaves the order as it was, free for another try.
TEST_F(FiscalSale, DeviceStoppedHalfWayIsCheckedNotSentAgain) {
    TFiscalPeer peer(QPrintFrameEnd);
    ASSERT_TRUE(peer.Ok());
    peer.SetAnswerAfter(1, QByteArray(1, 0x15));  // takes the opening, refuses what follows
    ws_->Set("frmBillConfig", "FiscPrinterInterface", "QPrintFP");
    ws_->Set("frmBillConfig", "COMPort", peer.Path());
    ws_->Set("frmBillConfig", "FiscalReplyTimeout", "200");
    const int order = PaidOrder();
    TFiscalSaleOutcome r = ws_->printing.RegisterFiscalSale(order, Close(C(), order));
    EXPECT_EQ(r.result, TFiscalSale::CheckPrinter);
    EXPECT_EQ(r.close.outcome, TCloseOutcome::Failed);
    EXPECT_TRUE(
        r.error.startsWith("The fiscal printer did not register the receipt: The fiscal "
                           "printer refused the command."))
        << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("Check the fiscal printer"));
    EXPECT_EQ(Row(order), "00");
    EXPECT_EQ(peer.Frames().size(), 2);

    // Closing again, here or on another workstation, and printing the bill send nothing.
    auto other = db_->OpenAnother();
    TDocWorkstation second(*other);
    second.Set("frmBillConfig", "IsFiscalPrinter", "1");
    second.Set("frmBillConfig", "FiscPrinterInterface", "QPrintFP");
    second.Set("frmBillConfig", "UseTrainingMode", "0");
    second.Set("frmBillConfig", "COMPort", peer.Path());
    for (TDocWorkstation* w : {ws_.get(), &second}) {
        r = w->printing.RegisterFiscalSale(order, Close(w->co, order));
        EXPECT_EQ(r.result, TFiscalSale::CheckPrinter);
        EXPECT_EQ(r.error, FiscalCheckMessage(order));
        const TPrintOutcome copy = w->printing.PrintBill(order, w->prompts);
        EXPECT_TRUE(copy.printed);
        EXPECT_EQ(copy.error, FiscalCheckMessage(order));
    }
    EXPECT_EQ(peer.Frames().size(), 2);
    EXPECT_EQ(Row(order), "00");

    // The administrator's view and word.
    const auto admin = [&](const QStringList& args, QString* out) {
        QString err;
        QTextStream o(out), e(&err);
        const int code = RunFiscalCheckCommand(args, QProcessEnvironment(), o, e);
        o.flush();
        *out += err;
        return code;
    };
    QString out;
    EXPECT_EQ(admin({"check", db_->Path()}, &out), 0);
    EXPECT_TRUE(out.startsWith(QStringLiteral("order %1\t").arg(order))) << out.toStdString();
    out.clear();
    EXPECT_EQ(admin({"resolve", db_->Path(), QString::number(order), "maybe"}, &out), 2);
    EXPECT_EQ(admin({"resolve", db_->Path(), QString::number(order), "not-registered"}, &out), 0);
    out.clear();
    EXPECT_EQ(admin({"resolve", db_->Path(), QString::number(order), "registered"}, &out), 1);
    EXPECT_TRUE(out.contains("is not waiting for a check")) << out.toStdString();
    out.clear();
    EXPECT_EQ(admin({"check", db_->Path()}, &out), 0);
    EXPECT_TRUE(out.startsWith("No order waits")) << out.toStdString();

    // Not registered: the next close registers it, once.
    peer.SetAnswerAfter(-1, {});
    r = ws_->printing.RegisterFiscalSale(order, Close(C(), order));
    EXPECT_EQ(r.result, TFiscalSale::Registered) << r.error.toStdString();
    EXPECT_EQ(Row(order), "11");
    EXPECT_EQ(peer.Frames().size(), 5);  // opening, line, payment of the second receipt

    // A port that does not open reaches nothing: the order is as it was.
    const int next = PaidOrder();
    ws_->Set("frmBillConfig", "COMPort", "/dev/no-such-tty");
    r = ws_->printing.RegisterFiscalSale(next, Close(C(), next));
    EXPECT_EQ(r.result, TFiscalSale::DeviceFailed);
    EXPECT_FALSE(ReadFiscalRecord(C(), next)->checkPrinter);
    EXPECT_EQ(Row(next), "00");
}

// The recording of a registration fails after the device took the receipt: the order keeps
// its mark, so that closing it again sends nothing; the administrator records it as
// registered and the next close closes it without the device.
TEST_F(FiscalSale, RecordingThatFailsAfterTheDeviceSendsNothingAgain) {
    const int order = PaidOrder();
    C().ExecuteDirect("create exception E_FISCAL_TEST 'the store refused the record'");
    C().ExecuteDirect(
        "create trigger SORDER_FISCAL_TEST for SOrder before update as begin if "
        "(new.fiscalized = '1' and old.fiscalized = '0') then exception E_FISCAL_TEST; end");
    TFiscalSaleOutcome r = ws_->printing.RegisterFiscalSale(order, Close(C(), order));
    C().ExecuteDirect("drop trigger SORDER_FISCAL_TEST");
    C().ExecuteDirect("drop exception E_FISCAL_TEST");
    EXPECT_EQ(r.result, TFiscalSale::CheckPrinter);
    EXPECT_TRUE(
        r.error.startsWith("The fiscal printer registered the receipt, but the order "
                           "could not record it"))
        << r.error.toStdString();
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(Row(order), "00");
    r = ws_->printing.RegisterFiscalSale(order, Close(C(), order));
    EXPECT_EQ(r.result, TFiscalSale::CheckPrinter);
    EXPECT_EQ(Runs(), 1);

    ASSERT_TRUE(ResolveFiscalCheck(C(), order, true));
    r = ws_->printing.RegisterFiscalSale(order, Close(C(), order));
    EXPECT_EQ(r.result, TFiscalSale::AlreadyRegistered);
    EXPECT_TRUE(r.close.Ok());
    EXPECT_EQ(Row(order), "11");
    EXPECT_EQ(Runs(), 1);
}

// The server family: the request is kept with the order, with its id, before it is posted. A
// request the server never answered is sent again, byte for byte, by whichever workstation
// closes the order next, after a restart too; the receipt text and picture the server
// returns are kept with the order, printed, and printed again by Print Bill as a copy.
TEST_F(FiscalSale, ServerRequestKeptAndSentAgainUnchanged) {
    QTemporaryDir certs;
    const TTestTls tls = MakeTestTls(certs);
    if (tls.ca.isEmpty()) GTEST_SKIP() << "no openssl command to make a test certificate";
    TSdcStandIn server;
    server.answer = R"({"Journal":"FISCAL RECEIPT","VerificationQRCode":"R0lGOD"})";
    server.tls = QSslConfiguration::defaultConfiguration();
    server.tls.setLocalCertificateChain(QSslCertificate::fromPath(tls.certificate));
    QFile keyFile(tls.key);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    server.tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    server.tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();  // the first try finds nobody there

    const auto useServer = [&](TDocWorkstation& w) {
        UseTool(w);
        w.Set("frmBillConfig", "FiscPrinterInterface", "FijiSDC");
        w.Set("frmBillConfig", "ServerURL", QStringLiteral("https://127.0.0.1:%1/i").arg(port));
        w.Set("frmBillConfig", "AccessCode", "PAC-9");
        w.Set("frmBillConfig", "FiscalCAFile", tls.ca);
    };
    useServer(*ws_);
    const int order = PaidOrder();
    C().Execute("update SOrder set istaxfree='1' where orderid=" + QString::number(order));
    const auto registerSale = [&](TDocWorkstation& w) {
        return RunWhileServing(
            [&] { return w.printing.RegisterFiscalSale(order, Close(w.co, order)); });
    };
    const TFiscalSaleOutcome lost = registerSale(*ws_);
    ASSERT_EQ(lost.result, TFiscalSale::DeviceFailed) << lost.error.toStdString();
    EXPECT_TRUE(lost.error.contains("goes again, unchanged")) << lost.error.toStdString();
    EXPECT_EQ(Row(order), "00");
    const auto kept = ReadFiscalRecord(C(), order);
    ASSERT_FALSE(kept->requestId.isEmpty());

    // Another sale tried on this workstation meanwhile, then the order closed on a
    // workstation started afresh.
    const int another = PaidOrder();
    EXPECT_EQ(RunWhileServing([&] {
                  return ws_->printing.RegisterFiscalSale(another, Close(C(), another)).result;
              }),
              TFiscalSale::DeviceFailed);
    auto other = db_->OpenAnother();
    TDocWorkstation restarted(*other);
    useServer(restarted);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    const TFiscalSaleOutcome r = registerSale(restarted);
    ASSERT_EQ(r.result, TFiscalSale::Registered) << r.error.toStdString();
    EXPECT_EQ(Row(order), "11");
    ASSERT_FALSE(lost.exchanges.isEmpty());
    EXPECT_EQ(r.exchanges.value(0), lost.exchanges[0]);  // the same request, time and id
    EXPECT_EQ(server.received.count("POST "), 1);
    EXPECT_TRUE(server.received.contains("RequestId: " + kept->requestId.toLatin1()));
    EXPECT_TRUE(server.received.contains("\"Labels\": [\"N-TAX\"]"));
    EXPECT_FALSE(r.exchanges.join(u' ').contains("PAC-9"));
    const auto done = ReadFiscalRecord(C(), order);
    EXPECT_EQ(done->receiptText, "FISCAL RECEIPT");
    EXPECT_EQ(done->receiptPicture, "R0lGOD");
    EXPECT_TRUE(done->requestId.isEmpty());
    ASSERT_EQ(restarted.system.jobs.size(), 1);
    EXPECT_TRUE(restarted.system.jobs[0].html);
    EXPECT_TRUE(restarted.system.jobs[0].text.contains("<pre>FISCAL RECEIPT</pre>"));
    EXPECT_TRUE(restarted.system.jobs[0].text.contains("data:image/gif;base64,R0lGOD"));

    // Print Bill prints the kept receipt again, as a copy; without a bill printer it says so.
    restarted.Set("frmBillConfig", "PrinterType", QString::number(kPrinterReceipt));
    restarted.Set("frmBillConfig", "BillPrinterName", "Receipt");
    EXPECT_TRUE(restarted.printing.PrintBill(order, restarted.prompts).printed);
    ASSERT_EQ(restarted.receipt.calls.size(), 1);
    EXPECT_TRUE(restarted.receipt.calls[0].lines.join(u'\n').startsWith(
        "COPY OF THE FISCAL RECEIPT\nFISCAL RECEIPT"));
    restarted.Set("frmBillConfig", "BillPrinterName", "");
    const TPrintOutcome none = restarted.printing.PrintBill(order, restarted.prompts);
    EXPECT_FALSE(none.printed);
    EXPECT_TRUE(none.error.contains("no bill printer is chosen")) << none.error.toStdString();
    EXPECT_EQ(server.received.count("POST "), 1);
}

// "tillora-admin fiscal receipt": registers once, prints the exchange with secrets masked.
TEST_F(FiscalSale, ReceiptCommand) {
    const int order = PaidOrder();
    C().Execute("update SOrder set status=1 where orderid=" + QString::number(order));
    ws_->Set("frmBillConfig", "AdminPassword", "s3cret");
    const QString config = ws_->dir.filePath("default.cfg");
    ASSERT_EQ(SaveConfigFile(config, ws_->store).status, TConfigFileResult::Status::Ok);
    const auto run = [&](const QStringList& args, QString* out, QString* err) {
        QTextStream o(out), e(err);
        return RunFiscalReceiptCommand(args, QProcessEnvironment(), o, e, config,
                                       ws_->dir.path() + u'/');
    };
    const QString db = db_->Path();
    QString out, err;
    EXPECT_EQ(run({db, QString::number(order)}, &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("order %1 registered").arg(order)))
        << out.toStdString();
    EXPECT_FALSE(out.contains("s3cret"));
    EXPECT_EQ(Row(order), "11");
    EXPECT_EQ(Runs(), 1);

    out.clear();
    err.clear();
    EXPECT_EQ(run({db, QString::number(order), "--config", config}, &out, &err), 1);
    EXPECT_TRUE(err.contains("is registered already")) << err.toStdString();
    EXPECT_EQ(run({db, "x"}, &out, &err), 2);
    EXPECT_EQ(Runs(), 1);
}
