/*
 * Runs two commands built on the Z-out report. zout prints the report for one drawer or site
 * record; export accounting turns one site's report into accounting lines written to a file. Both
 * load the settings, take the line width from the bill layout and work over one connection.
 * AdminExport passes items and clients exports to AdminExportTable before it parses anything.
 */
#include <QProcessEnvironment>

#include "data/admin_args.h"
#include "data/fb_database.h"
#include "documents/bill_config.h"
#include "programs/admin.h"
#include "reports/accounting_export.h"
#include "reports/zout_printing.h"
#include "reports/zout_report.h"

namespace {

// Works like the other commands' failure helpers, but the group name is passed in for the prefix.
int Fail(QTextStream& err, const QString& group, int code, const QString& message) {
    err << "tillora-admin: " << group << ": " << message << "\n";
    err.flush();
    return code;
}

}  // namespace

// zout DATABASE (--drawer ZDRAWERID | --site ZSITEID) [--config FILE]
int AdminZOut(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString group = QStringLiteral("zout");
    QString error;
    const auto a =
        ParseAdminArgs(args,
                       QSet<QString>{QStringLiteral("--drawer"), QStringLiteral("--site"),
                                     QStringLiteral("--config")} +
                           kAdminLoginOptions,
                       {}, &error);
    if (!a) return Fail(err, group, 2, error);
    const auto drawer = a->Value(QStringLiteral("--drawer"));
    const auto site = a->Value(QStringLiteral("--site"));
    // Exactly one of --drawer and --site is required: both or neither fail, as does any count of
    // positional words other than one.
    if (a->positional.size() != 1 || drawer.has_value() == site.has_value())
        return Fail(err, group, 2,
                    QStringLiteral("takes DATABASE and one of --drawer ZDRAWERID, --site ZSITEID"));
    // The chosen option's value must be a positive id.
    const auto id = AdminPositiveId(drawer ? *drawer : *site);
    if (!id) return Fail(err, group, 2, QStringLiteral("the record id is a whole number above 0"));
    TAdminSettings loaded;
    if (!LoadAdminSettings(*a, loaded, &error)) return Fail(err, group, 1, error);
    const auto params =
        AdminDatabaseParams(*a, a->positional[0], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, group, 2, error);
    const TZOutMode mode = drawer ? TZOutMode::Drawer : TZOutMode::Site;
    try {
        TFbConnection co;
        co.Open(*params);
        // The bill layout's character count is passed with the program settings and preferences.
        const TZOutSettings s(loaded.program, loaded.prefs,
                              LoadBillConfig(loaded.store).layout.CharsCount);
        const TZOutReport r = BuildZOutReport(co, mode, *id, s);
        // A missing record is reported with the mode's word, as in "there is no drawer record 7".
        if (!r.found)
            return Fail(err, group, 1,
                        QStringLiteral("there is no %1 record %2")
                            .arg(drawer ? QStringLiteral("drawer") : QStringLiteral("site"))
                            .arg(*id));
        // The report text goes through the template with values taken from the stored and program
        // settings; a template error stops the output.
        const TZOutDocument doc =
            ApplyZOutTemplate(co, mode, r.text, ZOutTemplateValuesOf(loaded.store, loaded.program));
        if (!doc.error.isEmpty())
            return Fail(err, group, 1, QStringLiteral("the template failed: ") + doc.error);
        out << doc.text;
    } catch (const EDatabaseError& e) {
        return Fail(err, group, 1, e.Message().simplified());
    }
    out.flush();
    return 0;
}

// export accounting DATABASE ZSITEID FILE [--config FILE]
int AdminExport(const QStringList& args, QTextStream& out, QTextStream& err) {
    // items and clients exports have their own handler and argument rules.
    if (!args.isEmpty() && (args[0] == u"items" || args[0] == u"clients"))
        return AdminExportTable(args, out, err);
    const QString group = QStringLiteral("export");
    QString error;
    const auto a = ParseAdminArgs(
        args, QSet<QString>{QStringLiteral("--config")} + kAdminLoginOptions, {}, &error);
    if (!a) return Fail(err, group, 2, error);
    // The first positional word must be accounting, followed by DATABASE, ZSITEID and FILE.
    if (a->positional.size() != 4 || a->positional[0] != u"accounting")
        return Fail(err, group, 2, QStringLiteral("takes accounting DATABASE ZSITEID FILE"));
    const auto id = AdminPositiveId(a->positional[2]);
    if (!id) return Fail(err, group, 2, QStringLiteral("ZSITEID is a whole number above 0"));
    TAdminSettings loaded;
    if (!LoadAdminSettings(*a, loaded, &error)) return Fail(err, group, 1, error);
    const auto params =
        AdminDatabaseParams(*a, a->positional[1], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, group, 2, error);
    TAccountingExport e;
    try {
        TFbConnection co;
        co.Open(*params);
        const TZOutSettings s(loaded.program, loaded.prefs,
                              LoadBillConfig(loaded.store).layout.CharsCount);
        // The site report is built and turned into export lines over the same connection; the file
        // is written only after that connection closes.
        e = BuildAccountingExport(co, BuildZOutReport(co, TZOutMode::Site, *id, s), loaded.prefs,
                                  s);
    } catch (const EDatabaseError& x) {
        return Fail(err, group, 1, x.Message().simplified());
    }
    // An export error is checked before the file is touched.
    if (!e.Ok()) return Fail(err, group, 1, e.error);
    if (const QString w = WriteAccountingExport(a->positional[3], e.lines); !w.isEmpty())
        return Fail(err, group, 1, w);
    // Reports the file name and the number of lines written.
    out << a->positional[3] << ": " << e.lines.size() << " lines\n";
    out.flush();
    return 0;
}
