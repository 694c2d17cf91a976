#include "documents/fiscal_receipt_command.h"

#include "core/clock.h"
#include "data/admin_args.h"
#include "devices/device_service.h"
#include "devices/fiscal_admin.h"
#include "documents/bill_printing.h"
#include "settings/config_file.h"

namespace {

int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: fiscal receipt: " << message << "\n";
    err.flush();
    return code;
}

QString Masked(QString line, const TFiscalSettings& s) {
    for (const QString& secret : {s.accessCode, s.adminPassword, s.operatorPassword})
        if (!secret.isEmpty()) line.replace(secret, QStringLiteral("****"));
    return line;
}

}  // namespace

int RunFiscalReceiptCommand(const QStringList& args, const QProcessEnvironment& env,
                            QTextStream& out, QTextStream& err, const QString& defaultConfig,
                            const QString& dataFolder) {
    QString error;
    const auto a =
        ParseAdminArgs(args, {QStringLiteral("--config"), QStringLiteral("--user")}, {}, &error);
    if (!a) return Fail(err, 2, error);
    if (a->positional.size() != 2) return Fail(err, 2, QStringLiteral("takes DATABASE ORDERID"));
    const auto orderId = AdminPositiveId(a->positional[1]);
    if (!orderId)
        return Fail(err, 2, QStringLiteral("'%1' is not an order id").arg(a->positional[1]));
    const auto params =
        AdminDatabaseParams(a->positional[0], a->Value(QStringLiteral("--user")), env, &error);
    if (!params) return Fail(err, 2, error);

    const QString config = a->Value(QStringLiteral("--config")).value_or(defaultConfig);
    SettingsStore store;
    const TConfigFileResult loaded = LoadConfigFile(config, store);
    if (loaded.status != TConfigFileResult::Status::Ok) return Fail(err, 1, loaded.Message());
    if (!FiscalPrinterConfigured(store))
        return Fail(err, 1,
                    QStringLiteral("the bill printer of %1 is not a fiscal printer "
                                   "(IsFiscalPrinter)")
                        .arg(config));
    TProgramSettings program;
    TPrefs prefs;
    LoadSettings(store, program, prefs);
    const TFiscalSettings fiscal = FiscalSettingsFrom(store, dataFolder);

    TSystemClock clock;
    TFbConnection co;
    try {
        co.Open(*params);
        TBillPrinting printing(co, clock, [&] {
            TDocumentsEnv e;
            e.store = &store;
            e.program = &program;
            e.prefs = &prefs;
            e.dataFolder = dataFolder;
            return e;
        });
        TDeviceService devices;
        QString registryError;
        devices.LoadRegistry(DeviceRegistryPath(store, dataFolder), &registryError);
        printing.SetDeviceService(&devices);
        const TFiscalSaleOutcome r = printing.RegisterFiscalSale(*orderId);
        for (const QString& line : r.exchanges) out << Masked(line, fiscal) << "\n";
        out.flush();
        switch (r.result) {
            case TFiscalSale::Registered:
                out << "order " << *orderId << " registered\n";
                if (!r.receiptText.isEmpty()) out << r.receiptText << "\n";
                out.flush();
                return 0;
            case TFiscalSale::AlreadyRegistered:
                return Fail(err, 1,
                            QStringLiteral("order %1 is registered already; nothing was sent")
                                .arg(*orderId));
            default:
                return Fail(err, 1, Masked(r.error, fiscal).replace(u'\n', u' '));
        }
    } catch (const EDatabaseError& e) {
        return Fail(err, 1,
                    QStringLiteral("%1: %2").arg(params->AttachString(), e.Message().simplified()));
    }
}
