/*
 * Runs the render subcommand. It checks the arguments, reads the template and settings files,
 * opens the database and renders either the order's bill or one kitchen printer's slip through
 * TBillPrinting::Render. The text goes to out and any message to err. Every failure returns
 * through Fail with exit code 1 (failed) or 2 (bad arguments), and no printer is used.
 */
#include "documents/document_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/clock.h"
#include "data/admin_args.h"
#include "documents/bill_printing.h"
#include "settings/config_file.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Writes one prefixed line to err and returns the given code, so each check can simply return
// Fail(...).
int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: document render: " << message << "\n";
    err.flush();
    return code;
}

int Render(const QStringList& words, const QProcessEnvironment& env, QTextStream& out,
           QTextStream& err) {
    QString error;
    const auto a = ParseAdminArgs(
        words,
        {QStringLiteral("--kind"), QStringLiteral("--config"), QStringLiteral("--template"),
         QStringLiteral("--printer"), QStringLiteral("--user")},
        {}, &error);
    if (!a) return Fail(err, kUsage, error);
    // Exactly two positionals are taken, the database and the order id; the options have already
    // been separated out by ParseAdminArgs.
    if (a->positional.size() != 2)
        return Fail(err, kUsage, QStringLiteral("takes DATABASE ORDERID"));
    const auto orderId = AdminPositiveId(a->positional[1]);
    if (!orderId)
        return Fail(err, kUsage, QStringLiteral("'%1' is not an order id").arg(a->positional[1]));
    const QString kindText = a->Value(QStringLiteral("--kind")).value_or(QString());
    if (kindText != u"bill" && kindText != u"notification")
        return Fail(err, kUsage, QStringLiteral("--kind is bill or notification"));
    const bool bill = kindText == u"bill";
    std::optional<int> printerId;
    if (const auto p = a->Value(QStringLiteral("--printer"))) {
        printerId = AdminPositiveId(*p);
        if (!printerId)
            return Fail(err, kUsage, QStringLiteral("'%1' is not a printer id").arg(*p));
    }
    // A slip is rendered for one kitchen printer, so the notification kind cannot go without
    // --printer.
    if (!bill && !printerId)
        return Fail(err, kUsage, QStringLiteral("a notification needs --printer NPRINTERID"));

    // An explicit --template is read before the database is opened, and it takes precedence over
    // the template kept beside the config file.
    std::optional<QString> templ;
    if (const auto t = a->Value(QStringLiteral("--template"))) {
        QFile f(*t);
        if (!f.open(QIODevice::ReadOnly))
            return Fail(err, kFailed, QStringLiteral("cannot read the template %1").arg(*t));
        templ = QString::fromUtf8(f.readAll());
    }
    const auto params =
        AdminDatabaseParams(a->positional[0], a->Value(QStringLiteral("--user")), env, &error);
    if (!params) return Fail(err, kUsage, error);

    SettingsStore store;
    // Without --config the store stays empty, and the settings loaded from it are their defaults.
    if (const auto config = a->Value(QStringLiteral("--config"))) {
        const TConfigFileResult r = LoadConfigFile(*config, store);
        if (r.status != TConfigFileResult::Status::Ok) return Fail(err, kFailed, r.Message());
        // The till prints its bills with the template kept beside its settings file, so the
        // bill rendered here is the one the workstation printed.
        if (bill && !templ) {
            // This applies only to a bill with no --template. A missing file leaves the default
            // bill template in use, but a file that exists and cannot be opened fails.
            QFile f(QFileInfo(*config).dir().filePath(QLatin1String(kBillTemplateFile)));
            if (f.exists()) {
                if (!f.open(QIODevice::ReadOnly))
                    return Fail(err, kFailed,
                                QStringLiteral("cannot read the template %1").arg(f.fileName()));
                templ = QString::fromUtf8(f.readAll());
            }
        }
    }
    TProgramSettings program;
    TPrefs prefs;
    LoadSettings(store, program, prefs);

    TSystemClock clock;
    TFbConnection co;
    try {
        co.Open(*params);
        // The lambda captures these locals by reference and is only called while printing lives in
        // this block. The worker and data folder stay default; the bill template is always passed
        // explicitly below.
        TBillPrinting printing(co, clock, [&] {
            TDocumentsEnv e;
            e.store = &store;
            e.program = &program;
            e.prefs = &prefs;
            return e;
        });
        TRenderedDocument doc;
        if (bill) {
            const QString t = templ.value_or(DefaultBillTemplate());
            doc = printing.Render(*orderId, TDocKind::Bill, nullptr, &t);
        } else {
            const QList<TNPrinter> printers = ReadNPrinters(co);
            // The slip's printer is looked up by id among all NPrinter rows; an unknown id fails
            // with code 1.
            const auto it = std::find_if(printers.begin(), printers.end(), [&](const TNPrinter& p) {
                return p.nprinterId == *printerId;
            });
            if (it == printers.end())
                return Fail(err, kFailed, QStringLiteral("no kitchen printer %1").arg(*printerId));
            doc =
                printing.Render(*orderId, TDocKind::Notification, &*it, templ ? &*templ : nullptr);
        }
        // A document that failed in a script block reports its scriptError as the message.
        if (!doc.Ok()) return Fail(err, kFailed, doc.scriptError);
        out << doc.text;
        // The output always ends in a newline, whether or not the template supplies one.
        if (!doc.text.endsWith(u'\n')) out << "\n";
        out.flush();
        return kOk;
    } catch (const EDatabaseError& e) {
        // A database error becomes a single line: the attach string, then the message with its
        // line breaks collapsed by simplified().
        return Fail(err, kFailed,
                    QStringLiteral("%1: %2").arg(params->AttachString(), e.Message().simplified()));
    }
}

}  // namespace

int RunDocumentCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                       QTextStream& err) {
    // render is the only subcommand; the words after it are passed on to Render.
    if (args.isEmpty() || args.first() != u"render") {
        err << "tillora-admin: document: unknown or missing command (render)\n";
        err.flush();
        return kUsage;
    }
    return Render(args.mid(1), env, out, err);
}
