/*
 * Two admin command-line commands for fiscal printing. RunFiscalReceiptCommand takes a database
 * and an order id and loads a configuration file whose bill printer must be fiscal. It then opens
 * the database and the device registry and asks TBillPrinting to register the order's sale,
 * echoing each device exchange with the fiscal secrets masked. RunFiscalCheckCommand either lists
 * the orders whose fiscal registration waits for a check, or records for one order whether the
 * fiscal printer shows it as registered. Both commands return 2 for usage errors, 1 for
 * configuration, database or registration failures and 0 on success.
 */
#include "documents/fiscal_receipt_command.h"

#include "core/clock.h"
#include "data/admin_args.h"
#include "devices/device_service.h"
#include "devices/fiscal_admin.h"
#include "documents/bill_printing.h"
#include "settings/config_file.h"

namespace {

// Returns the code it is given, so each error exit is a single return Fail(...) that writes and
// flushes the message in the same step.
int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: fiscal receipt: " << message << "\n";
    err.flush();
    return code;
}

QString Masked(QString line, const TFiscalSettings& s) {
    // Each non-empty secret among the access code and the two passwords is replaced everywhere it
    // appears. An empty secret is skipped.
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
    // Exactly two positional arguments are taken, the database and the order id, and the only
    // options accepted are --config and --user.
    if (a->positional.size() != 2) return Fail(err, 2, QStringLiteral("takes DATABASE ORDERID"));
    const auto orderId = AdminPositiveId(a->positional[1]);
    if (!orderId)
        return Fail(err, 2, QStringLiteral("'%1' is not an order id").arg(a->positional[1]));
    const auto params =
        AdminDatabaseParams(a->positional[0], a->Value(QStringLiteral("--user")), env, &error);
    if (!params) return Fail(err, 2, error);

    // Without --config, the caller's default configuration file is used.
    const QString config = a->Value(QStringLiteral("--config")).value_or(defaultConfig);
    SettingsStore store;
    const TConfigFileResult loaded = LoadConfigFile(config, store);
    if (loaded.status != TConfigFileResult::Status::Ok) return Fail(err, 1, loaded.Message());
    // The check reads only the loaded store, so a configuration without a fiscal bill printer
    // stops here, before any database connection is opened.
    if (!FiscalPrinterConfigured(store))
        return Fail(err, 1,
                    QStringLiteral("the bill printer of %1 is not a fiscal printer "
                                   "(IsFiscalPrinter)")
                        .arg(config));
    TProgramSettings program;
    TPrefs prefs;
    LoadSettings(store, program, prefs);
    // These fiscal settings are used here only to mask their secrets in what is printed.
    const TFiscalSettings fiscal = FiscalSettingsFrom(store, dataFolder);

    TSystemClock clock;
    TFbConnection co;
    try {
        co.Open(*params);
        // The documents environment comes from a callable whose lambda captures the local store,
        // settings and data folder by reference. All of these are declared before the try block
        // and outlive printing.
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
        // The exchanges are printed, each one masked, before the outcome is reported, and this
        // happens whatever the result.
        for (const QString& line : r.exchanges) out << Masked(line, fiscal) << "\n";
        out.flush();
        switch (r.result) {
            case TFiscalSale::Registered:
                out << "order " << *orderId << " registered\n";
                if (!r.receiptText.isEmpty()) out << r.receiptText << "\n";
                out.flush();
                return 0;
            // A sale registered earlier still ends with code 1, and nothing is sent to the device.
            case TFiscalSale::AlreadyRegistered:
                return Fail(err, 1,
                            QStringLiteral("order %1 is registered already; nothing was sent")
                                .arg(*orderId));
            default:
                // Any other outcome prints the masked error on one line, with its line breaks
                // turned into blanks.
                return Fail(err, 1, Masked(r.error, fiscal).replace(u'\n', u' '));
        }
    } catch (const EDatabaseError& e) {
        // A database error is reported with the connection's attach string and the message
        // collapsed onto one line by simplified().
        return Fail(err, 1,
                    QStringLiteral("%1: %2").arg(params->AttachString(), e.Message().simplified()));
    }
}

int RunFiscalCheckCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                          QTextStream& err) {
    const QString verb = args.value(0);
    const auto fail = [&](int code, const QString& message) {
        err << "tillora-admin: fiscal " << verb << ": " << message << "\n";
        err.flush();
        return code;
    };
    QString error;
    // Options are parsed before the verb is checked, so an option error is reported ahead of an
    // unknown verb.
    const auto a = ParseAdminArgs(args.mid(1), kAdminLoginOptions, {}, &error);
    if (!a) return fail(2, error);
    const bool resolve = verb == u"resolve";
    if (!resolve && verb != u"check") return fail(2, QStringLiteral("takes check or resolve"));
    // check takes only the database. resolve takes the database, an order id, and what the printer
    // shows.
    if (a->positional.size() != (resolve ? 3 : 1))
        return fail(2, resolve ? QStringLiteral("takes DATABASE ORDERID registered|not-registered")
                               : QStringLiteral("takes DATABASE"));
    std::optional<int> orderId;
    bool registered = false;
    if (resolve) {
        orderId = AdminPositiveId(a->positional[1]);
        if (!orderId)
            return fail(2, QStringLiteral("'%1' is not an order id").arg(a->positional[1]));
        const QString found = a->positional[2];
        if (found != u"registered" && found != u"not-registered")
            return fail(2, QStringLiteral("say registered or not-registered, as the fiscal "
                                          "printer shows it"));
        registered = found == u"registered";
    }
    // This overload takes the whole set of parsed login options, not just a --user value.
    const auto params = AdminDatabaseParams(*a, a->positional[0], env, &error);
    if (!params) return fail(2, error);
    TFbConnection co;
    try {
        co.Open(*params);
        if (!resolve) {
            // Each order waiting for a check gets one tab-separated row. An empty list prints a
            // single sentence instead and still exits with 0.
            const QList<TFiscalDoubt> doubts = FiscalOrdersToCheck(co);
            for (const TFiscalDoubt& d : doubts) {
                out << "order " << d.orderId << "\tno. " << d.orderNo << "\t"
                    << d.started.toString(Qt::ISODate) << "\ttotal " << d.total;
                if (!d.requestId.isEmpty())
                    out << "\tserver request " << d.requestId << " kept: closing sends it again";
                out << "\n";
            }
            if (doubts.isEmpty()) out << "No order waits for a check of the fiscal printer.\n";
            out.flush();
            return 0;
        }
        // registered is the operator's reading of the printer. It decides whether closing the
        // order later sends the sale to the printer, and a false result means the order was not
        // waiting for a check.
        if (!ResolveFiscalCheck(co, *orderId, registered))
            return fail(1, QStringLiteral("order %1 is not waiting for a check of the fiscal "
                                          "printer; nothing was changed")
                               .arg(*orderId));
        out << "order " << *orderId
            << (registered ? " recorded as registered: closing it sends nothing to the printer\n"
                           : " recorded as not registered: closing it registers it\n");
        out.flush();
        return 0;
    } catch (const EDatabaseError& e) {
        return fail(1,
                    QStringLiteral("%1: %2").arg(params->AttachString(), e.Message().simplified()));
    }
}
