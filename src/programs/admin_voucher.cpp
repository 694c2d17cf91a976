/*
 * Carries out the voucher commands on purchasing documents: import a file of lines as a new
 * document, close one, list them, or show one with its lines and totals. AdminVoucher checks the
 * command and options, opens a connection, and sets up an inventory ledger at the chosen stock
 * location with a TVendorDocuments built on it. Import checks the whole file before writing, then
 * creates, fills and optionally closes the document in one transaction. Close and show look the
 * document up by kind and code. Exit code 2 marks bad arguments; 1 marks any later failure.
 */
#include <QFile>
#include <QProcessEnvironment>

#include "core/clock.h"
#include "core/money.h"
#include "data/admin_args.h"
#include "data/db_transaction.h"
#include "programs/admin.h"
#include "purchasing/vendor_documents.h"
#include "purchasing/vendors.h"

namespace {

// Named in the messages for a missing or unknown command.
constexpr const char* kCommands = "import, close, list, show";

int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: voucher: " << message << "\n";
    err.flush();
    return code;
}

// A refusal in the middle of the import's transaction: nothing of it stays.
struct TImportRefused {
    // Text of the failed step; it is reported followed by "; nothing was added".
    QString message;
};

// Money with two decimals whatever the currency's decimals: 12.5 prints as 12.50.
QString Amount(double v) {
    return QString::number(v, 'f', 2);
}

// Quantity formatted with the pattern 0.000, for each shown line.
QString Qty(double v) {
    return FormatQty(v, QStringLiteral("0.000"));
}

}  // namespace

