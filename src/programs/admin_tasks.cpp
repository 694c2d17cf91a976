/*
 * Lists a database's tasks as text or CSV for the "tasks list DATABASE" command. The arguments are
 * checked first; the tasks are then read over one connection, built into a tree and printed by
 * TaskListText.
 */
#include <QProcessEnvironment>

#include "core/clock.h"
#include "data/admin_args.h"
#include "data/fb_database.h"
#include "programs/admin.h"
#include "tasks/task_list.h"
#include "tasks/task_store.h"

namespace {

int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: tasks: " << message << "\n";
    err.flush();
    return code;
}

}  // namespace

int AdminTasks(const QStringList& args, QTextStream& out, QTextStream& err) {
    // The subcommand must come first; the remaining words are parsed as options and the database.
    if (args.isEmpty() || args[0] != u"list")
        return Fail(err, 2, QStringLiteral("the command is: tasks list DATABASE"));
    QString error;
    const auto a =
        ParseAdminArgs(args.mid(1),
                       QSet<QString>{QStringLiteral("--due-before"), QStringLiteral("--format")} +
                           kAdminLoginOptions,
                       {QStringLiteral("--open")}, &error);
    if (!a) return Fail(err, 2, error);
    if (a->positional.size() != 1) return Fail(err, 2, QStringLiteral("takes DATABASE"));
    TTaskListOptions options;
    options.openOnly = a->flags.contains(QStringLiteral("--open"));
    const QString format = a->Value(QStringLiteral("--format")).value_or(QStringLiteral("text"));
    if (format != u"text" && format != u"csv")
        return Fail(err, 2, QStringLiteral("--format is text or csv"));
    options.csv = format == u"csv";
    if (const auto due = a->Value(QStringLiteral("--due-before"))) {
        // Only an ISO date is accepted, after trimming; an invalid one fails with code 2.
        options.dueBefore = QDate::fromString(due->trimmed(), Qt::ISODate);
        if (!options.dueBefore.isValid())
            return Fail(err, 2, QStringLiteral("--due-before takes a date YYYY-MM-DD"));
    }
    const auto params =
        AdminDatabaseParams(*a, a->positional[0], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, 2, error);
    TTaskTree tree;
    try {
        TFbConnection co;
        co.Open(*params);
        TSystemClock clock;
        TTaskStore store(co, clock);
        // The negation of --open is passed to ReadTasks, and openOnly also reaches TaskListText
        // through options.
        tree.Build(store.ReadTasks(!options.openOnly));
    } catch (const EDatabaseError& e) {
        return Fail(err, 1, e.Message().simplified());
    }
    // Nothing is printed until the connection has closed at the end of the try block, so a
    // database error prints no partial list.
    out << TaskListText(tree, options);
    out.flush();
    return 0;
}
