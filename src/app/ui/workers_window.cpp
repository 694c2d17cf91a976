/*
 * Lets the user list workers and edit them, with every rule left to TWorkersFlow. Grid rows map
 * one-to-one, by index, onto flow_.Workers(), which loads page by page as the list is scrolled.
 * Selecting a row copies that worker into row_ and the fields. Add or Edit switches to editing,
 * which locks the list, and Save writes the fields back into row_ for flow_.Save. editing_ stops
 * selection changes from overwriting the fields during an edit. Badge scans and card swipes are
 * stored on the selected worker straight away.
 */
#include "app/ui/workers_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dataimport/ui/data_import_dialog.h"
#include "widgets/button_row.h"
#include "widgets/guarded_command.h"

#include "app/login_flow.h"
#include "app/sec_roles_flow.h"

namespace {
// A column missing from the row gives an invalid QVariant, which becomes an empty string.
QString Text(const QVariantMap& row, const char* column) {
    return row.value(QString::fromLatin1(column)).toString();
}
}  // namespace

TfrmWorkers::TfrmWorkers(TWorkersFlow& flow, TSecRolesFlow& roles, const TOptions& options,
                         QWidget* parent)
    : QDialog(parent), flow_(flow), roles_(roles), options_(options) {
    setObjectName(QStringLiteral("frmWorkers"));
    setWindowTitle(QStringLiteral("Workers"));
    resize(900, 600);
    auto* layout = new QHBoxLayout(this);

    // The four columns match the four cells that AppendRows fills for each worker.
    grdWorkers = new QTableWidget(0, 4, this);
    grdWorkers->setObjectName(QStringLiteral("grdWorkers"));
    grdWorkers->setHorizontalHeaderLabels({QStringLiteral("Login"), QStringLiteral("First Name"),
                                           QStringLiteral("Last Name"), QStringLiteral("Admin")});
    grdWorkers->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdWorkers->setSelectionMode(QAbstractItemView::SingleSelection);
    grdWorkers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdWorkers->horizontalHeader()->setStretchLastSection(true);
    grdWorkers->verticalHeader()->hide();
    grdWorkers->verticalHeader()->setDefaultSectionSize(40);  // finger-sized rows
    layout->addWidget(grdWorkers, 3);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    // Each call creates a line edit owned by the dialog, adds it to the form with its label and
    // returns it.
    const auto edit = [this, form](const char* name, const QString& label) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(label, e);
        return e;
    };
    edtFName = edit("edtFName", QStringLiteral("First Name:"));
    edtLName = edit("edtLName", QStringLiteral("Last Name:"));
    edtLogin = edit("edtLogin", QStringLiteral("Login:"));
    // Only A-Z, a-z, digits, "-", "." and "_": other keys are ignored.
    edtLogin->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9._-]*")), edtLogin));
    edtPassword = edit("edtPassword", QStringLiteral("New Password:"));
    edtPassword->setEchoMode(QLineEdit::Password);
    // An empty password field means the password stays as it is; btnSaveClick sends "newpassword"
    // only when text was typed.
    edtPassword->setPlaceholderText(QStringLiteral("unchanged"));
    edtPhone = edit("edtPhone", QStringLiteral("Phone:"));
    edtEmail = edit("edtEmail", QStringLiteral("E-mail:"));
    edtCity = edit("edtCity", QStringLiteral("City:"));
    const auto check = [this, form](const char* name, const QString& label) {
        auto* c = new QCheckBox(label, this);
        c->setObjectName(QString::fromLatin1(name));
        // The checkboxes carry their own text, so their form label is empty.
        form->addRow(QString(), c);
        return c;
    };
    chkIsAdmin = check("chkIsAdmin", QStringLiteral("Is admin?"));
    chkIsCashier = check("chkIsCashier", QStringLiteral("Is cashier?"));
    chkIsInvClerk = check("chkIsInvClerk", QStringLiteral("Is inventory clerk?"));
    chkIsPurchMan = check("chkIsPurchMan", QStringLiteral("Is purchasing manager?"));
    cbxSecRole = new QComboBox(this);
    cbxSecRole->setObjectName(QStringLiteral("cbxSecRole"));
    form->addRow(QStringLiteral("Security Role:"), cbxSecRole);
    right->addLayout(form);

    // Only administrators and workers with permission 1 see the admin flag and the role.
    const bool adminFields = flow_.CanEditAdminAndRole();
    chkIsAdmin->setVisible(adminFields);
    cbxSecRole->setVisible(adminFields);
    // The role combo's form label is hidden with it; the admin checkbox has no separate label.
    if (auto* label = form->labelForField(cbxSecRole)) label->setVisible(adminFields);

    auto* buttons = new QHBoxLayout;
    btnAdd = AddRowButton(this, buttons, "btnAdd", QStringLiteral("Add"));
    btnEdit = AddRowButton(this, buttons, "btnEdit", QStringLiteral("Edit"));
    btnSave = AddRowButton(this, buttons, "btnSave", QStringLiteral("Save"));
    btnDelete = AddRowButton(this, buttons, "btnDelete", QStringLiteral("Delete"));
    btnImport = AddRowButton(this, buttons, "btnImport", QStringLiteral("Import..."));
    right->addStretch();
    right->addLayout(buttons);
    layout->addLayout(right, 2);

    connect(btnAdd, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnAddClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnEditClick(); }); });
    connect(btnSave, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnSaveClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnDeleteClick(); }); });
    connect(btnImport, &QPushButton::clicked, this, [this] {
        // Administrators only: an import could otherwise hand out logins past the roles.
        if (!flow_.CanSetAdminFlag()) {
            flow_.Prompts().ShowError(QStringLiteral("Only an administrator can import workers."));
            return;
        }
        // The list is reloaded, and the first row selected, only when the import dialog reports
        // true.
        if (RunDataImport(flow_.Connection(), flow_.Prompts(), TImportTable::Worker,
                          WorkerImportColumns(), TImportRules{{}, 0, true}, this))
            RunGuarded(flow_.Prompts(), [this] {
                flow_.Reload();
                FillList(0);
            });
    });
    connect(grdWorkers, &QTableWidget::itemSelectionChanged, this, [this] {
        // During an edit a selection change must not replace the fields being typed into.
        if (!editing_) ShowSelected();
    });
    // A double click edits the clicked worker, since a click selects the row before the double
    // click arrives.
    connect(grdWorkers, &QTableWidget::cellDoubleClicked, this, &TfrmWorkers::btnEditClick);
    connect(grdWorkers->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TfrmWorkers::ListScrolled);

    // The roles are loaded before FillList runs, so ShowSelected can find each worker's role;
    // entry 0 is an empty item with null data that stands for no role.
    roles_.Reload();
    cbxSecRole->addItem(QString(), QVariant());
    for (const auto& r : roles_.Roles()) cbxSecRole->addItem(r.name, r.secRoleId);
    flow_.Reload();
    FillList(0);
    // The window opens in view mode, with the fields and Save disabled.
    SetEditing(false);
}

