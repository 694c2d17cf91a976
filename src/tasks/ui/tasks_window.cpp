/*
 * Builds the tasks screen: a grid of command buttons, a QTreeView on TTaskTreeModel drawn by
 * TTaskDelegate, and a detail panel for the shown task. Each command runs through Run, which first
 * stores the panel, then calls the workflow inside guard_, then calls Refresh, which rebuilds the
 * model from the workflow's tree, reopens the opened branches, restores the selection and refills
 * the panel. updating_ marks changes made by the code, so the signals they fire do not feed back
 * into the workflow, and saving_ keeps SaveDetails and Run from running again while a save is in
 * progress. Keys are matched before any shortcut of the main window: keys_ for the commands' own
 * keys, and the tree's event filter for Insert, Delete and the Ctrl keys.
 */
#include "tasks/ui/tasks_window.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/clock.h"
#include "tasks/task_note.h"
#include "tasks/ui/task_delegate.h"
#include "widgets/touch.h"

namespace {

// The indexes of cbxDueDate's items. kChosenDate is the extra item that SetDueDate appends to show
// the current date, so the fixed items must keep this order.
enum TDueChoice { kNoDate, kToday, kTomorrow, kNextWeek, kChooseDate, kChosenDate };

// The keys of the tree itself; taken before any shortcut of the main window, whose Insert
// ("New Order") would otherwise make the key ambiguous.
struct TTreeKey {
    int key;
    Qt::KeyboardModifiers mods;
};

// A touch-sized command button; the object name lets the button be looked up by name.
QPushButton* CommandButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(touch::kMinimum);
    b->setFocusPolicy(Qt::NoFocus);  // the tree keeps the keyboard
    return b;
}

}  // namespace

