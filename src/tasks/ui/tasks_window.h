#pragma once

// "Tasks": the shop's to-do tree on the left, the details of the selected task on the right.
// The window shows the workflow's state and forwards each command to it; the details are stored
// when they lose focus, when another task is selected and when the screen is left.

#include <QDateTime>
#include <QKeySequence>
#include <QWidget>
#include <memory>

#include "tasks/tasks_workflow.h"
#include "tasks/ui/task_tree_model.h"

class QAction;
class QKeyEvent;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSplitter;
class QTextEdit;
class QTreeView;

class TfrmTasks : public QWidget {
    Q_OBJECT
public:
    // guard runs every command, key and drop: an error shows its message and the window goes on.
    TfrmTasks(std::unique_ptr<TTasksWorkflow> workflow, IClock& clock,
              std::function<bool(const std::function<void()>&)> guard, QWidget* parent = nullptr);
    ~TfrmTasks() override;

    TTasksWorkflow& Workflow() { return *wf_; }
    // Stores what the details panel holds (when it differs from the task) and the settings.
    void StoreAll();

    QTreeView* tvTasks = nullptr;
    QPushButton* btnAddBrother = nullptr;
    QPushButton* btnAddChild = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnMoveUp = nullptr;
    QPushButton* btnMoveDown = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnCut = nullptr;
    QPushButton* btnPaste = nullptr;
    QPushButton* btnFind = nullptr;
    QCheckBox* chkShowDone = nullptr;
    QPlainTextEdit* edtDescription = nullptr;
    QComboBox* cbxType = nullptr;
    QComboBox* cbxPriority = nullptr;
    QComboBox* cbxDueDate = nullptr;
    QCheckBox* chkDone = nullptr;
    QSlider* trkProgress = nullptr;
    QLabel* lblProgress = nullptr;
    QTextEdit* edtNote = nullptr;
    QLabel* lblCreated = nullptr;
    QLabel* lblFinished = nullptr;
    QSplitter* splitter = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* AddCommand(const QString& caption, const QList<QKeySequence>& keys,
                        std::function<void()> run, bool treeOnly = false);
    QAction* KeyCommand(const QKeyEvent* key) const;
    void LayOutCommands();
    void Run(const std::function<void()>& command);
    void Refresh();
    void ShowDetails();
    void UpdateProgressControls();
    void SetDueDate(const QDateTime& due);
    void DueDateChosen(int index);
    TTaskEdit PanelEdit() const;
    // False when the details could not be stored (they stay in the panel).
    bool SaveDetails();
    void SaveNote();

    std::unique_ptr<TTasksWorkflow> wf_;
    IClock& clock_;
    std::function<bool(const std::function<void()>&)> guard_;
    TTaskTreeModel model_;
    QDateTime due_;  // the due date chosen in the panel
    bool updating_ = false;
    int panelTaskId_ = 0;
    QGridLayout* commandGrid_ = nullptr;
    QList<QWidget*> commands_;
    int commandRows_ = 0;  // the task whose details the panel holds
    bool saving_ = false;
    QList<std::pair<QKeySequence, QAction*>> keys_;
};
