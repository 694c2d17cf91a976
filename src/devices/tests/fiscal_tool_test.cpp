// The command-file family against a stub tool that records its arguments, its folder and the
// command file it was given; and the automation-object family against a scripted fake.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "devices/fiscal_fprint.h"
#include "devices/fiscal_slpfp.h"
#include "devices/tests/fiscal_stub_tool.h"

namespace {

// Only taxId is set; every other field keeps its default.
TItemRec Tax(int id) {
    TItemRec r;
    r.taxId = id;
    return r;
}

}  // namespace

TEST(FPrint, CommandFileArgumentsAndBufferEmptiedAfterEachRun) {
    TStubTool tool;
    QTemporaryDir data;
    // A folder name that a shell would act on: it must reach the tool as one plain argument.
    const QString folder = data.filePath(QStringLiteral("my data; $(touch pwned) `x`"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TFiscalSettings s;
    s.toolPath = tool.path;
    s.dataFolder = folder;
    s.comPort = QStringLiteral("COM3");
    TPrinterFPrintFP fp(s);
    ASSERT_TRUE(fp.BeginReceipt());
    // The name's semicolon and CR/LF are dropped while its commas stay, so it cannot end its field
    // or start a command line of its own; 1.15*0.1 is written as 0.12 and 2.5 as 2.500.
    ASSERT_TRUE(fp.SaleItem(QStringLiteral("Flour;00\r\nT,1,x"), Tax(0), 1.15 * 0.1, 2.5));
    // A refund is written as a sale line with the negative price -5.00.
    ASSERT_TRUE(fp.RefundItem(QStringLiteral("Crate"), Tax(2), 5, 1));
    // The payment becomes a closing T line that carries no amount.
    ASSERT_TRUE(fp.Payment(QStringLiteral("Cash"), 10));
    ASSERT_TRUE(fp.EndReceipt()) << fp.Error().toStdString();
    EXPECT_EQ(tool.Input(1), QByteArray("S,1,______,_,__;Flour00T,1,x;0.12;2.500;1;1;1;0;0;\r\n"
                                        "S,1,______,_,__;Crate;-5.00;1.000;1;1;2;0;0;\r\n"
                                        "T,1,______,_,__;\r\n"));
    const QString file = QDir(folder).filePath(QStringLiteral("CashFile.inp"));
    // The stub writes one argument per line and then its working folder, so the tool got the port
    // and the path of CashFile.inp in the data folder as two separate arguments and ran in its own
    // folder; canonicalPath matches what pwd prints.
    EXPECT_EQ(QString::fromUtf8(tool.Args(1)), QStringLiteral("COM3\n") + file + u'\n' +
                                                   QDir(tool.dir.path()).canonicalPath() + u'\n');
    // The buffer is emptied once the run is over.
    EXPECT_TRUE(fp.Buffer().isEmpty());
    // Neither folder holds the file that the command substitution in the folder name would have
    // created.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(tool.dir.filePath(QStringLiteral("pwned"))));

    // The Z report after the bill sends the report alone, not the bill again.
    ASSERT_TRUE(fp.ZReport()) << fp.Error().toStdString();
    // Run numbers count the .args files already present, so run 2 is this report.
    EXPECT_EQ(tool.Input(2), QByteArray("Z,1,______,_,__;\r\n"));

    // A stopped receipt leaves nothing behind for the next report either.
    ASSERT_TRUE(fp.BeginReceipt());
    ASSERT_TRUE(fp.SaleItem(QStringLiteral("Salt"), Tax(1), 1, 1));
    // A quantity of 0.0005 is refused, which stops the receipt.
    EXPECT_FALSE(fp.SaleItem(QStringLiteral("Saffron"), Tax(1), 1, 0.0005));
    EXPECT_FALSE(fp.EndReceipt());
    ASSERT_TRUE(fp.ZReport());
    // Being run 3 shows that the stopped EndReceipt started no tool, and the report carries no
    // leftover Salt line.
    EXPECT_EQ(tool.Input(3), QByteArray("Z,1,______,_,__;\r\n"));
}

TEST(FPrint, ToolFailures) {
    TStubTool tool;
    QTemporaryDir data;
    TFiscalSettings s;
    s.dataFolder = data.path();
    // 500 ms shows up in the message as "0.5 seconds".
    s.toolTimeoutMs = 500;
    struct Case {
        QString toolPath;
        const char* file;  // created in the tool folder before the run
        const char* error;
    };
    // An empty path and a bare file name are both reported as not found; the bare name is not
    // looked up in the stub's folder.
    const Case cases[] = {
        {QString(), nullptr,
         "FPrint.exe not found. Please set the full path of the tool in the bill configuration."},
        {QStringLiteral("fprint tool.sh"), nullptr,
         "FPrint.exe not found. Please set the full path of the tool in the bill configuration."},
        {tool.path, "exitcode", "FPrint.exe ended with code 3."},
        {tool.path, "hang", "FPrint.exe did not finish within 0.5 seconds."},
    };
    // All cases share one stub folder, so the marker files must not outlive their case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Both markers get "3"; the stub only reads the content of exitcode and merely checks that
        // hang exists.
        if (c.file) tool.Touch(QString::fromLatin1(c.file), "3");
        s.toolPath = c.toolPath;
        TPrinterFPrintFP fp(s);
        ASSERT_TRUE(fp.BeginReceipt());
        ASSERT_TRUE(fp.SaleItem(QStringLiteral("Salt"), Tax(1), 1, 1));
        EXPECT_FALSE(fp.EndReceipt());
        EXPECT_EQ(fp.Error().toStdString(), c.error);
        // The buffer is emptied after a failed run as well.
        EXPECT_TRUE(fp.Buffer().isEmpty());
        // The hang stub sleeps 20 s and is cut off after 500 ms, so it comes last and its marker
        // is removed like the others.
        if (c.file) QFile::remove(tool.dir.filePath(QString::fromLatin1(c.file)));
    }
}

namespace {

// The automation object, scripted: records every call and fails the calls named in `fail`.
class TFakeExchange : public ISlpFpExchange {
public:
    QStringList calls;
    // Prefixes; any recorded call that starts with one of them returns 1.
    QStringList fail;
    // ErrorCode and ErrorMessage hand back these values whether or not a call failed.
    int errorCode = 0;
    QString errorMessage;

    void SetAdmPassword(const QString& p) override { calls << QStringLiteral("AdmPassword=") + p; }
    void SetPassword(const QString& p) override { calls << QStringLiteral("Password=") + p; }
    void SetPort(const QString& p) override { calls << QStringLiteral("Port=") + p; }
    int OpenPort() override { return Call(QStringLiteral("OpenPort")); }
    int CheckItem(const QString& n, qint64 p, double q, int a, int b, bool f) override {
        return ItemCall(QStringLiteral("CheckItem"), n, p, q, a, b, f);
    }
    int RestoreStock(const QString& n, qint64 p, double q, int a, int b, bool f) override {
        return ItemCall(QStringLiteral("RestoreStock"), n, p, q, a, b, f);
    }
    int CheckClose(int a, int b, double d) override {
        return Call(QStringLiteral("CheckClose(%1,%2,%3)").arg(a).arg(b).arg(d));
    }
    int StocksXReport() override { return Call(QStringLiteral("StocksXReport")); }
    int StocksZReport() override { return Call(QStringLiteral("StocksZReport")); }
    int ErrorCode() override { return errorCode; }
    QString ErrorMessage() override { return errorMessage; }

private:
    // .arg(name, n) fills %1 and %2 at once and the later calls fill %3 to %7 in order; the
    // expected strings show the flag written as 1 or 0.
    int ItemCall(const QString& name, const QString& n, qint64 p, double q, int a, int b, bool f) {
        return Call(QStringLiteral("%1(%2,%3,%4,%5,%6,%7)")
                        .arg(name, n)
                        .arg(p)
                        .arg(q)
                        .arg(a)
                        .arg(b)
                        .arg(f));
    }
    // The call is recorded before the check, so failed calls appear in the list as well.
    int Call(const QString& call) {
        calls << call;
        for (const QString& f : fail)
            if (call.startsWith(f)) return 1;
        return 0;
    }
};

// Both passwords are set; the last test shows that without them BeginReceipt fails.
TFiscalSettings SlpSettings() {
    TFiscalSettings s;
    s.comPort = QStringLiteral("COM2");
    s.adminPassword = QStringLiteral("adm-secret");
    s.operatorPassword = QStringLiteral("op-secret");
    return s;
}

}  // namespace

TEST(SlpFp, CallSequence) {
    auto owned = std::make_unique<TFakeExchange>();
    // The reference is taken before the move, because the host ends up owning the object.
    TFakeExchange& fake = *owned;
    TFiscalPrinterHost host;
    // The factory hands over the single fake; a second call would move out an empty pointer.
    host.SetSlpFpFactory(
        [&owned]() -> std::unique_ptr<ISlpFpExchange> { return std::move(owned); });
    ASSERT_TRUE(host.SetFiscalInterface(QStringLiteral("SlpFp"), SlpSettings()));
    TPOSFiscPrinter& fp = *host.Driver();
    ASSERT_TRUE(fp.BeginReceipt());
    ASSERT_TRUE(fp.SaleItem(QStringLiteral("Rice"), Tax(1), 120, 2));
    ASSERT_TRUE(fp.RefundItem(QStringLiteral("Bag"), Tax(1), 10, 1));
    fp.SetDiscountAmount(1.5);
    ASSERT_TRUE(fp.Subtotal());
    ASSERT_TRUE(fp.Payment(QStringLiteral("Cash"), 229.5));
    ASSERT_TRUE(fp.EndReceipt());
    ASSERT_TRUE(fp.XReport());
    ASSERT_TRUE(fp.ZReport());
    // The first four calls are setup ending in OpenPort; the operator password is sent again
    // before each item and before CheckClose, which gets the discount 1.5; Subtotal and Payment
    // add no calls, and the reports go without a password.
    EXPECT_EQ(fake.calls, QStringList({"AdmPassword=adm-secret", "Password=op-secret", "Port=COM2",
                                       "OpenPort", "Password=op-secret",
                                       "CheckItem(Rice,120,2,0,1,1)", "Password=op-secret",
                                       "RestoreStock(Bag,10,1,0,1,0)", "Password=op-secret",
                                       "CheckClose(0,0,1.5)", "StocksXReport", "StocksZReport"}));
}

TEST(SlpFp, ErrorsStopTheReceipt) {
    auto owned = std::make_unique<TFakeExchange>();
    TFakeExchange& fake = *owned;
    // Built directly with the fake, without going through the host.
    TPrinterSplFp fp(SlpSettings(), std::move(owned));
    fake.fail = QStringList{QStringLiteral("CheckItem")};
    fake.errorCode = 27;
    fake.errorMessage = QStringLiteral("Skidka > 100");
    ASSERT_TRUE(fp.BeginReceipt());
    EXPECT_FALSE(fp.SaleItem(QStringLiteral("Rice"), Tax(1), 120, 2));
    // The error joins the device's code and message with an English text looked up by that code.
    EXPECT_EQ(fp.Error(), QStringLiteral("Error Code: 27\nError Message: Skidka > 100\n"
                                         "English Message: Discount is more than 100%"));
    const int made = fake.calls.size();
    EXPECT_FALSE(fp.EndReceipt());
    // After the failed item, EndReceipt makes no further call to the device.
    EXPECT_EQ(fake.calls.size(), made);

    // A price with a fraction is refused, not rounded to a whole amount.
    fake.fail.clear();
    ASSERT_TRUE(fp.BeginReceipt());
    // Prices go to the device as whole numbers, so 12.5 is refused rather than rounded.
    EXPECT_FALSE(fp.SaleItem(QStringLiteral("Rice"), Tax(1), 12.5, 1));
    EXPECT_EQ(fp.Error(), QStringLiteral("The price 12.50 cannot be registered on this fiscal "
                                         "printer: it takes whole amounts only."));
    // Code 19 has no English text, so the lookup returns an empty string.
    EXPECT_EQ(SlpFpErrorText(19), QString());
    EXPECT_EQ(SlpFpErrorText(31), QStringLiteral("In FR is switched - ONLINE"));

    // No passwords configured: nothing is tried.
    auto bare = std::make_unique<TFakeExchange>();
    TFakeExchange& bareFake = *bare;
    TPrinterSplFp unset(TFiscalSettings{}, std::move(bare));
    EXPECT_FALSE(unset.BeginReceipt());
    // The missing passwords stop BeginReceipt before even SetPassword is called.
    EXPECT_TRUE(bareFake.calls.isEmpty());
}
