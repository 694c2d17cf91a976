// The task tree at the size of a busy shop's years of to-dos, against the plain database work
// underneath:
//  - opening the window on 10,000 tasks with 2,000 branches expanded (the tree read, the model
//    and the view with every open branch expanded and the first page painted), against reading
//    the same rows alone;
//  - pasting a copied branch of 1,000 tasks, against inserting the same rows in one transaction.
// Prints the best of several runs of each and their ratios.
//
//   tasks_window_bench [RUNS]   (default 5)
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>

#include "bench_database.h"
#include "core/clock.h"
#include "data/db_transaction.h"
#include "data/fb_database.h"
#include "data/schema.h"
#include "settings/settings_store.h"
#include "silent_prompts.h"
#include "tasks/tasks_workflow.h"
#include "tasks/ui/tasks_window.h"

namespace {

// Branches 1..400 at the top, 401..2000 under them, each with four leaves: 10,000 tasks.
void MakeTree(TFbConnection& co) {
    // Moving GEN_TASK_ID past 100000 keeps it clear of the explicit branch ids 1 to 2000 given
    // below.
    co.ExecuteDirect(QStringLiteral("set generator GEN_TASK_ID to 100000"));
    // Branches up to 400 sit at the top. The others take parent mod(i - 401, 400) + 1, so 401 goes
    // under 1, 800 under 400, and 801 under 1 again, giving each top branch four sub-branches.
    // Leaf progress is 0, 25, 50 or 75, all below 100, so the read baseline sees all 10,000 tasks.
    // Only even j gets a due date.
    co.ExecuteDirect(QStringLiteral(
        "execute block as declare i integer = 1; declare j integer; begin "
        "while (i <= 2000) do begin "
        "insert into task (taskid, parentid, title, cdate, mdate, progress, pos, opened, priority, "
        "ttype) values (:i, iif(:i <= 400, 0, mod(:i - 401, 400) + 1), 'Branch ' || :i, "
        "current_timestamp, current_timestamp, 0, :i, '1', mod(:i, 6), 1); "
        "j = 0; while (j < 4) do begin "
        "insert into task (parentid, title, cdate, mdate, progress, pos, opened, priority, ttype, "
        "duedate) values (:i, 'Leaf ' || :i || '.' || :j, current_timestamp, current_timestamp, "
        "mod(:j, 4) * 25, :j, '1', mod(:i + :j, 6), mod(:j, 2), "
        "iif(mod(:j, 2) = 0, current_date + :j, null)); "
        "j = j + 1; end i = i + 1; end end"));
}

// The function runs f the given number of times and returns the fastest run in milliseconds. The
// start value of 1e18 means the first run always replaces it; main passes at least 1 run.
template <class F>
double BestMs(int runs, F&& f) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the window be built with no display, and a platform the caller
    // has already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    TDbParams params;
    if (!BenchDatabase(dir, "tasks-bench.fdb", params)) return 1;
    try {
        TFbConnection co;
        co.CreateDatabase(params);
        std::printf("building the store ...\n");
        TCreateOptions options;
        options.adminPassword = QStringLiteral("bench-only");
        BuildStoreDatabase(co, options);
        MakeTree(co);
        TSystemClock clock;
        TSilentPrompts prompts;
        SettingsStore settings;

        // This baseline reads the same twelve columns and filter that the tree loads, ordered by
        // parent, position and id.
        const double read = BestMs(runs, [&] {
            TCursor c(co, QStringLiteral(
                              "select taskid, coalesce(parentid, 0), title, duedate, cdate, mdate, "
                              "fdate, coalesce(progress, 0), coalesce(pos, 0), opened, "
                              "coalesce(priority, 2), coalesce(ttype, 0) from task where "
                              "coalesce(progress, 0) < 100 order by 2, 9, 1"));
            c.Open();
            int n = 0;
            while (c.Next()) {
                // Each value is fetched so the baseline pays for converting every field, not only
                // for moving through the rows.
                for (int f = 0; f < 12; ++f) (void)c.Field(f).Value();
                ++n;
            }
            // The tree should hold exactly 10,000 unfinished tasks; any other count is printed,
            // but timing goes on.
            if (n != 10000) std::printf("read %d rows\n", n);
        });
        TTaskClipboard clipboard;
        const double open = BestMs(runs, [&] {
            // Each run builds a fresh workflow and window, which are destroyed at the end of the
            // lambda, so every run loads the tree from scratch.
            auto wf = std::make_unique<TTasksWorkflow>(co, clock, prompts, settings, clipboard);
            wf->Open();
            // The function passed here calls f at once and returns true.
            TfrmTasks frm(std::move(wf), clock, [](const std::function<void()>& f) {
                f();
                return true;
            });
            frm.resize(1024, 700);
            frm.show();
            // repaint paints the viewport right away, and processEvents then handles the pending
            // events, so layout and the first page fall inside the timed run.
            frm.tvTasks->viewport()->repaint();
            QApplication::processEvents();
        });
        std::printf(
            "open the tree of 10,000 tasks, 2,000 branches expanded: %.1f ms "
            "(reading the rows alone %.1f ms, ratio %.2f)\n",
            open, read, open / read);

        // A branch of 1,000 tasks: one branch of the tree above with 249 more under its leaves.
        co.ExecuteDirect(QStringLiteral(
            "execute block as declare i integer = 0; declare p integer; begin "
            "insert into task (parentid, title, cdate, progress, pos, opened, priority, ttype) "
            "values (0, 'Stock take', current_timestamp, 0, 0, '1', 1, 1) returning taskid into "
            ":p; while (i < 999) do begin "
            "insert into task (parentid, title, cdate, progress, pos, opened, priority, ttype, "
            "note) values (:p, 'Count shelf ' || :i, current_timestamp, mod(:i, 3) * 30, :i, '1', "
            "2, 0, '<p>Shelf ' || :i || '</p>'); i = i + 1; end end"));
        TTaskStore store(co, clock);
        // This is queried before any paste, so only the row just inserted carries this title.
        TQuery top(co, QStringLiteral("select taskid from task where title='Stock take'"));
        top.Open();
        // The copy should hold the root plus its 999 children, 1,000 items in all.
        const std::optional<TTaskCopy> copy = store.CopyBranch(top.Field(0).AsInteger());
        if (!copy || copy->items.size() != 1000) {
            std::printf("the branch to copy has %zu tasks\n", copy ? copy->items.size() : 0);
            return 1;
        }
        // Task 1 is a top branch with sub-branches 401, 801, 1201 and 1601, and four leaves.
        const int target = 1;  // a branch with children of its own
        // Every run pastes the same copy again, so the tree gains 1,000 tasks per run.
        const double paste = BestMs(runs, [&] { store.PasteCopy(*copy, target); });
        const double insert = BestMs(runs, [&] {
            InTransaction(co, [&] {
                TQuery ins(co, QStringLiteral(
                                   "insert into task (title, duedate, cdate, mdate, fdate, "
                                   "progress, pos, opened, priority, ttype, parentid, note) values "
                                   "(:title, :duedate, :cdate, :mdate, :fdate, :progress, :pos, "
                                   ":opened, :priority, :ttype, :parentid, :note) returning "
                                   "taskid"));
                // The item with parentIndex < 0 goes under target, and its new id becomes the
                // parent of the items after it. This fits this copy, where every other item hangs
                // directly under the root.
                int parent = target;
                for (const TTaskCopy::TItem& it : copy->items) {
                    // Due and finish dates are cleared, the creation time comes from the clock,
                    // and mdate is kept only when valid.
                    ins.Param(QStringLiteral("title"), it.row.title)
                        .Param(QStringLiteral("duedate"), QVariant())
                        .Param(QStringLiteral("cdate"), clock.Now())
                        .Param(QStringLiteral("mdate"),
                               it.row.mdate.isValid() ? QVariant(it.row.mdate) : QVariant())
                        .Param(QStringLiteral("fdate"), QVariant())
                        .Param(QStringLiteral("progress"), it.row.progress)
                        .Param(QStringLiteral("pos"), it.row.pos)
                        .Param(QStringLiteral("opened"), QStringLiteral("1"))
                        .Param(QStringLiteral("priority"), it.row.priority)
                        .Param(QStringLiteral("ttype"), it.row.ttype)
                        .Param(QStringLiteral("parentid"), parent)
                        .Param(QStringLiteral("note"), it.note)
                        .ExecSQL();
                    // "returning taskid" makes the new id readable as field 0 right after ExecSQL.
                    if (it.parentIndex < 0) parent = ins.Field(0).AsInteger();
                }
            });
        });
        std::printf(
            "paste a branch of 1,000 tasks: %.1f ms (inserting the rows in one "
            "transaction %.1f ms, ratio %.2f)\n",
            paste, insert, paste / insert);
    } catch (const EDatabaseError& e) {
        std::printf("database error: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