int TfrmWorkers::SelectedWorker() const {
    const int row = grdWorkers->currentRow();
    // Returns 0 when nothing is selected or the current row is outside the loaded list; 0 is the
    // "no worker" value that the callers test.
    if (row < 0 || row >= flow_.Workers().size()) return 0;
    return flow_.Workers()[row].value(QStringLiteral("workerid")).toInt();
}

void TfrmWorkers::FillList(int selectWorkerId) {
    // Blocking signals keeps the rebuild from firing itemSelectionChanged for each change;
    // ShowSelected is called once at the end instead.
    const QSignalBlocker block(grdWorkers);
    // The index is looked up before the grid is cleared. With selectWorkerId 0, index is -1 and
    // row 0 is selected; a negative index from IndexOf also falls back to row 0.
    const int index = selectWorkerId ? flow_.IndexOf(selectWorkerId) : -1;
    // Clearing the rows makes AppendRows start from 0 and rebuild the whole grid.
    grdWorkers->setRowCount(0);
    AppendRows();
    // With an empty list nothing is selected, currentRow stays -1 and ShowSelected clears the
    // fields.
    grdWorkers->selectRow(index >= 0 ? index : 0);
    ShowSelected();
}

void TfrmWorkers::AppendRows() {
    const auto& workers = flow_.Workers();
    // Only the rows past those already shown are filled. For example, with 50 rows shown and 100
    // workers after FetchMore, rows 50 to 99 are added.
    const int from = grdWorkers->rowCount();
    grdWorkers->setRowCount(static_cast<int>(workers.size()));
    for (int i = from; i < workers.size(); ++i) {
        const QVariantMap& w = workers[i];
        grdWorkers->setItem(i, 0, new QTableWidgetItem(Text(w, "login")));
        grdWorkers->setItem(i, 1, new QTableWidgetItem(Text(w, "fname")));
        grdWorkers->setItem(i, 2, new QTableWidgetItem(Text(w, "lname")));
        grdWorkers->setItem(i, 3,
                            new QTableWidgetItem(TWorkersFlow::AdminText(w.value("isadmin"))));
    }
}

