// The task tree in the till as main assembles it: "Tasks..." opens the screen, the keys of the
// tree and of the window run the commands, and a log off closes it with the worker's clipboard.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeView>

#include "app/tests/till_fixture.h"
#include "support/layout_checks.h"
#include "support/temp_database.h"
#include "task_fixture.h"
#include "tasks/ui/tasks_window.h"

using namespace task_test;

namespace {

class UiTasksTill : public ::testing::Test {
protected:
    void SetUp() override {
        SetAdminPassword(db_.Connection(), TTill::kPassword);
        ASSERT_TRUE(till_.Start(db_.Path() + QStringLiteral(";;;SYSDBA;")));
    }
    TfrmTasks* Open() {
        till_.window->Execute(QStringLiteral("actTasks"));
        auto* frm = qobject_cast<TfrmTasks*>(till_.window->CurrentScreen());
        if (frm) frm->tvTasks->setFocus();
        QApplication::processEvents();
        return frm;
    }
    int Selected(TfrmTasks* frm) {
        return frm->tvTasks->currentIndex().data(TTaskTreeModel::TaskIdRole).toInt();
    }
    void Key(TfrmTasks* frm, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(frm->tvTasks, key, mods);
        QApplication::processEvents();
    }
    int Count() { return Value(db_.Connection(), "select count(*) from task").toInt(); }

    TTempDatabase db_{TTempDatabase::Store::Plain};
    TFakeClock clock_;
    TTill till_{clock_};
};

}  // namespace