TfrmTasks::TfrmTasks(std::unique_ptr<TTasksWorkflow> workflow, IClock& clock,
                     std::function<bool(const std::function<void()>&)> guard, QWidget* parent)
    : QWidget(parent), wf_(std::move(workflow)), clock_(clock), guard_(std::move(guard)) {
    setObjectName(QStringLiteral("frmTasks"));
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);

    // Filled by LayOutCommands, which needs commands_ to be set first.
    commandGrid_ = new QGridLayout;
    btnAddBrother = CommandButton(QStringLiteral("Add Brother"), "btnAddBrother", this);
    btnAddChild = CommandButton(QStringLiteral("Add Child"), "btnAddChild", this);
    btnDelete = CommandButton(QStringLiteral("Delete"), "btnDelete", this);
    btnMoveUp = CommandButton(QStringLiteral("Move Up"), "btnMoveUp", this);
    btnMoveDown = CommandButton(QStringLiteral("Move Down"), "btnMoveDown", this);
    btnCut = CommandButton(QStringLiteral("Cut"), "btnCut", this);
    btnCopy = CommandButton(QStringLiteral("Copy"), "btnCopy", this);
    btnPaste = CommandButton(QStringLiteral("Paste"), "btnPaste", this);
    btnFind = CommandButton(QStringLiteral("Find..."), "btnFind", this);
    chkShowDone = new QCheckBox(QStringLiteral("Show Done Tasks"), this);
    chkShowDone->setObjectName(QStringLiteral("chkShowDone"));
    chkShowDone->setMinimumHeight(touch::kMinimum);
    chkShowDone->setFocusPolicy(Qt::NoFocus);
    // The order in commands_ is the order in the grid, row by row.
    commands_ = {btnAddBrother, btnAddChild, btnDelete, btnMoveUp, btnMoveDown,
                 btnCut,        btnCopy,     btnPaste,  btnFind,   chkShowDone};
    main->addLayout(commandGrid_);
    LayOutCommands();

    splitter = new QSplitter(Qt::Horizontal, this);
    tvTasks = new QTreeView(splitter);
    tvTasks->setObjectName(QStringLiteral("tvTasks"));
    tvTasks->setModel(&model_);
    // The delegate's parent is the tree view, so it is deleted with the view.
    tvTasks->setItemDelegate(new TTaskDelegate(tvTasks));
    tvTasks->setHeaderHidden(true);
    tvTasks->setUniformRowHeights(true);
    tvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
    tvTasks->setDragEnabled(true);
    tvTasks->setAcceptDrops(true);
    tvTasks->setDropIndicatorShown(true);
    // InternalMove sends drops to the model's dropMimeData. That function returns false, so the
    // view never removes the dragged row itself.
    tvTasks->setDragDropMode(QAbstractItemView::InternalMove);
    tvTasks->setDefaultDropAction(Qt::MoveAction);
    // The actions added to tvTasks below make up its context menu.
    tvTasks->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The filter handles the tree's own keys; see eventFilter.
    tvTasks->installEventFilter(this);

    auto* details = new QWidget(splitter);
    details->setObjectName(QStringLiteral("pnlDetails"));
    auto* form = new QFormLayout(details);
    form->setContentsMargins(12, 0, 0, 0);
    edtDescription = new QPlainTextEdit(details);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtDescription->setTabChangesFocus(true);
    edtDescription->setMaximumHeight(90);
    form->addRow(QStringLiteral("Description"), edtDescription);
    cbxType = new QComboBox(details);
    cbxType->setObjectName(QStringLiteral("cbxType"));
    cbxType->addItems({QStringLiteral("Action"), QStringLiteral("Progress")});
    cbxType->setMinimumHeight(touch::kMinimum);
    form->addRow(QStringLiteral("Type"), cbxType);
    cbxPriority = new QComboBox(details);
    cbxPriority->setObjectName(QStringLiteral("cbxPriority"));
    // The combo index is the stored priority, from "1" at index 0 to "None"; ShowDetails clamps it
    // to 0..kTaskPriorityNone.
    cbxPriority->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                           QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("None")});
    cbxPriority->setMinimumHeight(touch::kMinimum);
    form->addRow(QStringLiteral("Priority"), cbxPriority);
    cbxDueDate = new QComboBox(details);
    cbxDueDate->setObjectName(QStringLiteral("cbxDueDate"));
    cbxDueDate->addItems({QStringLiteral("No date"), QStringLiteral("Today"),
                          QStringLiteral("Tomorrow"), QStringLiteral("Next week"),
                          QStringLiteral("Choose date...")});
    cbxDueDate->setMinimumHeight(touch::kMinimum);
    form->addRow(QStringLiteral("Due date"), cbxDueDate);
    auto* progressRow = new QHBoxLayout;
    chkDone = new QCheckBox(QStringLiteral("Done"), details);
    chkDone->setObjectName(QStringLiteral("chkDone"));
    chkDone->setMinimumHeight(touch::kMinimum);
    trkProgress = new QSlider(Qt::Horizontal, details);
    trkProgress->setObjectName(QStringLiteral("trkProgress"));
    // The same 0..100 range the delegate clamps its bar to.
    trkProgress->setRange(0, 100);
    trkProgress->setPageStep(10);
    trkProgress->setMinimumHeight(touch::kMinimum);
    lblProgress = new QLabel(details);
    lblProgress->setMinimumWidth(48);
    progressRow->addWidget(chkDone);
    progressRow->addWidget(trkProgress, 1);
    progressRow->addWidget(lblProgress);
    form->addRow(QStringLiteral("Progress"), progressRow);
    edtNote = new QTextEdit(details);
    edtNote->setObjectName(QStringLiteral("edtNote"));
    edtNote->setAcceptRichText(true);
    edtNote->setTabChangesFocus(true);
    form->addRow(QStringLiteral("Note"), edtNote);
    lblCreated = new QLabel(details);
    lblFinished = new QLabel(details);
    form->addRow(QStringLiteral("Created"), lblCreated);
    form->addRow(QStringLiteral("Finished"), lblFinished);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    main->addWidget(splitter, 1);

    // Losing focus in these three fields saves the panel (see eventFilter); the combos and the
    // Done box save on their own signals.
    for (QWidget* w : std::initializer_list<QWidget*>{edtDescription, trkProgress, edtNote})
        w->installEventFilter(this);

    // Commands, their keys, and the tree's context menu.
    QAction* aBrother =
        AddCommand(QStringLiteral("Add Brother Task"), {QKeySequence(QStringLiteral("Ctrl+N"))},
                   [this] { wf_->AddBrother(); });
    QAction* aChild =
        AddCommand(QStringLiteral("Add Child Task"), {QKeySequence(QStringLiteral("Ctrl+Alt+N"))},
                   [this] { wf_->AddChild(); });
    QAction* aDelete = AddCommand(
        QStringLiteral("Delete"),
        {QKeySequence(QStringLiteral("Ctrl+Alt+D")), QKeySequence(QStringLiteral("Ctrl+Del"))},
        [this] { wf_->Delete(); });
    QAction* aUp = AddCommand(QStringLiteral("Move Up"), {}, [this] { wf_->MoveUp(); });
    QAction* aDown = AddCommand(QStringLiteral("Move Down"), {}, [this] { wf_->MoveDown(); });
    QAction* aCut = AddCommand(QStringLiteral("Cut"), {}, [this] { wf_->Cut(); });
    QAction* aCopy = AddCommand(QStringLiteral("Copy"), {}, [this] { wf_->Copy(); });
    QAction* aPaste = AddCommand(QStringLiteral("Paste"), {}, [this] { wf_->Paste(); });
    QAction* aPopulate = AddCommand(QStringLiteral("Populate priority to childs"), {},
                                    [this] { wf_->PopulatePriority(); });
    QAction* aFind = AddCommand(QStringLiteral("Find..."), {QKeySequence(QStringLiteral("Ctrl+F"))},
                                [this] { wf_->Find(); });
    QAction* aFindNext =
        AddCommand(QStringLiteral("Find Next"), {QKeySequence(QStringLiteral("F3"))},
                   [this] { wf_->FindNext(); });
    // The menu shows the tree's own keys beside the captions.
    aUp->setText(aUp->text() + QStringLiteral("\tCtrl+Up"));
    // These keys are handled by eventFilter and work only while the tree has focus; the caption is
    // all that shows them.
    aDown->setText(aDown->text() + QStringLiteral("\tCtrl+Down"));
    aCut->setText(aCut->text() + QStringLiteral("\tCtrl+X"));
    aCopy->setText(aCopy->text() + QStringLiteral("\tCtrl+C"));
    aPaste->setText(aPaste->text() + QStringLiteral("\tCtrl+V"));
    // Each separator is a fresh action owned by the tree.
    auto sep = [this] {
        auto* s = new QAction(tvTasks);
        s->setSeparator(true);
        return s;
    };
    tvTasks->addActions({aBrother, aChild, aDelete, sep(), aUp, aDown, aPopulate, sep(), aCut,
                         aCopy, aPaste, sep(), aFind, aFindNext});

    // Each button triggers the matching action, so clicks take the same Run path as keys and the
    // menu.
    connect(btnAddBrother, &QPushButton::clicked, aBrother, &QAction::trigger);
    connect(btnAddChild, &QPushButton::clicked, aChild, &QAction::trigger);
    connect(btnDelete, &QPushButton::clicked, aDelete, &QAction::trigger);
    connect(btnMoveUp, &QPushButton::clicked, aUp, &QAction::trigger);
    connect(btnMoveDown, &QPushButton::clicked, aDown, &QAction::trigger);
    connect(btnCut, &QPushButton::clicked, aCut, &QAction::trigger);
    connect(btnCopy, &QPushButton::clicked, aCopy, &QAction::trigger);
    connect(btnPaste, &QPushButton::clicked, aPaste, &QAction::trigger);
    connect(btnFind, &QPushButton::clicked, aFind, &QAction::trigger);
    // setChecked in Refresh also fires toggled; updating_ keeps that from going back to the
    // workflow.
    connect(chkShowDone, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) Run([this, on] { wf_->SetShowDone(on); });
    });

    // A model reset and setCurrentIndex in Refresh fire currentChanged; updating_ skips those. A
    // change by the worker goes through Run, so the previous task's panel is stored before Select.
    connect(tvTasks->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (updating_) return;
                const int id = model_.TaskIdOf(current);
                Run([this, id] { wf_->Select(id); });
            });
    connect(tvTasks, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        // Expanding and collapsing call the workflow without Run: the panel is not stored and
        // nothing is refreshed, because the view already shows the change.
        if (!updating_) guard_([&] { wf_->SetExpanded(model_.TaskIdOf(i), true); });
    });
    connect(tvTasks, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (!updating_) guard_([&] { wf_->SetExpanded(model_.TaskIdOf(i), false); });
    });
    // The divider position is stored at once.
    connect(splitter, &QSplitter::splitterMoved, this, [this] {
        wf_->SetTreeWidth(splitter->sizes().value(0));
        wf_->StoreSettings();
    });

    // The Done box and the slider are swapped before saving, so PanelEdit reads the control of the
    // new type.
    connect(cbxType, &QComboBox::activated, this, [this] {
        UpdateProgressControls();
        SaveDetails();
    });
    connect(cbxPriority, &QComboBox::activated, this, [this] { SaveDetails(); });
    connect(cbxDueDate, &QComboBox::activated, this, [this](int i) { DueDateChosen(i); });
    connect(chkDone, &QCheckBox::clicked, this, [this] { SaveDetails(); });
    // The label follows the slider as it moves; the value is saved on release, or on focus out
    // after a change made with the keyboard.
    connect(trkProgress, &QSlider::valueChanged, this,
            [this](int v) { lblProgress->setText(QStringLiteral("%1%").arg(v)); });
    connect(trkProgress, &QSlider::sliderReleased, this, [this] { SaveDetails(); });

    model_.canDrop = [this](int task, int parent) { return wf_->CanDrop(task, parent); };
    // The model calls this from its timer after the drag has ended; the drop then goes through Run
    // like any other command.
    model_.dropped = [this](int task, const TTaskPlace& place) {
        Run([this, task, place] { wf_->Drop(task, place); });
    };

    // The tree takes most of the room until the worker moves the divider.
    splitter->setSizes({wf_->TreeWidth() > 0 ? wf_->TreeWidth() : 620, 400});
    // Fills the tree and the panel from the workflow the module has already opened.
    Refresh();
}