// The next page of workers as the list is scrolled to its end.
void TfrmWorkers::ListScrolled(int value) {
    // A page is fetched only when the scroll bar reaches its maximum and the flow reports more to
    // fetch.
    if (!flow_.CanFetchMore() || value < grdWorkers->verticalScrollBar()->maximum()) return;
    // Growing the row count must not fire a selection change that would reset the fields.
    const QSignalBlocker block(grdWorkers);
    flow_.FetchMore();
    AppendRows();
}

void TfrmWorkers::ShowSelected() {
    const int row = grdWorkers->currentRow();
    // row_ becomes a copy of the selected worker, or an empty map when no valid row is current.
    row_ = row >= 0 && row < flow_.Workers().size() ? flow_.Workers()[row] : QVariantMap();
    edtFName->setText(Text(row_, "fname"));
    edtLName->setText(Text(row_, "lname"));
    edtLogin->setText(Text(row_, "login"));
    edtPassword->clear();
    edtPhone->setText(Text(row_, "phone"));
    edtEmail->setText(Text(row_, "email"));
    edtCity->setText(Text(row_, "city"));
    // The flags are stored as the text "1"; any other value leaves the box unchecked.
    chkIsAdmin->setChecked(Text(row_, "isadmin") == u"1");
    chkIsCashier->setChecked(Text(row_, "iscashier") == u"1");
    chkIsInvClerk->setChecked(Text(row_, "isinvclerk") == u"1");
    chkIsPurchMan->setChecked(Text(row_, "ispurchman") == u"1");
    const int role = cbxSecRole->findData(row_.value(QStringLiteral("secroleid")));
    // A null role, or a role id missing from the combo, selects the empty entry at index 0.
    cbxSecRole->setCurrentIndex(
        row_.value(QStringLiteral("secroleid")).isNull() || role < 0 ? 0 : role);
}

void TfrmWorkers::SetEditing(bool on) {
    editing_ = on;
    // These widgets, including Save, are enabled only during an edit; the narrower rules below
    // then override some of them.
    for (QWidget* w : std::initializer_list<QWidget*>{
             edtFName, edtLName, edtLogin, edtPassword, edtPhone, edtEmail, edtCity, chkIsAdmin,
             chkIsCashier, chkIsInvClerk, chkIsPurchMan, cbxSecRole, btnSave})
        w->setEnabled(on);
    // What the flow would refuse is not offered: the flag to non-administrators, and an
    // administrator's login and password to those who may not change them.
    if (on) {
        // This must follow the loop, which has just enabled chkIsAdmin with all the others.
        chkIsAdmin->setEnabled(flow_.CanSetAdminFlag());
        const bool credentials =
            flow_.MayChangeCredentialsOf(row_.value(QStringLiteral("workerid")).toInt());
        edtLogin->setEnabled(credentials);
        edtPassword->setEnabled(credentials);
    }
    // Locking the list and the other buttons keeps the selection, and so row_, fixed until the
    // edit ends.
    grdWorkers->setEnabled(!on);
    btnAdd->setEnabled(!on);
    btnEdit->setEnabled(!on);
    btnDelete->setEnabled(!on);
}

