/*
 * Writes the task tree as indented text or as CSV rows. walk goes depth-first from the top tasks
 * (parent 0) in the tree's child order and passes the level down. listed decides for each task
 * whether it and its branch are visited, so a task that is left out hides every task below it.
 */
#include "tasks/task_list.h"

#include <functional>

namespace {

QString Iso(const QDateTime& d) {
    if (!d.isValid()) return {};
    // A time of exactly midnight prints the date alone; any other time adds hours and minutes.
    return d.time() == QTime(0, 0) ? d.date().toString(Qt::ISODate)
                                   : d.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A cell a spreadsheet takes as it is: quoted when it must be, and a text that it would run as a
// formula starts with an apostrophe.
QString CsvCell(QString text) {
    // A leading "=", "+", "-", "@", tab or return gets an apostrophe, so "=1+1" becomes "'=1+1".
    // After that, a comma, quote or line break wraps the cell in quotes with inner quotes doubled:
    // say "hi" becomes "say ""hi""".
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text[0])) text.prepend(u'\'');
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
        text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = u'"' + text + u'"';
    }
    return text;
}

}  // namespace

QString TaskListText(const TTaskTree& tree, const TTaskListOptions& o) {
    // Which tasks are listed: those asked for, and every task above one of them.
    std::function<bool(int)> listed = [&](int id) {
        const TTaskRow* r = tree.Find(id);
        if (o.openOnly && r->Done()) return false;
        if (!o.dueBefore.isValid()) return true;
        // With a due filter, a task is listed when it is not done and is due before that day, or
        // when any task below it is listed.
        if (r->dueDate.isValid() && r->dueDate.date() < o.dueBefore && !r->Done()) return true;
        for (int c : tree.Children(id))
            if (listed(c)) return true;
        return false;
    };
    QString out;
    if (o.csv)
        out += QStringLiteral("taskid,parentid,level,priority,type,progress,duedate,title\n");
    std::function<void(int, int)> walk = [&](int parent, int level) {
        for (int id : tree.Children(parent)) {
            if (!listed(id)) continue;
            const TTaskRow& r = *tree.Find(id);
            if (o.csv) {
                // Stored priorities count from 0 and print from 1; kTaskPriorityNone and above
                // print empty.
                const QString priority =
                    r.priority < kTaskPriorityNone ? QString::number(r.priority + 1) : QString();
                // Due date and title go in last, in one call, so a "%" sequence inside a title is
                // never replaced by a later arg.
                out += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8\n")
                           .arg(r.taskId)
                           .arg(r.parentId)
                           .arg(level)
                           .arg(priority, r.ttype == int(TTaskType::Progress)
                                              ? QStringLiteral("Progress")
                                              : QStringLiteral("Action"))
                           .arg(r.progress)
                           .arg(Iso(r.dueDate), CsvCell(r.title));
            } else {
                TTaskRow plain = r;
                // The due date is added below in Iso form, so the copy handed to TaskNodeText goes
                // without it.
                plain.dueDate = {};
                // One line per task, whatever the title holds.
                plain.title.replace(u'\n', u' ').replace(u'\r', u' ');
                out += QString(level * 2, u' ') + TaskNodeText(plain);
                if (r.dueDate.isValid()) out += QStringLiteral(" due ") + Iso(r.dueDate);
                out += u'\n';
            }
            walk(id, level + 1);
        }
    };
    walk(0, 0);
    return out;
}