TEST_F(UiTasksTill, KeysRunTheCommandsOfTheTree) {
    TFbConnection& c = db_.Connection();
    const int first = AddRow(c, 0, "Order receipt rolls", 0, 0);
    const int second = AddRow(c, 0, "Clean the counter", 0, 1);
    TfrmTasks* frm = Open();
    ASSERT_NE(frm, nullptr);
    EXPECT_EQ(Selected(frm), first);
    EXPECT_EQ(frm->tvTasks->model()->rowCount(), 2);
    EXPECT_EQ(frm->tvTasks->model()->index(0, 0).data().toString(), "[3] 0% Order receipt rolls");

    // Insert in the tree adds a brother right after the selected task, though Insert is also
    // the main window's "New Order".
    Key(frm, Qt::Key_Insert);
    ASSERT_EQ(Count(), 3);
    const int added = Selected(frm);
    EXPECT_EQ(frm->tvTasks->model()->index(1, 0).data(TTaskTreeModel::TaskIdRole).toInt(), added);
    EXPECT_EQ(till_.window->CurrentScreen(), frm) << "no order window opened";

    // The description is stored when it loses focus.
    frm->edtDescription->setFocus();
    frm->edtDescription->selectAll();
    QTest::keyClicks(frm->edtDescription, QStringLiteral("Count the float"));
    frm->tvTasks->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Column(c, added, "title").toString(), "Count the float");

    // Ctrl+Alt+N: a child of the selected task; Ctrl+Up moves the selected one up.
    QTest::keyClick(frm, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    const int child = Selected(frm);
    EXPECT_EQ(Column(c, child, "parentid").toInt(), added);
    frm->tvTasks->setCurrentIndex(
        static_cast<TTaskTreeModel*>(frm->tvTasks->model())->IndexOf(second));
    Key(frm, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_LT(Column(c, second, "pos").toInt(), Column(c, added, "pos").toInt());

    // Ctrl+X, then Ctrl+V on another task: the cut task stays until it is pasted.
    Key(frm, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Column(c, second, "parentid").toInt(), 0);
    frm->tvTasks->setCurrentIndex(
        static_cast<TTaskTreeModel*>(frm->tvTasks->model())->IndexOf(first));
    Key(frm, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Column(c, second, "parentid").toInt(), first);
    EXPECT_EQ(Selected(frm), second);

    // Delete in the tree asks, then takes the branch.
    till_.scripted.Answer(TModalResult::Yes);
    frm->tvTasks->setCurrentIndex(
        static_cast<TTaskTreeModel*>(frm->tvTasks->model())->IndexOf(added));
    Key(frm, Qt::Key_Delete);
    EXPECT_TRUE(till_.scripted.WasAsked(tasks_text::kDeleteQuestion));
    EXPECT_EQ(Count(), 2);
    EXPECT_TRUE(Column(c, child, "taskid").isNull());
}

// Ticking "Done" with done tasks hidden takes the task out of the tree; the box shows them again.
TEST_F(UiTasksTill, DoneTasksHideAndShow) {
    TFbConnection& c = db_.Connection();
    const int task = AddRow(c, 0, "Pay the window cleaner");
    AddRow(c, 0, "Other");
    TfrmTasks* frm = Open();
    ASSERT_NE(frm, nullptr);
    ASSERT_EQ(Selected(frm), task);
    QTest::mouseClick(frm->chkDone, Qt::LeftButton, {}, QPoint(8, frm->chkDone->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(Column(c, task, "progress").toInt(), 100);
    EXPECT_EQ(frm->tvTasks->model()->rowCount(), 1);
    frm->chkShowDone->setChecked(true);
    EXPECT_EQ(frm->tvTasks->model()->rowCount(), 2);
    EXPECT_EQ(till_.Root().Settings().ReadBool("Tasks", "ShowDoneTasks", false), true);
}

// A drag onto a task of its own branch is refused by the tree; onto a sibling it moves there.
TEST_F(UiTasksTill, DropOnlyOutsideItsOwnBranch) {
    TFbConnection& c = db_.Connection();
    const int a = AddRow(c, 0, "a", 0, 0);
    const int b = AddRow(c, 0, "b", 0, 1);
    const int child = AddRow(c, a, "child");
    c.ExecuteDirect("update task set opened='0'");
    TfrmTasks* frm = Open();
    ASSERT_NE(frm, nullptr);
    auto* model = static_cast<TTaskTreeModel*>(frm->tvTasks->model());
    QMimeData* data = model->mimeData({model->IndexOf(a)});
    EXPECT_FALSE(model->canDropMimeData(data, Qt::MoveAction, -1, 0, model->IndexOf(a)));
    EXPECT_FALSE(frm->Workflow().CanDrop(a, child));
    EXPECT_TRUE(model->canDropMimeData(data, Qt::MoveAction, -1, 0, model->IndexOf(b)));
    model->dropMimeData(data, Qt::MoveAction, -1, 0, model->IndexOf(b));
    delete data;
    QApplication::processEvents();
    EXPECT_EQ(Column(c, a, "parentid").toInt(), b);
    EXPECT_EQ(Column(c, b, "opened").toString(), "1");
}

// A log off closes the screen and empties the leaving worker's clipboard.
TEST_F(UiTasksTill, LogOffClosesTheScreenAndTheClipboard) {
    TFbConnection& c = db_.Connection();
    const int a = AddRow(c, 0, "a", 0, 0);
    AddRow(c, 0, "b", 0, 1);
    TfrmTasks* frm = Open();
    ASSERT_NE(frm, nullptr);
    Key(frm, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(frm->Workflow().Clipboard().Empty());
    const auto waiting = WhenModalShows<TfrmLogin>([&](TfrmLogin& dlg) {
        QTest::keyClicks(dlg.edtUserName, QStringLiteral("admin"));
        QTest::keyClicks(dlg.edtPassword, QString::fromLatin1(TTill::kPassword));
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    till_.window->Execute(QStringLiteral("actLogOff"));
    StopWaiting(waiting);
    ASSERT_TRUE(till_.Session().LoggedIn());
    frm = Open();
    ASSERT_NE(frm, nullptr);
    EXPECT_TRUE(frm->Workflow().Clipboard().Empty());
    Key(frm, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(till_.Root().Settings().ReadInteger("Tasks", "LASTPOS", -1), 0);
    (void)a;
}

// Fifty tasks of every type, priority and state in the till's own theme, at the smallest and the
// largest screen: every button keeps a finger's height and shows its whole caption. With
// TILLORA_SHOTS_DIR set, the screens are written there as PNGs.
TEST_F(UiTasksTill, FiftyTasksLookRight) {
    TFbConnection& c = db_.Connection();
    const QStringList jobs = {"Order receipt rolls",
                              "Count the float",
                              "Clean the coffee machine",
                              "Call the bread supplier",
                              "Check expiry dates",
                              "Price the new delivery",
                              "Fix the shelf label printer",
                              "Train the new cashier",
                              "Pay the window cleaner",
                              "Reorder carrier bags",
                              "Change the window display",
                              "Return damaged stock",
                              "Book the fridge service",
                              "Update the opening hours",
                              "Sort the stock room",
                              "Renew the card terminal contract",
                              "Plan the summer sale",
                              "Check the fire extinguisher",
                              "Order price labels",
                              "Write the staff rota",
                              "Count the cigarettes",
                              "Deep clean the freezer",
                              "Test the backup",
                              "Ask for the new price list",
                              "Replace the door mat"};
    int pos = 0;
    std::vector<int> tops;
    const QStringList groups = {"Before opening", "Deliveries", "Cleaning", "Staff", "Shop floor"};
    for (int i = 0; i < 5; ++i) tops.push_back(AddRow(c, 0, groups[i], 0, i));
    for (int i = 0; i < 45; ++i) {
        const int parent = i < 5 ? 0 : tops[i % 5];
        const int id = AddRow(c, parent, jobs[(i * 7) % jobs.size()], 0, pos++);
        // Actions are done or not; progress tasks stand anywhere.
        const int progress = (i % 7 == 0) ? 100 : (i % 2 ? (i % 3) * 30 : 0);
        const QDate due = QDate(2026, 3, 2).addDays((i % 9) - 3);
        c.Execute("update task set progress=:g, ttype=:t, priority=:p, duedate=:d where taskid=:id",
                  {{"g", progress},
                   {"t", i % 2},
                   {"p", i % 6},
                   {"d", i % 4 == 0 ? QVariant() : QVariant(QDateTime(due, QTime(0, 0)))},
                   {"id", id}});
    }
    c.ExecuteDirect(
        "update task set progress=(select coalesce(sum(c.progress)/count(*), 0) from "
        "task c where c.parentid=task.taskid) where parentid=0 and exists (select 1 "
        "from task c where c.parentid=task.taskid)");
    till_.Root().Settings().WriteBool("Tasks", "ShowDoneTasks", true);
    qApp->setStyleSheet(ThemeStyleSheet(QStringLiteral("Zorvik")));
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        till_.window->resize(size);
        TfrmTasks* frm = Open();
        ASSERT_NE(frm, nullptr);
        // Opening stores nothing: the task shown first keeps its title and priority.
        EXPECT_EQ(Column(c, tops[0], "title").toString(), "Before opening");
        EXPECT_EQ(Column(c, tops[0], "priority").toInt(), kTaskDefaultPriority);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(frm->Workflow().Tree().Count(), 50);
        for (const QString& fault : ButtonLayoutFaults(*frm, kMinTouchHeight))
            ADD_FAILURE() << size.width() << "x" << size.height() << ": " << fault.toStdString();
        WriteShot(*till_.window,
                  QStringLiteral("tasks-%1x%2").arg(size.width()).arg(size.height()));
    }
    qApp->setStyleSheet(QString());
}

// A note an older version stored as RTF shows as its text; once edited it is stored as HTML.
TEST_F(UiTasksTill, RtfNoteShownAsTextAndStoredAsHtml) {
    TFbConnection& c = db_.Connection();
    const int task = AddRow(c, 0, "Call the landlord");
    c.Execute("update task set note=:n where taskid=:id",
              {{"n", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Rent is due\\par}"}, {"id", task}});
    TfrmTasks* frm = Open();
    ASSERT_NE(frm, nullptr);
    EXPECT_EQ(frm->edtNote->toPlainText(), "Rent is due");
    frm->tvTasks->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(Column(c, task, "note").toString().startsWith("{\\rtf")) << "kept until edited";
    frm->edtNote->setFocus();
    frm->edtNote->moveCursor(QTextCursor::End);
    QTest::keyClicks(frm->edtNote, QStringLiteral(" on Friday"));
    frm->tvTasks->setFocus();
    QApplication::processEvents();
    const QString stored = Column(c, task, "note").toString();
    EXPECT_FALSE(stored.startsWith("{\\rtf"));
    EXPECT_TRUE(stored.contains("Rent is due on Friday")) << stored.toStdString();
}
