/*
 * Runs the "order totals" and "order update" commands: parses the words, loads settings from an
 * optional config file, opens the database, loads the order's totals input and computes it with
 * CalcTotal. "update" also stores the figures with UpdateOrder before printing them. Every error
 * goes to err as one line prefixed "tillora-admin: " and yields exit code 1 (failed) or 2 (bad
 * arguments). FormatFigure writes each printed value without an exponent.
 */
#include "orders/order_command.h"

#include <algorithm>
#include <cmath>

#include "data/admin_args.h"
#include "orders/order_totals.h"
#include "settings/config_file.h"
#include "settings/program_settings.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr const char* kCommands = "totals, update";

// The stream is flushed here, so the message is out before the caller returns the code.
int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: " << message << "\n";
    err.flush();
    return code;
}

// Serves both commands; command only decides whether UpdateOrder runs.
int Totals(const QString& command, const QStringList& words, const QProcessEnvironment& env,
           QTextStream& out, QTextStream& err) {
    const QString prefix = QStringLiteral("order %1: ").arg(command);
    QString error;
    const auto a = ParseAdminArgs(
        words, {QStringLiteral("--config"), QStringLiteral("--worker"), QStringLiteral("--user")},
        {}, &error);
    if (!a) return Fail(err, kUsage, prefix + error);
    // Exactly two positional words are taken, the database first and the order id second.
    if (a->positional.size() != 2)
        return Fail(err, kUsage, prefix + QStringLiteral("takes DATABASE ORDERID"));
    const auto orderId = AdminPositiveId(a->positional[1]);
    if (!orderId)
        return Fail(err, kUsage,
                    prefix + QStringLiteral("'%1' is not an order id").arg(a->positional[1]));
    // Without --worker the id stays 0 and is passed as is to LoadTotalsInput.
    int workerId = 0;
    if (const auto w = a->Value(QStringLiteral("--worker"))) {
        const auto id = AdminPositiveId(*w);
        if (!id)
            return Fail(err, kUsage, prefix + QStringLiteral("'%1' is not a worker id").arg(*w));
        workerId = *id;
    }
    const auto params =
        AdminDatabaseParams(a->positional[0], a->Value(QStringLiteral("--user")), env, &error);
    if (!params) return Fail(err, kUsage, prefix + error);

    SettingsStore store;
    if (const auto config = a->Value(QStringLiteral("--config"))) {
        // A config file that fails to load is a failure (1), not a usage error.
        const TConfigFileResult r = LoadConfigFile(*config, store);
        if (r.status != TConfigFileResult::Status::Ok)
            return Fail(err, kFailed, prefix + r.Message());
    }
    TProgramSettings settings;
    TPrefs prefs;
    LoadSettings(store, settings, prefs);
    const TTotalsSettings totalsSettings(settings.Taxes, settings.Currency, prefs, settings.Main);

    TFbConnection connection;
    std::optional<TLoadedOrder> order;
    // Opening and loading share one try, so an error from either is reported with the attach
    // string and the message on one line (simplified).
    try {
        connection.Open(*params);
        order = LoadTotalsInput(connection, *orderId, workerId, totalsSettings);
    } catch (const EDatabaseError& e) {
        return Fail(err, kFailed,
                    prefix + QStringLiteral("%1: %2").arg(params->AttachString(),
                                                          e.Message().simplified()));
    }
    // nullopt from LoadTotalsInput means there is no such order, reported as a failure.
    if (!order) return Fail(err, kFailed, prefix + QStringLiteral("no order %1").arg(*orderId));

    const TOrderTotals totals = CalcTotal(order->Input, totalsSettings);
    if (command == u"update") {
        // Closed still prints the figures and returns 0 with a note on err; only Failed returns
        // before anything is printed.
        switch (UpdateOrder(connection, order->Header, totals, settings.Taxes)) {
            case TUpdateOrderResult::Stored:
                break;
            case TUpdateOrderResult::Closed:
                err << "tillora-admin: " << prefix
                    << QStringLiteral("order %1 is closed; its stored figures stay").arg(*orderId)
                    << "\n";
                break;
            case TUpdateOrderResult::Failed:
                return Fail(err, kFailed,
                            prefix + QStringLiteral("the figures of order %1 could not be stored")
                                         .arg(*orderId));
        }
    }
    // Reached only when the order loaded and any update did not fail; each figure gives one "name
    // value" line.
    for (const auto& [name, value] : TotalsFigures(totals))
        out << name << " " << FormatFigure(value) << "\n";
    out.flush();
    err.flush();
    return kOk;
}

}  // namespace

QString FormatFigure(double value) {
    // Infinities and NaN keep QString::number's text, and zero (minus zero too) prints as "0".
    if (!std::isfinite(value)) return QString::number(value);
    if (value == 0) return QStringLiteral("0");
    QString text = QString::number(value, 'g', 10);
    // Only when 'g' with ten digits picks an exponent is the value rewritten in fixed notation.
    // For 1.5e-7 the magnitude is -7 and the decimals 9+7=16, giving 0.0000001500000000, trimmed
    // to 0.00000015. For 12345678901 the text is 1.23456789e+10, the decimals 0, and the result
    // 12345678900.
    if (text.contains(u'e')) {
        // Ten significant digits written out in full.
        const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        const int decimals = std::max(0, 9 - magnitude);
        // Parsing the 'g' text instead of value keeps its rounding to ten significant digits.
        text = QString::number(text.toDouble(), 'f', decimals);
        // Zeros are trimmed only after a decimal point, so whole numbers keep theirs.
        if (text.contains(u'.')) {
            while (text.endsWith(u'0')) text.chop(1);
            if (text.endsWith(u'.')) text.chop(1);
        }
    }
    return text;
}

int RunOrderCommand(const QStringList& args, const QProcessEnvironment& env, QTextStream& out,
                    QTextStream& err) {
    if (args.isEmpty())
        return Fail(err, kUsage, QStringLiteral("order: no command given (%1)").arg(kCommands));
    // The first word picks the command, and the remaining words go to Totals.
    const QString command = args.first();
    if (command == u"totals" || command == u"update")
        return Totals(command, args.mid(1), env, out, err);
    return Fail(err, kUsage,
                QStringLiteral("order: unknown command '%1' (%2)").arg(command, kCommands));
}
