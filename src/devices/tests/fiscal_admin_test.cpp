// The fiscal settings of a workstation and "tillora-admin fiscal report".

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "devices/fiscal_admin.h"
#include "devices/fiscal_serial.h"
#include "fiscal_pty_peer.h"
#include "settings/settings_store.h"

// The first call reads an empty store and pins each default. The second store sets every key and
// checks that each one reaches its field, while the data folder passed in comes back as given.
TEST(FiscalSettings, FromTheBillConfiguration) {
    const TFiscalSettings defaults = FiscalSettingsFrom(SettingsStore(), QStringLiteral("/d/"));
    EXPECT_EQ(defaults.interfaceName, QStringLiteral("OPOS"));
    EXPECT_TRUE(defaults.trainingMode);
    EXPECT_EQ(defaults.comPort, QStringLiteral("COM1"));
    EXPECT_TRUE(defaults.adminPassword.isEmpty());  // no built-in passwords
    EXPECT_TRUE(defaults.operatorPassword.isEmpty());
    EXPECT_EQ(defaults.currencyDecimals, 2);
    EXPECT_EQ(defaults.toolTimeoutMs, 60000);
    EXPECT_EQ(defaults.replyTimeoutMs, 2000);
    EXPECT_EQ(defaults.serverTimeoutMs, 30000);  // an HTTPS post, not a serial reply
    // An empty store has no IsFiscalPrinter key, so no fiscal printer counts as configured.
    EXPECT_FALSE(FiscalPrinterConfigured(SettingsStore()));

    // FiscalToolTimeout is read in seconds (5 becomes 5000 ms), while FiscalReplyTimeout and
    // FiscalServerTimeout are taken as milliseconds; the "#,##0" CurrencyFormat under PropSettings
    // has no decimal part, which gives 0 currency decimals.
    const SettingsStore store(QStringLiteral(
        "[PropSettings]\nCurrencyFormat=#,##0\n[frmBillConfig]\nIsFiscalPrinter=1\n"
        "FiscPrinterInterface=SlpFp\nUseTrainingMode=0\nCOMPort=COM4\nAdminPassword=a1\n"
        "FiscalOperatorPassword=o1\nFiscalToolPath=/opt/fp/tool\nFiscalToolTimeout=5\n"
        "FiscalReplyTimeout=900\nFiscalServerTimeout=45000\nServerURL=https://sdc/"
        "\nAccessCode=PAC\nFiscalCAFile=/ca.pem\n"));
    const TFiscalSettings s = FiscalSettingsFrom(store, QStringLiteral("/d/"));
    EXPECT_TRUE(FiscalPrinterConfigured(store));
    EXPECT_EQ(s.interfaceName, QStringLiteral("SlpFp"));
    EXPECT_FALSE(s.trainingMode);
    EXPECT_EQ(s.comPort, QStringLiteral("COM4"));
    EXPECT_EQ(s.adminPassword, QStringLiteral("a1"));
    EXPECT_EQ(s.operatorPassword, QStringLiteral("o1"));
    EXPECT_EQ(s.toolPath, QStringLiteral("/opt/fp/tool"));
    EXPECT_EQ(s.toolTimeoutMs, 5000);
    EXPECT_EQ(s.replyTimeoutMs, 900);
    EXPECT_EQ(s.serverTimeoutMs, 45000);
    EXPECT_EQ(s.serverUrl, QStringLiteral("https://sdc/"));
    EXPECT_EQ(s.accessCode, QStringLiteral("PAC"));
    EXPECT_EQ(s.caFile, QStringLiteral("/ca.pem"));
    EXPECT_EQ(s.currencyDecimals, 0);
    EXPECT_EQ(s.dataFolder, QStringLiteral("/d/"));
}

TEST(FiscalAdmin, ReportOnTheConfiguredPrinter) {
    // The frame rule is STX, sequence, body, ETX and four checksum digits, so a frame ends five
    // bytes after the ETX; the peer answers each frame with its default ACK, which the tool prints
    // as "answer 06".
    TFiscalPeer peer([](const QByteArray& b) {
        const int etx = b.indexOf('\x03');
        return etx >= 0 && etx + 5 <= b.size() ? etx + 5 : 0;
    });
    ASSERT_TRUE(peer.Ok());
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("default.cfg"));
    // Each call rewrites the whole configuration, pointing COMPort at the pseudo-terminal and
    // switching only the training mode; the 300 ms reply timeout keeps a silent device from
    // holding the test.
    const auto write = [&](bool training) {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Main]\n[frmBillConfig]\nIsFiscalPrinter=1\n"
                               "FiscPrinterInterface=SUP-80FP\nUseTrainingMode=%1\nCOMPort=%2\n"
                               "FiscalReplyTimeout=300\n")
                    .arg(training ? 1 : 0)
                    .arg(peer.Path())
                    .toUtf8());
    };
    // The default configuration path names a file that is never created in the temporary folder,
    // so a run without --config has nothing to read.
    const auto run = [&](const QStringList& args, QString* outText, QString* errText) {
        QTextStream out(outText), err(errText);
        return RunFiscalAdmin(args, out, err, dir.filePath(QStringLiteral("none.cfg")), dir.path());
    };

    write(false);
    QString out, err;
    EXPECT_EQ(run({"report", "z", "--config", config}, &out, &err), 0) << err.toStdString();
    // The peer forgot the sequence kept for its path, so the report is the first frame and carries
    // sequence byte 0x21.
    const QByteArray frame = TPrinterSUP80FP::Frame(0x21, "9\x1cZ\x1c");
    EXPECT_EQ(out.toStdString(), "sent " + frame.toHex(' ').toStdString() +
                                     "\nanswer 06\nZ report done on SUP-80FP\n");
    EXPECT_EQ(peer.Frames(), QList<QByteArray>{frame});

    write(true);
    out.clear();
    err.clear();
    // Training mode is refused before the port is used, so the peer still holds only the one Z
    // frame.
    EXPECT_EQ(run({"report", "x", "--config", config}, &out, &err), 1);
    EXPECT_EQ(err.toStdString(),
              "tillora-admin fiscal: Fiscal printing is not possible in training mode.\n");
    EXPECT_EQ(peer.Frames().size(), 1);

    struct Case {
        QStringList args;
        int code;
    };
    // Usage errors return 2: no report kind, an unknown kind "y", or --config without a value; a
    // run that is well formed but fails returns 1.
    const Case bad[] = {{{"report"}, 2},
                        {{"report", "y"}, 2},
                        {{"report", "x", "--config"}, 2},
                        {{"report", "x"}, 1}};  // the default file does not exist
    for (const Case& c : bad) {
        out.clear();
        err.clear();
        EXPECT_EQ(run(c.args, &out, &err), c.code) << c.args.join(u' ').toStdString();
        // Every failure message, whatever its exit code, starts with the tool's prefix.
        EXPECT_TRUE(err.startsWith(QStringLiteral("tillora-admin fiscal: ")));
    }
}