TfrmTasks::~TfrmTasks() = default;

// The window's keys are taken before any shortcut of the main window (which may use the same
// key for a command of its own, and a key two shortcuts claim runs neither); the menu shows them.
QAction* TfrmTasks::AddCommand(const QString& caption, const QList<QKeySequence>& keys,
                               std::function<void()> run, bool) {
    auto* a = new QAction(caption, this);
    // Only the first key goes into the caption, after a tab so that menus show it in the key
    // column; every key still works through keys_.
    if (!keys.isEmpty())
        a->setText(caption + u'\t' + keys.first().toString(QKeySequence::NativeText));
    // Each key maps to its action; KeyCommand returns the first match.
    for (const QKeySequence& k : keys) keys_.append({k, a});
    // However it is triggered (button, menu or key), the command runs through Run.
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] { Run(run); });
    return a;
}

QAction* TfrmTasks::KeyCommand(const QKeyEvent* key) const {
    // The whole combination, modifiers included, must match: Ctrl+Shift+N does not match Ctrl+N.
    const QKeySequence pressed(key->keyCombination());
    for (const auto& [sequence, action] : keys_)
        if (sequence == pressed) return action;
    return nullptr;
}

bool TfrmTasks::event(QEvent* event) {
    // Accepting the override tells Qt to deliver the key as a KeyPress instead of firing a
    // main-window shortcut; keyPressEvent then triggers the action.
    if (event->type() == QEvent::ShortcutOverride && KeyCommand(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void TfrmTasks::keyPressEvent(QKeyEvent* event) {
    // Reached when no child widget has used the key press.
    if (QAction* a = KeyCommand(event)) {
        event->accept();
        a->trigger();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmTasks::Run(const std::function<void()>& command) {
    // A command that arrives while the panel is being saved is dropped.
    if (saving_) return;
    // Details that could not be stored stay in the panel, and the command waits.
    if (!SaveDetails()) return;
    // Refresh runs whatever guard_ reports, so the screen always shows the workflow's current
    // state.
    guard_(command);
    Refresh();
}

bool TfrmTasks::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvTasks &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl, Alt and Shift count, so Ctrl+Alt+Up does not match Ctrl+Up.
        const auto mods =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        std::function<void()> command;
        if (mods == Qt::NoModifier && key->key() == Qt::Key_Insert)
            command = [this] { wf_->AddBrother(); };
        else if (mods == Qt::NoModifier && key->key() == Qt::Key_Delete)
            command = [this] { wf_->Delete(); };
        else if (mods == Qt::ControlModifier && key->key() == Qt::Key_Up)
            command = [this] { wf_->MoveUp(); };
        else if (mods == Qt::ControlModifier && key->key() == Qt::Key_Down)
            command = [this] { wf_->MoveDown(); };
        else if (mods == Qt::ControlModifier && key->key() == Qt::Key_C)
            command = [this] { wf_->Copy(); };
        else if (mods == Qt::ControlModifier && key->key() == Qt::Key_X)
            command = [this] { wf_->Cut(); };
        else if (mods == Qt::ControlModifier && key->key() == Qt::Key_V)
            command = [this] { wf_->Paste(); };
        if (command) {
            event->accept();
            // For ShortcutOverride, the key is accepted and then passed on (false), so that the
            // tree receives it as a KeyPress. The KeyPress runs the command and is swallowed
            // (true), so the tree's own Insert, Delete, arrow and copy handling does not run as
            // well.
            if (event->type() == QEvent::KeyPress) Run(command);
            return event->type() == QEvent::KeyPress;
        }
    }
    // This is checked after the key handling, for the panel's fields, which share this filter.
    if (event->type() == QEvent::FocusOut &&
        (watched == edtDescription || watched == trkProgress || watched == edtNote)) {
        SaveDetails();
    }
    return QWidget::eventFilter(watched, event);
}

// One row of commands where their whole captions fit, else two.
void TfrmTasks::LayOutCommands() {
    // A negative spacing means the style decides; 6 px is used for the estimate.
    const int spacing = commandGrid_->spacing() < 0 ? 6 : commandGrid_->spacing();
    int need = 0;
    for (QWidget* w : commands_) need += w->sizeHint().width() + spacing;
    // The 16 px stand for the 8 px margins on both sides. For example, ten commands with hints of
    // 90 px and spacing 6 need 960 px, so a 900 px wide screen gets two rows.
    const int rows = need <= width() - 16 ? 1 : 2;
    // The grid is rebuilt only when the number of rows changes.
    if (rows == commandRows_) return;
    commandRows_ = rows;
    for (QWidget* w : commands_) commandGrid_->removeWidget(w);
    // Rounds up: ten commands in two rows give five per row, and in one row all ten.
    const int perRow = (int(commands_.size()) + rows - 1) / rows;
    for (int i = 0; i < int(commands_.size()); ++i)
        commandGrid_->addWidget(commands_[i], i / perRow, i % perRow);
}

void TfrmTasks::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOutCommands();
}

void TfrmTasks::hideEvent(QHideEvent* event) {
    // Hiding, for example by switching to another screen, stores the panel and the settings.
    StoreAll();
    QWidget::hideEvent(event);
}

void TfrmTasks::StoreAll() {
    // Only SaveDetails runs inside guard_; the settings are stored whatever it reports.
    guard_([this] { SaveDetails(); });
    wf_->StoreSettings();
}

void TfrmTasks::Refresh() {
    updating_ = true;
    // The cut task, drawn faint by the model, comes from the workflow's clipboard.
    const int cut = wf_->Clipboard().cutTaskId;
    // The reset drops all expansion and selection in the view; both are restored below from the
    // workflow.
    model_.SetTree(&wf_->Tree(), clock_.Now().date(), cut);
    // Deepest branches first: opening one whose parent is still closed costs the view nothing.
    const TTaskTree& tree = wf_->Tree();
    std::vector<int> open;
    std::vector<int> queue{0};
    // A breadth-first walk lists each branch before its children, so the reversed loop below opens
    // the children before their parents.
    for (size_t i = 0; i < queue.size(); ++i)
        for (int id : tree.Children(queue[i])) {
            if (tree.Find(id)->opened && !tree.Children(id).empty()) open.push_back(id);
            queue.push_back(id);
        }
    for (auto it = open.rbegin(); it != open.rend(); ++it) tvTasks->expand(model_.IndexOf(*it));
    // If no task is selected, or the selected one is not in the tree, the index is invalid and the
    // view has no current item.
    const QModelIndex current = model_.IndexOf(wf_->Selected());
    tvTasks->setCurrentIndex(current);
    if (current.isValid()) tvTasks->scrollTo(current);
    chkShowDone->setChecked(wf_->ShowDone());
    const bool any = wf_->Selected() != 0;
    // These commands need a selected task; Add Brother, Find and Show Done stay enabled.
    for (QWidget* w : std::initializer_list<QWidget*>{btnAddChild, btnDelete, btnMoveUp,
                                                      btnMoveDown, btnCut, btnCopy})
        w->setEnabled(any);
    // Paste follows the clipboard, not the selection.
    btnPaste->setEnabled(!wf_->Clipboard().Empty());
    ShowDetails();
    updating_ = false;
    wf_->StoreSettings();
}

void TfrmTasks::ShowDetails() {
    // exchange restores the previous value, so a call made from inside Refresh leaves updating_
    // true for the rest of Refresh.
    const bool wasUpdating = std::exchange(updating_, true);
    const std::optional<TTaskDetails>& shown = wf_->Shown();
    // Records which task the panel holds; SaveDetails stores only while this matches the
    // workflow's shown task.
    panelTaskId_ = shown ? shown->row.taskId : 0;
    // The whole detail panel is disabled when no task is shown.
    splitter->widget(1)->setEnabled(shown.has_value());
    const QLocale locale;
    if (!shown) {
        edtDescription->clear();
        edtNote->clear();
        lblCreated->clear();
        lblFinished->clear();
        // The type, priority, Done and slider controls keep their old values here, but the panel
        // is disabled.
        SetDueDate({});
    } else {
        const TTaskRow& r = shown->row;
        // The text is replaced only when it differs, so an unchanged description keeps its cursor
        // and undo history.
        if (edtDescription->toPlainText() != r.title) edtDescription->setPlainText(r.title);
        // Clamped to the two Type items.
        cbxType->setCurrentIndex(std::clamp(r.ttype, 0, 1));
        cbxPriority->setCurrentIndex(std::clamp(r.priority, 0, kTaskPriorityNone));
        SetDueDate(r.dueDate);
        chkDone->setChecked(r.Done());
        trkProgress->setValue(r.progress);
        lblProgress->setText(QStringLiteral("%1%").arg(r.progress));
        // NoteForEditing decides whether the note is loaded as HTML or as plain text.
        const TNoteText note = NoteForEditing(shown->note);
        if (note.html)
            edtNote->setHtml(note.text);
        else
            edtNote->setPlainText(note.text);
        // The note counts as unmodified after loading, so SaveNote stores only the worker's own
        // edits.
        edtNote->document()->setModified(false);
        lblCreated->setText(r.cdate.isValid() ? locale.toString(r.cdate, QLocale::ShortFormat)
                                              : QString());
        lblFinished->setText(r.fdate.isValid() ? locale.toString(r.fdate, QLocale::ShortFormat)
                                               : QString());
    }
    UpdateProgressControls();
    updating_ = wasUpdating;
}

void TfrmTasks::UpdateProgressControls() {
    // The Type combo's index is compared with the TTaskType value, with Action at its own index.
    const bool action = cbxType->currentIndex() == int(TTaskType::Action);
    // A task with sub-tasks shows their mean: it is not set here.
    const bool own = wf_->Shown() && !wf_->Shown()->hasChildren;
    chkDone->setVisible(action);
    trkProgress->setVisible(!action);
    lblProgress->setVisible(!action);
    // A task with children shows its control but cannot change it; with no task shown, both are
    // disabled.
    chkDone->setEnabled(own);
    trkProgress->setEnabled(own);
}

void TfrmTasks::SetDueDate(const QDateTime& due) {
    // due_ holds the value; the combo only shows it.
    due_ = due;
    while (cbxDueDate->count() > kChosenDate) cbxDueDate->removeItem(kChosenDate);
    if (!due.isValid()) {
        cbxDueDate->setCurrentIndex(kNoDate);
        return;
    }
    // Any date, even one picked as "Today", is shown as the extra item and selected, so the combo
    // shows the date itself afterwards.
    cbxDueDate->addItem(TaskDueText(due));
    cbxDueDate->setCurrentIndex(kChosenDate);
}

void TfrmTasks::DueDateChosen(int index) {
    const QDate today = clock_.Now().date();
    // Any other index, such as the chosen-date item or a cancelled dialog, keeps the current date.
    QDateTime due = due_;
    switch (index) {
        case kNoDate:
            due = {};
            break;
        case kToday:
            // Due dates are stored at midnight of the day.
            due = QDateTime(today, QTime(0, 0));
            break;
        case kTomorrow:
            due = QDateTime(today.addDays(1), QTime(0, 0));
            break;
        case kNextWeek:
            due = QDateTime(today.addDays(7), QTime(0, 0));
            break;
        case kChooseDate: {
            // The dialog lives on the stack, and the widgets parented to it are deleted with it.
            QDialog dlg(this);
            dlg.setWindowTitle(QStringLiteral("Due date"));
            auto* lay = new QVBoxLayout(&dlg);
            auto* cal = new QCalendarWidget(&dlg);
            cal->setSelectedDate(due_.isValid() ? due_.date() : today);
            lay->addWidget(cal);
            auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
            connect(bb, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
            connect(bb, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
            // Activating a date (a double click or Enter) accepts the dialog, just as OK does.
            connect(cal, &QCalendarWidget::activated, &dlg, &QDialog::accept);
            lay->addWidget(bb);
            if (dlg.exec() == QDialog::Accepted) due = QDateTime(cal->selectedDate(), QTime(0, 0));
            break;
        }
        default:
            break;
    }
    // Runs in every case, so the combo never stays on "Choose date...".
    SetDueDate(due);
    // Stores only if the date differs from the stored one.
    SaveDetails();
}

TTaskEdit TfrmTasks::PanelEdit() const {
    // Needs a shown task; SaveDetails checks this before calling.
    const TTaskRow& r = wf_->Shown()->row;
    TTaskEdit e;
    e.taskId = r.taskId;
    e.title = edtDescription->toPlainText();
    e.ttype = cbxType->currentIndex();
    e.priority = cbxPriority->currentIndex();
    e.dueDate = due_;
    if (e.ttype == int(TTaskType::Progress))
        e.progress = trkProgress->value();
    else
        // An action keeps a part progress from its time as a progress task until it is ticked.
        e.progress = chkDone->isChecked() ? 100 : (r.progress < 100 ? r.progress : 0);
    return e;
}

void TfrmTasks::SaveNote() {
    // Nothing is stored unless the note was edited since it was loaded or last saved.
    if (!wf_->Shown() || !edtNote->document()->isModified()) return;
    edtNote->document()->setModified(false);
    // The editor's HTML is stored, whichever form the note was loaded in.
    wf_->SaveNote(wf_->Shown()->row.taskId, edtNote->toHtml());
}

bool TfrmTasks::SaveDetails() {
    // Only what the panel shows of the task shown is stored: never a panel not filled yet.
    if (updating_ || saving_ || !wf_->Shown() || panelTaskId_ != wf_->Shown()->row.taskId)
        return true;
    // Blocks re-entry, from Run or from focus changes, while the workflow call below runs.
    saving_ = true;
    bool changed = false;
    bool kept = true;
    const bool ran = guard_([&] {
        SaveNote();
        const TTaskEdit e = PanelEdit();
        const TTaskRow& r = wf_->Shown()->row;
        // A task with children has derived progress, so a difference in progress alone is ignored
        // for it.
        if (e.title == r.title && e.ttype == r.ttype && e.priority == r.priority &&
            e.dueDate == r.dueDate && (e.progress == r.progress || wf_->Shown()->hasChildren))
            return;
        changed = true;
        // kept is false only when the workflow refused the edit and the title is longer than
        // kTaskTitleLength. Then the panel keeps its text and Run holds the command back. Any
        // other refusal counts as kept, and the Refresh below reloads the stored values.
        kept = wf_->SaveDetails(e) || e.title.size() <= kTaskTitleLength;
    });
    saving_ = false;
    // false when guard_ reports that the step did not run through, or when the edit was not kept.
    if (!ran || !kept) return false;
    // Refresh refills the tree and the panel from the workflow, so the saved values come back as
    // they were stored.
    if (changed) Refresh();
    return true;
}
