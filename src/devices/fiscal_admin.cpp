/*
 * Reads a workstation's fiscal printer settings from its settings store and runs an X or Z report
 * from the command line. RunFiscalAdmin loads the settings file and checks that the bill printer
 * is fiscal. It then builds TFiscalSettings through FiscalSettingsFrom, loads the device registry
 * and lets a TFiscalPrinterHost pick the driver for the configured interface. Finally it runs the
 * report and prints the protocol exchanges. It returns 2 for bad arguments, 1 for any failure and
 * 0 on success.
 */
#include "devices/fiscal_admin.h"

#include "core/money.h"
#include "devices/device_service.h"
#include "settings/config_file.h"
#include "settings/settings_store.h"

namespace {

const QString kBill = QStringLiteral("frmBillConfig");

}  // namespace

bool FiscalPrinterConfigured(const SettingsStore& store) {
    return store.ReadBool(kBill, QStringLiteral("IsFiscalPrinter"), false);
}

TFiscalSettings FiscalSettingsFrom(const SettingsStore& store, const QString& dataFolder) {
    TFiscalSettings s;
    // Reads a string key of the bill section; without a default, a missing key gives an empty
    // string.
    const auto text = [&](const char* key, const QString& def = {}) {
        return store.ReadString(kBill, QLatin1String(key), def);
    };
    s.interfaceName = text("FiscPrinterInterface", QStringLiteral("OPOS"));
    s.trainingMode = store.ReadBool(kBill, QStringLiteral("UseTrainingMode"), true);
    s.comPort = text("COMPort", QStringLiteral("COM1"));
    s.adminPassword = text("AdminPassword");
    s.operatorPassword = text("FiscalOperatorPassword");
    s.serverUrl = text("ServerURL");
    s.accessCode = text("AccessCode");
    s.caFile = text("FiscalCAFile");
    s.ldn = text("BillPrinterName").trimmed();
    s.toolPath = text("FiscalToolPath");
    // Timeouts are floored so that a zero or negative setting cannot stop every exchange:
    // FiscalToolTimeout 0 becomes 1000 ms, FiscalReplyTimeout 50 becomes 100, and
    // FiscalServerTimeout 500 becomes 1000.
    s.toolTimeoutMs =
        std::max(1, store.ReadInteger(kBill, QStringLiteral("FiscalToolTimeout"), 60)) * 1000;
    s.replyTimeoutMs =
        std::max(100, store.ReadInteger(kBill, QStringLiteral("FiscalReplyTimeout"), 2000));
    s.serverTimeoutMs =
        std::max(1000, store.ReadInteger(kBill, QStringLiteral("FiscalServerTimeout"), 30000));
    s.currencyDecimals = FormatDecimals(store.ReadString(
        QStringLiteral("PropSettings"), QStringLiteral("CurrencyFormat"), QStringLiteral("0.00")));
    s.dataFolder = dataFolder;
    return s;
}

QString DeviceRegistryPath(const SettingsStore& store, const QString& dataFolder) {
    const QString configured =
        store.ReadString(QStringLiteral("Main"), QStringLiteral("DeviceRegistry"), {});
    // The data folder is joined without a separator, so it has to end in one: "/data/" gives
    // "/data/devices.conf".
    return configured.isEmpty() ? dataFolder + QStringLiteral("devices.conf") : configured;
}

int RunFiscalAdmin(const QStringList& argsIn, QTextStream& out, QTextStream& err,
                   const QString& defaultConfig, const QString& dataFolder) {
    QStringList args = argsIn;
    QString config = defaultConfig;
    // --config may stand anywhere. It and its value are removed before the other words are
    // checked, so "report z --config a.cfg" leaves "report z".
    const int at = args.indexOf(QStringLiteral("--config"));
    if (at >= 0) {
        if (at + 1 >= args.size()) {
            err << "tillora-admin fiscal: --config needs a file\n";
            return 2;
        }
        config = args.at(at + 1);
        args.remove(at, 2);
    }
    if (args.size() != 2 || args[0] != u"report" || (args[1] != u"x" && args[1] != u"z")) {
        err << "tillora-admin fiscal: usage: fiscal report x|z [--config FILE] | fiscal receipt "
               "DATABASE ORDERID [--config FILE]\n";
        return 2;
    }
    SettingsStore store;
    const TConfigFileResult loaded = LoadConfigFile(config, store);
    // A settings file that does not exist counts as a failure, just like one that failed to load.
    if (!loaded.Ok() || loaded.status == TConfigFileResult::Status::Missing) {
        err << "tillora-admin fiscal: " << loaded.Message() << "\n";
        return 1;
    }
    if (!FiscalPrinterConfigured(store)) {
        err << "tillora-admin fiscal: the bill printer of " << config
            << " is not a fiscal printer (IsFiscalPrinter)\n";
        return 1;
    }
    const TFiscalSettings settings = FiscalSettingsFrom(store, dataFolder);
    TDeviceService devices;
    QString registryError;
    devices.LoadRegistry(DeviceRegistryPath(store, dataFolder), &registryError);
    TFiscalPrinterHost host;
    host.SetDeviceService(&devices);
    if (!host.SetFiscalInterface(settings.interfaceName, settings)) {
        err << "tillora-admin fiscal: " << host.Error() << "\n";
        return 1;
    }
    // SetFiscalInterface succeeded, so the host holds a driver here.
    TPOSFiscPrinter& fp = *host.Driver();
    const bool z = args[1] == u"z";
    const bool ok = z ? fp.ZReport() : fp.XReport();
    // The exchanges go to out before the result is judged, so a failed report still shows what was
    // sent and what was answered.
    for (const QString& line : fp.Exchanges()) out << line << "\n";
    if (!ok) {
        // Newlines in the driver's error are replaced by spaces so the message stays on one err
        // line.
        err << "tillora-admin fiscal: " << fp.Error().replace(u'\n', u' ') << "\n";
        return 1;
    }
    out << (z ? "Z" : "X") << " report done on " << fp.FamilyName() << "\n";
    return 0;
}