// voucher import DATABASE FILE --kind K [--vendor NAME] [--close]
// voucher close DATABASE CODE --kind K
// voucher list DATABASE [--kind K]
// voucher show DATABASE CODE --kind K
int AdminVoucher(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.isEmpty()) return Fail(err, 2, QStringLiteral("no command given (%1)").arg(kCommands));
    const QString command = args.first();
    if (command != u"import" && command != u"close" && command != u"list" && command != u"show")
        return Fail(err, 2, QStringLiteral("unknown command '%1' (%2)").arg(command, kCommands));
    QString error;
    const auto a = ParseAdminArgs(
        args.mid(1),
        QSet<QString>{QStringLiteral("--kind"), QStringLiteral("--vendor"),
                      QStringLiteral("--separator"), QStringLiteral("--stock-location"),
                      QStringLiteral("--config")} +
            kAdminLoginOptions,
        {QStringLiteral("--close")}, &error);
    if (!a) return Fail(err, 2, error);
    // list takes DATABASE only; import takes DATABASE and FILE, and close and show take DATABASE
    // and CODE.
    const int wanted = command == u"list" ? 1 : 2;
    if (a->positional.size() != wanted)
        return Fail(err, 2,
                    command == u"import" ? QStringLiteral("import takes DATABASE FILE --kind K")
                    : command == u"list"
                        ? QStringLiteral("list takes DATABASE [--kind K]")
                        : QStringLiteral("%1 takes DATABASE CODE --kind K").arg(command));
    // --kind may be left out only for list, where the empty kind is passed to List.
    std::optional<TVoucherKind> kind;
    if (const auto k = a->Value(QStringLiteral("--kind"))) {
        kind = VoucherKindNamed(*k);
        if (!kind)
            return Fail(err, 2,
                        QStringLiteral("unknown kind '%1' (purchase, receiving, return)").arg(*k));
    } else if (command != u"list") {
        return Fail(err, 2,
                    QStringLiteral("%1 needs --kind purchase|receiving|return").arg(command));
    }
    // Stock location 1 unless --stock-location gives a positive id.
    int stockLocId = 1;
    if (const auto s = a->Value(QStringLiteral("--stock-location"))) {
        const auto id = AdminPositiveId(*s);
        if (!id) return Fail(err, 2, QStringLiteral("'%1' is not a stock location id").arg(*s));
        stockLocId = *id;
    }
    TAdminSettings settings;
    if (!LoadAdminSettings(*a, settings, &error)) return Fail(err, 1, error);
    const auto params =
        AdminDatabaseParams(*a, a->positional[0], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, 2, error);

    try {
        TFbConnection co;
        co.Open(*params);
        TSystemClock clock;
        // The ledger takes the inventory method and the propagation setting from the preferences;
        // its locations are set before the documents object is built on it.
        TInvChange ledger(co, clock,
                          {true, InvMethodFromSetting(settings.prefs.InvMethod),
                           settings.prefs.UnlimitedPropagation});
        ledger.SetCurrentLocations(0, stockLocId);
        TVendorDocuments docs(
            co, ledger, clock,
            {settings.prefs.SpreadDiscount, settings.program.Currency.Decimals()});

        if (command == u"list") {
            // One tab-separated row per document: kind, code, status, ISO date, vendor and total.
            for (const TVoucherHeader& h : docs.List(kind))
                out << VoucherKindName(h.kind) << '\t' << h.code << '\t'
                    << VoucherStatusText(h.status) << '\t' << h.date.toString(Qt::ISODate) << '\t'
                    << h.vendorName << '\t' << Amount(h.total) << "\n";
            out.flush();
            return 0;
        }

        if (command == u"import") {
            QFile file(a->positional[1]);
            if (!file.open(QIODevice::ReadOnly))
                return Fail(err, 1,
                            QStringLiteral("%1: %2").arg(a->positional[1], file.errorString()));
            const QByteArray data = file.readAll();
            // The separator is guessed from the file's content, and --separator overrides the
            // guess.
            TSeparator separator = GuessSeparator(data);
            if (const auto s = a->Value(QStringLiteral("--separator"))) {
                const auto named = SeparatorNamed(*s);
                if (!named)
                    return Fail(err, 2,
                                QStringLiteral("unknown separator '%1' (comma, "
                                               "semicolon, tab)")
                                    .arg(*s));
                separator = *named;
            }
            int vendorId = 0;
            if (const auto v = a->Value(QStringLiteral("--vendor"))) {
                // The name must match exactly one vendor; none or several fail with code 1 before
                // anything is written. Without --vendor the id stays 0.
                const QList<int> ids = TVendors(co).Named(*v);
                if (ids.size() != 1)
                    return Fail(err, 1,
                                ids.isEmpty() ? QStringLiteral("no vendor named \"%1\"").arg(*v)
                                              : QStringLiteral("%1 vendors are named \"%2\"")
                                                    .arg(ids.size())
                                                    .arg(*v));
                vendorId = ids.first();
            }
            // Every line is checked before the transaction starts; on any problem each one is
            // printed and the import stops with nothing written.
            const TVoucherImportCheck check = docs.CheckImport(*kind, 0, data, separator);
            if (!check.Clean()) {
                for (const TVoucherImportProblem& p : check.problems) err << p.Text() << "\n";
                return Fail(err, 1,
                            QStringLiteral("%1 of the file's lines cannot be imported; nothing "
                                           "was added")
                                .arg(check.problems.size()));
            }
            // A file with no problems but also no lines is refused too.
            if (check.lines.isEmpty()) return Fail(err, 1, QStringLiteral("the file has no lines"));
            const bool close = a->flags.contains(QStringLiteral("--close"));
            int code = 0;
            try {
                // The new document's code is the lambda's result and is printed on success.
                code = InTransaction(co, [&] {
                    const TVoucherResult made = docs.Create(*kind, vendorId);
                    const TVoucherResult added = docs.AddImported(made.id, check.lines);
                    if (!added.Ok()) throw TImportRefused{added.message};
                    if (close) {
                        const TVoucherResult closed = docs.Close(made.id);
                        if (!closed.Ok()) throw TImportRefused{closed.message};
                    }
                    return made.code;
                });
            } catch (const TImportRefused& r) {
                return Fail(err, 1, r.message + QStringLiteral("; nothing was added"));
            }
            // Only the new code is printed, on one line, so a script can read it.
            out << code << "\n";
            out.flush();
            return 0;
        }

        // The code must be a positive whole number and is looked up within the given kind.
        const auto code = AdminPositiveId(a->positional[1]);
        if (!code)
            return Fail(err, 2,
                        QStringLiteral("'%1' is not a document code").arg(a->positional[1]));
        const auto id = docs.FindByCode(*kind, *code);
        if (!id)
            return Fail(err, 1,
                        QStringLiteral("there is no %1 %2")
                            .arg(VoucherCaption(*kind).toLower())
                            .arg(*code));
        if (command == u"close") {
            const TVoucherResult r = docs.Close(*id);
            if (!r.Ok()) return Fail(err, 1, r.message);
            out << *code << " closed\n";
            out.flush();
            return 0;
        }
        // show
        const auto doc = docs.Load(*id);
        // A document found by code can still fail to load; that case gets its own message.
        if (!doc) return Fail(err, 1, DocumentGoneText());
        const TVoucherHeader& h = doc->header;
        out << VoucherCaption(h.kind) << ' ' << h.code << "\n"
            << "status\t" << VoucherStatusText(h.status) << "\n"
            << "date\t" << h.date.toString(Qt::ISODate) << "\n"
            << "vendor\t" << h.vendorName << "\n";
        for (const TVoucherLine& l : doc->lines)
            out << "line\t" << l.DisplayName() << '\t' << Qty(l.qty) << '\t' << l.unit << '\t'
                << Amount(l.cost) << '\t' << Amount(l.Extended()) << "\n";
        // The totals are printed from the header, not summed from the printed lines.
        out << "subtotal\t" << Amount(h.subtotal) << "\n"
            << "discount\t" << Amount(h.discount) << "\n"
            << "freight\t" << Amount(h.freight) << "\n"
            << "fee\t" << Amount(h.fee) << "\n"
            << "total\t" << Amount(h.total) << "\n";
        out.flush();
        return 0;
    } catch (const EDatabaseError& e) {
        // A database error from any command is reported with the attach string, which names the
        // database.
        return Fail(err, 1,
                    QStringLiteral("%1: %2").arg(params->AttachString(), e.Message().simplified()));
    }
}
