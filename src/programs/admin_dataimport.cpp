/*
 * Implements the import group and the items and clients export. It moves delimited text between a
 * file and the database. Import reads the whole file first and settles the separator (guessed or
 * named) and the column list (the checked defaults, a --columns list, or the file's title line).
 * It then opens the database, checks every line and inserts only when no line has a problem.
 * Export builds the whole text from the database before writing, so a failed connection touches no
 * file.
 */
#include <QFile>
#include <QProcessEnvironment>

#include "data/admin_args.h"
#include "data/fb_database.h"
#include "dataimport/data_import.h"
#include "dataimport/export_file.h"
#include "programs/admin.h"

namespace {

int Fail(QTextStream& err, const QString& group, int code, const QString& message) {
    err << "tillora-admin: " << group << ": " << message << "\n";
    err.flush();
    return code;
}

// Builds the import rules from the loaded settings: which of the four taxes the program settings
// turn on, and the default account limit from the preferences.
TImportRules RulesOf(const TAdminSettings& s) {
    TImportRules r;
    r.taxesEnabled = {s.program.Taxes.CalcTax, s.program.Taxes.CalcTax2, s.program.Taxes.CalcTax3,
                      s.program.Taxes.CalcTax4};
    r.defaultAccountLimit = s.prefs.DefaultCAccountLimit;
    // Whoever holds the database's server login may make administrators anyway.
    r.mayMakeAdmins = true;
    return r;
}

}  // namespace

// import items|clients|workers DATABASE FILE [--columns LIST] [--separator comma|semicolon|tab]
//        [--header] [--config FILE]
int AdminImport(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString group = QStringLiteral("import");
    QString error;
    const auto a =
        ParseAdminArgs(args,
                       QSet<QString>{QStringLiteral("--columns"), QStringLiteral("--separator"),
                                     QStringLiteral("--config")} +
                           kAdminLoginOptions,
                       {QStringLiteral("--header")}, &error);
    if (!a) return Fail(err, group, 2, error);
    // ImportTableNamed is only asked when a first word exists. The name must also end in 's', so
    // only the plural forms shown in the usage pass.
    const auto table = a->positional.isEmpty() ? std::nullopt : ImportTableNamed(a->positional[0]);
    if (a->positional.size() != 3 || !table || !a->positional[0].endsWith(u's'))
        return Fail(err, group, 2, QStringLiteral("takes items|clients|workers DATABASE FILE"));
    TAdminSettings loaded;
    if (!LoadAdminSettings(*a, loaded, &error)) return Fail(err, group, 1, error);
    const TImportRules rules = RulesOf(loaded);
    // The columns a table offers depend on which taxes are on, so the settings must be loaded
    // before any column title is matched.
    const QList<TImportColumn> offered = ImportColumnsOf(*table, rules.taxesEnabled);

    QFile file(a->positional[2]);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(
            err, group, 1,
            QStringLiteral("%1 cannot be read: %2").arg(a->positional[2], file.errorString()));
    const QByteArray data = file.readAll();

    // The separator is guessed from the data unless --separator names one, in which case the named
    // one wins.
    TSeparator separator = GuessSeparator(data);
    if (const auto s = a->Value(QStringLiteral("--separator"))) {
        const auto named = SeparatorNamed(*s);
        if (!named)
            return Fail(err, group, 2, QStringLiteral("--separator is comma, semicolon or tab"));
        separator = *named;
    }
    const bool header = a->flags.contains(QStringLiteral("--header"));
    // The column list comes from --columns if it is given, otherwise from the file's title line
    // with --header, and otherwise from the offered columns that CheckedColumns picks.
    QStringList columns = CheckedColumns(offered);
    if (const auto list = a->Value(QStringLiteral("--columns"))) {
        const auto named = ColumnsFromTitles(offered, list->split(u','), &error);
        if (!named) return Fail(err, group, 2, error);
        columns = *named;
    } else if (header) {
        // The line of titles names the columns (an export file imports back as it is).
        const TDelimitedText text = ReadDelimitedText(data, separator);
        if (text.rows.isEmpty())
            return Fail(err, group, 1, QStringLiteral("the file holds no line"));
        const auto named = ColumnsFromTitles(offered, text.rows.first().fields, &error);
        if (!named) return Fail(err, group, 1, QStringLiteral("line 1: ") + error);
        columns = *named;
    }

    const auto params =
        AdminDatabaseParams(*a, a->positional[1], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, group, 2, error);
    try {
        TFbConnection co;
        co.Open(*params);
        TDataImport import(co, *table, rules);
        // Check runs over every line before Insert is called. A single problem lists all bad lines
        // and imports nothing, which keeps the all-or-none rule of the usage.
        const TImportCheck check = import.Check(data, separator, columns, header);
        if (!check.Clean()) {
            for (const TImportProblem& p : check.problems) err << p.Text() << "\n";
            return Fail(err, group, 1,
                        QStringLiteral("%1 lines cannot be imported: nothing was imported")
                            .arg(check.problems.size()));
        }
        const int n = import.Insert(check);
        out << "imported " << n << " " << ImportTableName(*table).toLower() << " rows\n";
    } catch (const EImportFailed& e) {
        return Fail(err, group, 1, e.Text() + QStringLiteral(" (nothing was imported)"));
    } catch (const EDatabaseError& e) {
        return Fail(err, group, 1, e.Message().simplified());
    } catch (const std::invalid_argument& e) {
        return Fail(err, group, 2, QString::fromStdString(e.what()));
    }
    out.flush();
    return 0;
}

// export items|clients DATABASE FILE
int AdminExportTable(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString group = QStringLiteral("export");
    QString error;
    const auto a = ParseAdminArgs(args, kAdminLoginOptions, {}, &error);
    if (!a) return Fail(err, group, 2, error);
    if (a->positional.size() != 3)
        return Fail(err, group, 2, QStringLiteral("takes items|clients DATABASE FILE"));
    const bool items = a->positional[0] == u"items";
    const auto params =
        AdminDatabaseParams(*a, a->positional[1], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, group, 2, error);
    QByteArray data;
    try {
        TFbConnection co;
        co.Open(*params);
        data = items ? BuildItemExport(co) : BuildClientExport(co);
    } catch (const EDatabaseError& e) {
        return Fail(err, group, 1, e.Message().simplified());
    }
    // WriteExportFile returns an empty string on success and the error text otherwise.
    if (const QString w = WriteExportFile(a->positional[2], data); !w.isEmpty())
        return Fail(err, group, 1, w);
    // The row count leaves out the title line. For example, a title line and five rows, each
    // ending in a newline, make 6 newlines and print 5 rows.
    out << a->positional[2] << ": " << (data.count('\n') - 1) << " rows\n";
    out.flush();
    return 0;
}
