/*
 * Implements the count group, which either prints a physical-inventory count sheet or applies a
 * file of counted quantities to stock. Every option is parsed and checked, and the settings file
 * is loaded, before the database is opened. A wrong command line exits with 2 and a failure while
 * running exits with 1. Both commands open one connection, build an inventory ledger from the
 * loaded preferences at the chosen stock location, and give it to TPhysicalInventory. apply checks
 * the whole file before changing anything, while sheet collects rows for the chosen scope and
 * writes them as text, csv or PDF.
 */
#include <QFile>
#include <QProcessEnvironment>
#include <QTextDocument>

#include "core/clock.h"
#include "data/admin_args.h"
#include "programs/admin.h"
#include "purchasing/physical_inventory.h"
#include "reports/ui/report_document.h"

namespace {

// Shown in the error text whenever the command word is missing or unknown.
constexpr const char* kCommands = "sheet, apply";

// Writes the one-line error with the program and group prefix and flushes at once. It passes the
// exit code through, so a caller can return Fail(...) in one statement.
int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: count: " << message << "\n";
    err.flush();
    return code;
}

}  // namespace

// count sheet DATABASE [--category NAME] [--layout 1|2|3] [--format text|csv|pdf] [--output F]
// count apply DATABASE FILE
int AdminCount(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.isEmpty()) return Fail(err, 2, QStringLiteral("no command given (%1)").arg(kCommands));
    const QString command = args.first();
    if (command != u"sheet" && command != u"apply")
        return Fail(err, 2, QStringLiteral("unknown command '%1' (%2)").arg(command, kCommands));
    QString error;
    // Besides the options of the usage line, --stock-location, --worker and --config are also
    // accepted. The empty set means no flag options are taken.
    const auto a =
        ParseAdminArgs(args.mid(1),
                       QSet<QString>{QStringLiteral("--category"), QStringLiteral("--layout"),
                                     QStringLiteral("--format"), QStringLiteral("--output"),
                                     QStringLiteral("--stock-location"), QStringLiteral("--worker"),
                                     QStringLiteral("--config")} +
                           kAdminLoginOptions,
                       {}, &error);
    if (!a) return Fail(err, 2, error);
    // apply needs DATABASE and FILE, and sheet needs only DATABASE. Extra words are refused rather
    // than ignored.
    if (a->positional.size() != (command == u"apply" ? 2 : 1))
        return Fail(err, 2,
                    command == u"apply" ? QStringLiteral("apply takes DATABASE FILE")
                                        : QStringLiteral("sheet takes DATABASE"));
    // --stock-location narrows the scope. For apply it also names the location that the counts are
    // posted to and that the ledger works at.
    TCountScope scope;
    if (const auto s = a->Value(QStringLiteral("--stock-location"))) {
        const auto id = AdminPositiveId(*s);
        if (!id) return Fail(err, 2, QStringLiteral("'%1' is not a stock location id").arg(*s));
        scope.stockLocId = *id;
    }
    // Stays 0 when --worker is absent. AdminPositiveId turns down 0 as a given id, so 0 only
    // arises when no worker was named.
    int workerId = 0;
    if (const auto w = a->Value(QStringLiteral("--worker"))) {
        const auto id = AdminPositiveId(*w);
        if (!id) return Fail(err, 2, QStringLiteral("'%1' is not a worker id").arg(*w));
        workerId = *id;
    }
    TCountSheetLayout layout = TCountSheetLayout::Blank;
    if (const auto l = a->Value(QStringLiteral("--layout"))) {
        if (*l != u"1" && *l != u"2" && *l != u"3")
            return Fail(err, 2, QStringLiteral("--layout is 1, 2 or 3"));
        // The digit is cast straight to TCountSheetLayout, so the enum's values for the three
        // layouts must stay 1, 2 and 3. Without --layout the sheet is Blank.
        layout = static_cast<TCountSheetLayout>(l->toInt());
    }
    const QString format = a->Value(QStringLiteral("--format")).value_or(QStringLiteral("text"));
    if (format != u"text" && format != u"csv" && format != u"pdf")
        return Fail(err, 2, QStringLiteral("--format is text, csv or pdf"));
    const auto output = a->Value(QStringLiteral("--output"));
    // A PDF is only ever written to a file. Text and csv go to standard output when --output is
    // absent.
    if (format == u"pdf" && !output) return Fail(err, 2, QStringLiteral("pdf needs --output FILE"));
    TAdminSettings settings;
    if (!LoadAdminSettings(*a, settings, &error)) return Fail(err, 1, error);
    const auto params =
        AdminDatabaseParams(*a, a->positional[0], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, 2, error);

    try {
        TFbConnection co;
        co.Open(*params);
        TSystemClock clock;
        TInvChange ledger(co, clock,
                          {true, InvMethodFromSetting(settings.prefs.InvMethod),
                           settings.prefs.UnlimitedPropagation});
        ledger.SetCurrentLocations(0, scope.stockLocId);
        TPhysicalInventory inv(co, ledger, clock, settings.prefs.InvQtyFormat);

        if (command == u"apply") {
            QFile file(a->positional[1]);
            if (!file.open(QIODevice::ReadOnly))
                return Fail(err, 1,
                            QStringLiteral("%1: %2").arg(a->positional[1], file.errorString()));
            // The whole file is checked before anything is written. If any line is unreadable,
            // every problem is listed on standard error and nothing is counted. A clean file with
            // no entries fails as well.
            const TCountFileCheck check = inv.CheckCountFile(file.readAll());
            if (!check.Clean()) {
                for (const TVoucherImportProblem& p : check.problems) err << p.Text() << "\n";
                return Fail(err, 1,
                            QStringLiteral("%1 of the file's lines cannot be read; "
                                           "nothing was counted")
                                .arg(check.problems.size()));
            }
            if (check.entries.isEmpty())
                return Fail(err, 1, QStringLiteral("the file has no counts"));
            // Counts are applied only after a clean, non-empty check. The result line gives the
            // counts and the adjustments, and adds the update id only when it is non-zero.
            const TCountUpdateResult r = inv.ApplyCountFile(scope.stockLocId, check, workerId);
            out << "counted " << r.applied << ", adjusted " << r.adjusted;
            if (r.invUpdateId) out << ", update " << r.invUpdateId;
            out << "\n";
            out.flush();
            return 0;
        }

        QString categoryName;
        if (const auto c = a->Value(QStringLiteral("--category"))) {
            // A category that is named but not found is a runtime failure (exit 1), since only the
            // database can tell. The name that is found goes into the sheet's title.
            const auto cat = inv.CategoryNamed(*c);
            if (!cat) return Fail(err, 1, QStringLiteral("no inventory category \"%1\"").arg(*c));
            scope.invCatId = cat->id;
            categoryName = cat->name;
        }
        const TCountSheet sheet = BuildCountSheet(
            inv.Rows(scope), layout, CountSheetTitle(categoryName), settings.prefs.InvQtyFormat);
        if (format == u"pdf") {
            QTextDocument doc;
            // The sheet is laid out as HTML in a QTextDocument and saved as PDF, which is why Run
            // builds the report application for this group.
            doc.setHtml(CountSheetHtml(sheet));
            if (!SaveReportPdf(doc, *output, &error))
                return Fail(err, 1, QStringLiteral("%1: %2").arg(*output, error));
            return 0;
        }
        const QString text = format == u"csv" ? CountSheetCsv(sheet) : CountSheetText(sheet);
        if (output) {
            QFile file(*output);
            // Truncate replaces any existing file. A failed open or write uses the file's
            // errorString as the message.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(text.toUtf8()) < 0)
                return Fail(err, 1, QStringLiteral("%1: %2").arg(*output, file.errorString()));
            return 0;
        }
        out << text;
        out.flush();
        return 0;
    } catch (const EDatabaseError& e) {
        return Fail(err, 1,
                    QStringLiteral("%1: %2").arg(params->AttachString(), e.Message().simplified()));
    }
}
