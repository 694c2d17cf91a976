// The task tree in the till as main assembles it: "Tasks..." opens the screen, the keys of the
// tree and of the window run the commands, and a log off closes it with the worker's clipboard.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTreeView>

#include "app/tests/till_fixture.h"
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