void TfrmWorkers::btnAddClick() {
    grdWorkers->clearSelection();
    // row_ is set after clearSelection, because the selection change it fires runs ShowSelected
    // (editing_ is still false) and would overwrite row_.
    row_ = TWorkersFlow::NewRow();
    const QSignalBlocker block(grdWorkers);
    for (QLineEdit* e : {edtFName, edtLName, edtLogin, edtPassword, edtPhone, edtEmail, edtCity})
        e->clear();
    for (QCheckBox* c : {chkIsAdmin, chkIsCashier, chkIsInvClerk, chkIsPurchMan})
        c->setChecked(false);
    // Index 0 is the empty "no role" entry.
    cbxSecRole->setCurrentIndex(0);
    SetEditing(true);
    edtFName->setFocus();
}

void TfrmWorkers::btnEditClick() {
    // With no worker selected there is nothing to edit; ShowSelected reloads row_ from the list
    // before editing starts.
    if (SelectedWorker() == 0) return;
    ShowSelected();
    SetEditing(true);
    edtFName->setFocus();
}

void TfrmWorkers::btnSaveClick() {
    // Outside an edit, row_ may hold only a displayed worker, so nothing is saved.
    if (!editing_) return;
    const auto flag = [](const QCheckBox* c) {
        return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    };
    row_[QStringLiteral("fname")] = edtFName->text();
    row_[QStringLiteral("lname")] = edtLName->text();
    row_[QStringLiteral("login")] = edtLogin->text();
    row_[QStringLiteral("phone")] = edtPhone->text();
    row_[QStringLiteral("email")] = edtEmail->text();
    row_[QStringLiteral("city")] = edtCity->text();
    row_[QStringLiteral("isadmin")] = flag(chkIsAdmin);
    row_[QStringLiteral("iscashier")] = flag(chkIsCashier);
    row_[QStringLiteral("isinvclerk")] = flag(chkIsInvClerk);
    row_[QStringLiteral("ispurchman")] = flag(chkIsPurchMan);
    // The empty entry's data is a null QVariant, so choosing it saves no role.
    row_[QStringLiteral("secroleid")] = cbxSecRole->currentData();
    if (!edtPassword->text().isEmpty()) row_[QStringLiteral("newpassword")] = edtPassword->text();
    const bool saved = flow_.Save(row_);
    // The typed password is removed from row_ and from the field whether or not the save
    // succeeded, so it never stays in memory longer than the save.
    row_.remove(QStringLiteral("newpassword"));
    edtPassword->clear();
    // On failure the window stays in editing; only the admin checkbox is reset, to the isadmin
    // value row_ holds after Save returns.
    if (!saved) {
        chkIsAdmin->setChecked(row_.value(QStringLiteral("isadmin")).toString() == u"1");
        return;
    }
    SetEditing(false);
    // The list is rebuilt and the saved worker reselected by the workerid in row_; an id of 0
    // selects the first row.
    FillList(row_.value(QStringLiteral("workerid")).toInt());
}

void TfrmWorkers::btnDeleteClick() {
    const int id = SelectedWorker();
    // The list is rebuilt only when the flow reports the worker deleted.
    if (id != 0 && flow_.Delete(id)) FillList(0);
}

void TfrmWorkers::BarcodeScanned(const QString& barcode) {
    // Scans are ignored unless badge scanning is on and the window is shown; the id is read before
    // storing, and can be 0 when no row is selected.
    if (!options_.badgeScanning || !isVisible()) return;
    const int id = SelectedWorker();
    RunGuarded(flow_.Prompts(), [&] {
        flow_.StoreBarcode(id, barcode);
        // The list is rebuilt and the same worker reselected after the store.
        FillList(id);
    });
}

void TfrmWorkers::CardSwiped(const QString& track1, const QString& track2, const QString& track3) {
    if (!options_.cardSwiping || !isVisible()) return;
    const int id = SelectedWorker();
    RunGuarded(flow_.Prompts(), [&] {
        // Only the digest CardDigest computes from the three tracks is stored, not the tracks
        // themselves.
        flow_.StoreCardDigest(id, CardDigest(track1, track2, track3));
        FillList(id);
    });
}
