/*
 * Builds the clients window and two smaller client type screens. A search box feeds `SearchFor`,
 * which keeps the text in `lastSearch_`. `ShowList` refills the client grid from `records_` and
 * then calls `ClientChanged`, which loads the form and the Orders, Account, Loyalty and Files
 * pages for the selected client. Two flags are shared by nearly every method: `loading_` silences
 * widget signals while the code fills or selects things itself, and `editing_` marks unsaved form
 * edits that `SaveIfEditing` must store before most commands go on. Order, deposit, print, import,
 * export and file-opening work is passed to the optional callbacks in `hooks_`. Commands run
 * inside `RunGuarded` with the prompts.
 */
#include "clients/ui/clients_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/messages.h"
#include "widgets/button_row.h"
#include "widgets/dialog_buttons.h"
#include "widgets/guarded_command.h"
#include "widgets/touch.h"

namespace {

// One form field. `column` is the key in `fields`, the suffix of the widget's object name and the
// client field name used by `LoadForm` and `FormValues`. `caption` is the label shown beside it.
struct TFieldDef {
    const char* column;
    const char* caption;
};

// The form's text fields, in two columns.
const TFieldDef kLeftFields[] = {
    {"fname", "First Name"},   {"lname", "Last Name"}, {"company", "Company"},
    {"jobtitle", "Job Title"}, {"email", "Email"},     {"ccemail", "Email (copy)"},
    {"phone", "Phone"},        {"mobile", "Mobile"},   {"fax", "Fax"}};
// Of these fields, `birthdate`, `disc_perc` and `accountlimit` are converted rather than stored as
// plain text in `FormValues`. `accountlimit` can also be restricted to admins by `ApplyRights`.
const TFieldDef kRightFields[] = {{"street1", "Street 1"},
                                  {"street2", "Street 2"},
                                  {"zip", "ZIP"},
                                  {"city", "City"},
                                  {"code", "Code"},
                                  {"barcode", "Barcode"},
                                  {"vatid", "VAT ID"},
                                  {"birthdate", "Birth Date"},
                                  {"disc_perc", "Discount, %"},
                                  {"accountlimit", "Account Limit"}};

// Every grid in this file is read-only and selects one whole row at a time. Rows use the touch
// minimum height. Rows are filled by `SetRow`, so the key of each row can be read back with
// `KeyOfCurrent`.
QTableWidget* MakeGrid(QWidget* owner, const char* name, const QStringList& headers) {
    auto* g = new QTableWidget(0, int(headers.size()), owner);
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    g->verticalHeader()->setDefaultSectionSize(touch::kMinimum);
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// The row's key is stored in the `Qt::UserRole` data of the first cell only. `KeyOfCurrent` reads
// it back from there.
void SetRow(QTableWidget* g, int row, const QStringList& cells, int key) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (c == 0) item->setData(Qt::UserRole, key);
        g->setItem(row, c, item);
    }
}

// Returns 0 when there is no current row, or when the row's first cell has not been filled yet.
// Callers therefore treat 0 as "nothing selected", which relies on real keys being nonzero.
int KeyOfCurrent(const QTableWidget* g) {
    const int row = g->currentRow();
    if (row < 0 || !g->item(row, 0)) return 0;
    return g->item(row, 0)->data(Qt::UserRole).toInt();
}

// An invalid or unset date gives an empty cell rather than text.
QString DateTimeText(const QDateTime& t) {
    return t.isValid() ? QLocale().toString(t, QLocale::ShortFormat) : QString();
}

// Uses the user's locale with two decimals. For example, 1234.5 becomes "1,234.50" in an English
// locale.
QString Amount(double v) {
    return QLocale().toString(v, 'f', 2);
}

// Sizes of 1 KB or more are rounded up to whole kilobytes. For example, 1023 gives "1023 B", 1024
// gives "1 KB" and 1025 gives "2 KB".
QString SizeText(qint64 bytes) {
    return bytes < 1024 ? QStringLiteral("%1 B").arg(bytes)
                        : QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
}

}  // namespace

TfrmClients::TfrmClients(TFbConnection& co, IPrompts& prompts, IPageScanner& scanner,
                         TClientsWindowOptions options, TClientsWindowHooks hooks, QWidget* parent)
    : QWidget(parent),
      records_(co, options.rights),
      prompts_(prompts),
      scanner_(scanner),
      options_(std::move(options)),
      hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("frmClients"));
    auto* layout = new QVBoxLayout(this);

    auto* searchRow = new QHBoxLayout;
    cmbSearch = new QComboBox(this);
    cmbSearch->setObjectName(QStringLiteral("cmbSearch"));
    cmbSearch->setEditable(true);
    cmbSearch->setInsertPolicy(QComboBox::NoInsert);
    cmbSearch->setMinimumHeight(touch::kMinimum);
    cmbSearch->lineEdit()->setPlaceholderText(
        QStringLiteral("Name, company, phone, city, e-mail, code or barcode"));
    searchRow->addWidget(cmbSearch, 1);
    btnFind = AddRowButton(this, searchRow, "btnFind", QStringLiteral("Find Now"));
    btnClear = AddRowButton(this, searchRow, "btnClear", QStringLiteral("Clear"));
    layout->addLayout(searchRow);
    // Enter in the search field and the Find Now button take the same guarded path. An error
    // thrown while searching is therefore handled by `RunGuarded` instead of leaving the slot.
    connect(cmbSearch->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { Guard([this] { FindNow(); }); });
    connect(btnFind, &QPushButton::clicked, this, [this] { Guard([this] { FindNow(); }); });
    // Clear empties the text before searching. `lastSearch_` becomes empty and the list shows
    // whatever `records_.Search` returns for an empty text.
    connect(btnClear, &QPushButton::clicked, this, [this] {
        Guard([this] {
            cmbSearch->setEditText({});
            FindNow();
        });
    });

    auto* split = new QSplitter(Qt::Vertical, this);
    grdClients =
        MakeGrid(this, "grdClients",
                 {QStringLiteral("Last Name"), QStringLiteral("First Name"),
                  QStringLiteral("Company"), QStringLiteral("Phone"), QStringLiteral("Mobile"),
                  QStringLiteral("City"), QStringLiteral("Code"), QStringLiteral("Balance")});
    split->addWidget(grdClients);
    connect(grdClients, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                // `ShowList`, `ClientChanged` and `NewClient` set `loading_` while they move the
                // selection themselves, so those moves do not reload the client twice. A move to
                // another column of the same row is also ignored.
                if (loading_ || row == previous) return;
                Guard([this] { ClientChanged(); });
            });

    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    // The form scrolls inside its page, so that the list and the commands below stay on a
    // small screen.
    auto* clientScroll = new QScrollArea(pages);
    clientScroll->setWidgetResizable(true);
    clientScroll->setFrameShape(QFrame::NoFrame);
    auto* client = new QWidget(clientScroll);
    // `BuildForm` creates the form's widgets and registers each of them in `fields`.
    BuildForm(client);
    clientScroll->setWidget(client);
    pages->addTab(clientScroll, QStringLiteral("Client"));

    auto* orders = new QWidget(pages);
    auto* ol = new QVBoxLayout(orders);
    grdOrders =
        MakeGrid(orders, "grdOrders",
                 {QStringLiteral("Order No."), QStringLiteral("Date"), QStringLiteral("Closed"),
                  QStringLiteral("Status"), QStringLiteral("Total")});
    ol->addWidget(grdOrders);
    auto* orow = new QHBoxLayout;
    btnShowOrder = AddRowButton(orders, orow, "btnShowOrder", QStringLiteral("Show Order"));
    orow->addStretch();
    ol->addLayout(orow);
    pages->addTab(orders, QStringLiteral("Orders"));

    auto* account = new QWidget(pages);
    auto* al = new QVBoxLayout(account);
    lblBalance = new QLabel(account);
    lblBalance->setObjectName(QStringLiteral("lblBalance"));
    al->addWidget(lblBalance);
    grdAccount = MakeGrid(account, "grdAccount",
                          {QStringLiteral("Date"), QStringLiteral("Move"), QStringLiteral("Amount"),
                           QStringLiteral("Order")});
    al->addWidget(grdAccount);
    auto* arow = new QHBoxLayout;
    btnDeposit = AddRowButton(account, arow, "btnDeposit", QStringLiteral("Deposit into Account"));
    btnDeleteDeposit =
        AddRowButton(account, arow, "btnDeleteDeposit", QStringLiteral("Delete Deposit"));
    arow->addStretch();
    al->addLayout(arow);
    pages->addTab(account, QStringLiteral("Account"));

    auto* loyalty = new QWidget(pages);
    auto* ll = new QVBoxLayout(loyalty);
    lblPoints = new QLabel(loyalty);
    lblPoints->setObjectName(QStringLiteral("lblPoints"));
    ll->addWidget(lblPoints);
    grdLoyalty =
        MakeGrid(loyalty, "grdLoyalty",
                 {QStringLiteral("Date"), QStringLiteral("Order"), QStringLiteral("Points")});
    ll->addWidget(grdLoyalty);
    pages->addTab(loyalty, QStringLiteral("Loyalty"));

    auto* files = new QWidget(pages);
    auto* fl = new QVBoxLayout(files);
    grdFiles = MakeGrid(files, "grdFiles",
                        {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Size")});
    fl->addWidget(grdFiles);
    auto* frow = new QHBoxLayout;
    btnAddFile = AddRowButton(files, frow, "btnAddFile", QStringLiteral("Add File"));
    btnViewFile = AddRowButton(files, frow, "btnViewFile", QStringLiteral("View File"));
    btnSaveFile = AddRowButton(files, frow, "btnSaveFile", QStringLiteral("Save File"));
    btnDeleteFile = AddRowButton(files, frow, "btnDeleteFile", QStringLiteral("Delete File"));
    btnScan = AddRowButton(files, frow, "btnScan", QStringLiteral("Scan"));
    frow->addStretch();
    fl->addLayout(frow);
    pages->addTab(files, QStringLiteral("Files"));
    split->addWidget(pages);
    // The client list gets two parts of the height and the pages get three.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);

    auto* row = new QHBoxLayout;
    btnNew = AddRowButton(this, row, "btnNew", QStringLiteral("New"));
    btnEdit = AddRowButton(this, row, "btnEdit", QStringLiteral("Edit"));
    btnSave = AddRowButton(this, row, "btnSave", QStringLiteral("Save"));
    btnDelete = AddRowButton(this, row, "btnDelete", QStringLiteral("Delete"));
    btnPrintForm = AddRowButton(this, row, "btnPrintForm", QStringLiteral("Print Form..."));
    btnImport = AddRowButton(this, row, "btnImport", QStringLiteral("Import..."));
    btnExport = AddRowButton(this, row, "btnExport", QStringLiteral("Export..."));
    row->addStretch();
    // This is the same message text that `ShowClients` uses for any mode other than 1.
    // `ShowClients` replaces the text when the mode changes.
    btnMode = AddRowButton(this, row, "btnMode", LookupMessage(5, QStringLiteral("New Order")));
    btnMode->setMinimumWidth(180);
    layout->addLayout(row);

    // Connects a button to a member command run inside `Guard`, so that each command's errors go
    // through `RunGuarded`.
    const auto On = [this](QPushButton* b, void (TfrmClients::*step)()) {
        connect(b, &QPushButton::clicked, this,
                [this, step] { Guard([this, step] { (this->*step)(); }); });
    };
    On(btnNew, &TfrmClients::NewClient);
    connect(btnEdit, &QPushButton::clicked, this, [this] {
        // Only enters edit mode when a client is loaded into the form. `SetEditing` still refuses
        // when the rights do not allow editing.
        if (formClient_ != 0) SetEditing(true);
    });
    // No `Guard` is needed here, because `SaveIfEditing` runs the save inside its own
    // `RunGuarded`.
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveIfEditing(); });
    On(btnDelete, &TfrmClients::DeleteClient);
    On(btnMode, &TfrmClients::ModeCommand);
    On(btnShowOrder, &TfrmClients::ShowOrder);
    connect(grdOrders, &QTableWidget::cellDoubleClicked, this,
            [this] { Guard([this] { ShowOrder(); }); });
    connect(btnDeposit, &QPushButton::clicked, this, [this] {
        Guard([this] {
            // Pending edits are saved first, and a failed save stops the deposit. After the
            // callback, `Reload` keeps the same client selected and reloads the list and pages.
            if (!SaveIfEditing()) return;
            const int id = SelectedClient();
            if (id == 0 || !hooks_.takeDeposit) return;
            hooks_.takeDeposit(id);
            Reload();
        });
    });
    On(btnDeleteDeposit, &TfrmClients::DeleteDeposit);
    connect(btnPrintForm, &QPushButton::clicked, this, [this] {
        Guard([this] {
            if (!SaveIfEditing()) return;
            if (const int id = SelectedClient(); id != 0 && hooks_.printForm) hooks_.printForm(id);
        });
    });
    connect(btnExport, &QPushButton::clicked, this, [this] {
        Guard([this] {
            if (hooks_.exportClients) hooks_.exportClients();
        });
    });
    // The list is reloaded even when no import callback is set.
    connect(btnImport, &QPushButton::clicked, this, [this] {
        Guard([this] {
            if (hooks_.importClients) hooks_.importClients();
            Reload();
        });
    });
    On(btnAddFile, &TfrmClients::AddFile);
    On(btnViewFile, &TfrmClients::ViewFile);
    connect(grdFiles, &QTableWidget::cellDoubleClicked, this,
            [this] { Guard([this] { ViewFile(); }); });
    On(btnSaveFile, &TfrmClients::SaveFile);
    On(btnDeleteFile, &TfrmClients::DeleteFile);
    On(btnScan, &TfrmClients::Scan);
    // `SetEditing(false)` sets the starting enabled state of Save, Edit and Delete from `editing_`
    // and `formClient_`.
    ApplyRights();
    SetEditing(false);
}

TfrmClients::~TfrmClients() = default;

void TfrmClients::Guard(const std::function<void()>& step) {
    RunGuarded(prompts_, step);
}

void TfrmClients::BuildForm(QWidget* page) {
    // The grid has three columns: the left text fields, the right text fields, and a third with
    // the client type button, the news check box and the notes. Every value widget is stored in
    // `fields` under its column name. That map is what `ApplyRights`, `LoadForm` and `FormValues`
    // walk.
    auto* grid = new QGridLayout(page);
    const auto AddColumn = [&](const auto& defs, int column) {
        auto* form = new QFormLayout;
        for (const TFieldDef& d : defs) {
            auto* edit = new QLineEdit(page);
            edit->setObjectName(QStringLiteral("edt_") + QLatin1String(d.column));
            // Street, phone, mobile and fax fields accept up to 100 characters. Every other text
            // field accepts 50.
            edit->setMaxLength(d.column == std::string_view("street1") ||
                                       d.column == std::string_view("street2") ||
                                       d.column == std::string_view("phone") ||
                                       d.column == std::string_view("mobile") ||
                                       d.column == std::string_view("fax")
                                   ? 100
                                   : 50);
            if (d.column == std::string_view("birthdate")) edit->setPlaceholderText("yyyy-mm-dd");
            form->addRow(QString::fromLatin1(d.caption), edit);
            fields.insert(QLatin1String(d.column), edit);
            // `textEdited` fires only for typing, not for `setText`. Any edit made outside loading
            // turns edit mode on.
            connect(edit, &QLineEdit::textEdited, this, [this] {
                if (!loading_) SetEditing(true);
            });
        }
        grid->addLayout(form, 0, column);
    };
    AddColumn(kLeftFields, 0);
    AddColumn(kRightFields, 1);
    auto* more = new QFormLayout;
    btnClientType = new QPushButton(page);
    btnClientType->setObjectName(QStringLiteral("btnClientType"));
    btnClientType->setMinimumHeight(touch::kMinimum);
    more->addRow(QStringLiteral("Client Type"), btnClientType);
    connect(btnClientType, &QPushButton::clicked, this,
            [this] { Guard([this] { ChooseType(); }); });
    auto* news = new QCheckBox(QStringLiteral("Sends news by e-mail"), page);
    news->setObjectName(QStringLiteral("chk_sendnews"));
    fields.insert(QStringLiteral("sendnews"), news);
    // `clicked` fires only for a user's click, not for `setChecked` in `LoadForm`.
    connect(news, &QCheckBox::clicked, this, [this] {
        if (!loading_) SetEditing(true);
    });
    more->addRow(QString(), news);
    auto* notes = new QPlainTextEdit(page);
    notes->setObjectName(QStringLiteral("edt_notes"));
    notes->setMaximumHeight(90);
    fields.insert(QStringLiteral("notes"), notes);
    // `textChanged` also fires for the `setPlainText` call in `LoadForm`. Here the `loading_` test
    // is the only thing that keeps loading a client from turning on edit mode.
    connect(notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!loading_) SetEditing(true);
    });
    more->addRow(QStringLiteral("Notes"), notes);
    grid->addLayout(more, 0, 2);
}

// Updates the rights in `records_` and in the widgets only. The list, the form and `editing_` are
// left as they are.
void TfrmClients::SetOptions(const TClientsWindowOptions& options) {
    options_ = options;
    records_.SetRights(options.rights);
    ApplyRights();
}

void TfrmClients::ApplyRights() {
    const TClientRights& r = options_.rights;
    for (QPushButton* b : {btnNew, btnEdit, btnSave, btnDelete, btnExport, btnAddFile, btnViewFile,
                           btnSaveFile, btnDeleteFile, btnScan})
        b->setVisible(r.canEdit);
    // Import needs both the admin right and the edit right.
    btnImport->setVisible(r.isAdmin && r.canEdit);
    btnDeleteDeposit->setVisible(r.canDeleteDeposit);
    btnPrintForm->setVisible(r.canPrintForm);
    // Index 2 is the Account page, the third tab added by the constructor.
    pages->setTabVisible(2, options_.useClientAccounts);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        // The account limit stays read-only for non-admins even when they may edit everything
        // else.
        const bool editable = r.canEdit && (it.key() != u"accountlimit" || r.isAdmin);
        if (auto* e = qobject_cast<QLineEdit*>(it.value())) e->setReadOnly(!editable);
        if (auto* e = qobject_cast<QPlainTextEdit*>(it.value())) e->setReadOnly(!editable);
        if (auto* e = qobject_cast<QCheckBox*>(it.value())) e->setEnabled(editable);
    }
    btnClientType->setEnabled(r.canEdit);
}

// Mode 1 turns the mode button into a "choose for order" command. Any other mode makes it start a
// new order.
void TfrmClients::ShowClients(int mode, int orderId, int clientId) {
    mode_ = mode;
    orderId_ = orderId;
    btnMode->setText(mode == 1 ? LookupMessage(265, QStringLiteral("Choose for Order"))
                               : LookupMessage(5, QStringLiteral("New Order")));
    btnMode->setObjectName(mode == 1 ? QStringLiteral("btnChooseForOrder")
                                     : QStringLiteral("btnNewOrder"));
    // Unsaved edits are dropped here, not saved, before the list is reloaded.
    if (editing_) SetEditing(false);
    // The given client is selected if the current search finds it; otherwise the first row is
    // selected.
    ShowList(clientId);
    cmbSearch->setFocus();
}

void TfrmClients::FindNow() {
    const TClientSearchText t = ClientSearchText(cmbSearch->currentText(), options_.cardReaderOn);
    // For card input, the field is changed to the text that `ClientSearchText` extracted.
    if (t.fromCard) cmbSearch->setEditText(t.text);
    SearchFor(t.text, t.fromCard);
}

void TfrmClients::SearchFor(const QString& text, bool fromDevice) {
    // If pending edits cannot be saved, the search does not run and the list stays as it is.
    if (!SaveIfEditing()) return;
    const QString t = text.trimmed();
    if (cmbSearch->currentText() != t) cmbSearch->setEditText(t);
    // Card tracks and scanned codes are not kept in the history.
    // A card's number shown after its search counts as the card's when it is searched again.
    const bool card =
        fromDevice || ParseCardTracks(t).has_value() || (lastFromCard_ && t == lastSearch_);
    lastFromCard_ = card;
    // Only new, non-empty, non-card texts enter the history, and they go in at the top.
    if (!card && !t.isEmpty() && cmbSearch->findText(t) < 0) cmbSearch->insertItem(0, t);
    lastSearch_ = t;
    ShowList(0);
}

void TfrmClients::Reload() {
    ShowList(SelectedClient());
}

void TfrmClients::ShowList(int selectClient) {
    const QList<TClientListRow> rows = records_.Search(lastSearch_);
    loading_ = true;
    // `loading_` covers the refill and the selection change, so `ClientChanged` runs exactly once,
    // explicitly, at the end.
    grdClients->setRowCount(int(rows.size()));
    // The default selection is the first row, or no row (-1) when the search found nothing.
    int select = rows.isEmpty() ? -1 : 0;
    for (int i = 0; i < rows.size(); ++i) {
        const TClientListRow& r = rows[i];
        SetRow(grdClients, i,
               {r.lname, r.fname, r.company, r.phone, r.mobile, r.city, r.code, Amount(r.balance)},
               r.clientId);
        if (r.clientId == selectClient) select = i;
    }
    grdClients->setCurrentCell(select, 0);
    loading_ = false;
    ClientChanged();
}

int TfrmClients::SelectedClient() const {
    return KeyOfCurrent(grdClients);
}

void TfrmClients::ClientChanged() {
    // When a save is needed and fails, the form keeps its edits. The grid selection is put back on
    // the row of `formClient_`. After a successful save, `SaveIfEditing` has already called
    // `ShowList`, which reselects the saved client, so the load below follows that client.
    if (editing_ && !SaveIfEditing()) {
        // The edits stay: back to the client they belong to.
        loading_ = true;
        for (int i = 0; i < grdClients->rowCount(); ++i)
            if (grdClients->item(i, 0)->data(Qt::UserRole).toInt() == formClient_)
                grdClients->setCurrentCell(i, 0);
        loading_ = false;
        return;
    }
    LoadForm(SelectedClient());
    LoadPages();
}

void TfrmClients::LoadForm(int clientId) {
    loading_ = true;
    // A client id of 0, or a client that `Load` returns no fields for, leaves an empty record.
    // `formClient_` then becomes 0 and the form is blank.
    const TClientFields f = clientId ? records_.Load(clientId) : TClientFields{};
    formClient_ = f.isEmpty() ? 0 : clientId;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const QVariant v = f.value(it.key());
        if (auto* e = qobject_cast<QLineEdit*>(it.value())) {
            // Dates are shown as ISO year-month-day, and `FormValues` expects that format back.
            // Doubles are written in C locale with up to 12 significant digits: 12.5 gives "12.5"
            // and 1000.0 gives "1000".
            if (it.key() == u"birthdate")
                e->setText(v.isNull() ? QString() : v.toDate().toString(Qt::ISODate));
            else if (v.typeId() == QMetaType::Double)
                e->setText(QLocale::c().toString(v.toDouble(), 'g', 12));
            else
                e->setText(v.toString());
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(it.value())) e->setPlainText(v.toString());
        if (auto* e = qobject_cast<QCheckBox*>(it.value()))
            e->setChecked(f.isEmpty() || v.toString() != u"0");
    }
    clientTypeId_ = f.value("clienttypeid");
    // The button shows "(none)" when the record has no type or when its id is not among the listed
    // types.
    QString typeName = QStringLiteral("(none)");
    for (const TClientTypeRow& t : records_.ClientTypes())
        if (!clientTypeId_.isNull() && t.clientTypeId == clientTypeId_.toInt()) typeName = t.name;
    btnClientType->setText(typeName);
    // The balance label is empty when no client is loaded.
    lblBalance->setText(f.isEmpty() ? QString()
                                    : QStringLiteral("Balance: %1   Limit: %2")
                                          .arg(Amount(f.value("accountbalance").toDouble()),
                                               Amount(f.value("accountlimit").toDouble())));
    loading_ = false;
    SetEditing(false);
}

// Builds the field map for `records_.Save` from the widgets in `fields`. It throws
// `EClientRefused` on an invalid date or number, which stops the save inside `SaveIfEditing`'s
// `RunGuarded`.
TClientFields TfrmClients::FormValues() const {
    TClientFields f;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const QString& c = it.key();
        if (auto* e = qobject_cast<QLineEdit*>(it.value())) {
            // All text values are trimmed before they are checked or stored.
            const QString text = e->text().trimmed();
            if (c == u"birthdate") {
                if (text.isEmpty()) {
                    // An empty birth date is stored as a null value rather than an empty string.
                    f.insert(c, QVariant());
                    continue;
                }
                const QDate d = QDate::fromString(text, Qt::ISODate);
                if (!d.isValid())
                    throw EClientRefused(
                        QStringLiteral("The birth date \"%1\" is not a date (year-month-day).")
                            .arg(text));
                f.insert(c, d);
            } else if (c == u"disc_perc" || c == u"accountlimit") {
                if (text.isEmpty()) {
                    // An empty account limit becomes 0.0, while an empty discount becomes null.
                    f.insert(c, c == u"accountlimit" ? QVariant(0.0) : QVariant());
                    continue;
                }
                bool ok = false;
                double v = QLocale().toDouble(text, &ok);
                // The user's locale is tried first. The C locale is the fallback, so values that
                // `LoadForm` wrote in C format still parse when the locale rejects them.
                if (!ok) v = QLocale::c().toDouble(text, &ok);
                if (!ok) throw EClientRefused(QStringLiteral("\"%1\" is not a number.").arg(text));
                f.insert(c, v);
            } else {
                f.insert(c, text);
            }
        }
        if (auto* e = qobject_cast<QPlainTextEdit*>(it.value())) f.insert(c, e->toPlainText());
        // Stored as "1" or "0", which matches the test in `LoadForm`.
        if (auto* e = qobject_cast<QCheckBox*>(it.value()))
            f.insert(c, e->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // The client type comes from `clientTypeId_`, which `LoadForm` sets and `ChooseType` can
    // change. It is not read from any widget.
    f.insert(QStringLiteral("clienttypeid"), clientTypeId_);
    return f;
}

void TfrmClients::SetEditing(bool on) {
    // `editing_` can never become true without the edit right. Delete stays enabled whenever a
    // client is loaded, whether or not edits are pending.
    editing_ = on && options_.rights.canEdit;
    btnSave->setEnabled(editing_);
    btnEdit->setEnabled(!editing_ && formClient_ != 0);
    btnDelete->setEnabled(formClient_ != 0);
}

void TfrmClients::NewClient() {
    if (!SaveIfEditing()) return;
    // The selection is cleared without triggering `ClientChanged`. `LoadForm(0)` then blanks the
    // form and sets `formClient_` to 0. The later Save passes 0 as the id, and the list then
    // selects whatever id `Save` returns.
    loading_ = true;
    grdClients->setCurrentCell(-1, 0);
    loading_ = false;
    LoadForm(0);
    LoadPages();
    pages->setCurrentIndex(0);
    SetEditing(true);
    fields.value("fname")->setFocus();
}

bool TfrmClients::SaveIfEditing() {
    // Returns true when there is nothing to save, and otherwise what `RunGuarded` returns for the
    // save. If `FormValues` or `Save` throws, `editing_` stays true and the edits remain in the
    // form.
    if (!editing_) return true;
    return RunGuarded(prompts_, [this] {
        const int id = records_.Save(formClient_, FormValues(), options_.defaultAccountLimit);
        // `editing_` is cleared before `ShowList`. Otherwise the `ClientChanged` call inside
        // `ShowList` would try to save the same edits again.
        editing_ = false;
        ShowList(id);
    });
}

void TfrmClients::DeleteClient() {
    // With no client in the form, Delete only reloads the form from the grid selection.
    if (formClient_ == 0) {
        LoadForm(SelectedClient());
        return;
    }
    if (records_.Delete(formClient_, prompts_) == TClientRecords::TDeleteOutcome::Declined) return;
    // After a delete, any unsaved edits are dropped and the list goes back to its first row.
    editing_ = false;
    ShowList(0);
}

void TfrmClients::ModeCommand() {
    if (!SaveIfEditing()) return;
    const int id = SelectedClient();
    if (id == 0) {
        prompts_.ShowMessage(QStringLiteral("Please choose a client."));
        return;
    }
    // Mode 1 was set by `ShowClients`. A missing callback makes the command do nothing.
    if (mode_ == 1) {
        if (hooks_.chooseForOrder) hooks_.chooseForOrder(id);
    } else if (hooks_.newOrder) {
        hooks_.newOrder(id);
    }
}

void TfrmClients::ShowOrder() {
    if (const int order = KeyOfCurrent(grdOrders); order != 0 && hooks_.showOrder)
        hooks_.showOrder(order);
}

void TfrmClients::DeleteDeposit() {
    // The right is checked here as well, although `ApplyRights` already hides the button.
    if (!options_.rights.canDeleteDeposit)
        throw EClientRefused(QStringLiteral("You are not allowed to delete deposits."));
    // The account grid's row key is the account move id, which is what is passed to the callback.
    if (const int move = KeyOfCurrent(grdAccount); move != 0 && hooks_.deleteDeposit) {
        hooks_.deleteDeposit(move);
        Reload();
    }
}

void TfrmClients::LoadPages() {
    // The pages follow `formClient_`, not the grid selection. While a new client is being entered,
    // the id is 0 and every page is empty.
    const int id = formClient_;
    const QList<TClientOrderRow> orders = id ? records_.Orders(id) : QList<TClientOrderRow>{};
    grdOrders->setRowCount(int(orders.size()));
    for (int i = 0; i < orders.size(); ++i) {
        const TClientOrderRow& o = orders[i];
        SetRow(grdOrders, i,
               {QString::number(o.orderNo), DateTimeText(o.sdate), DateTimeText(o.edate),
                o.status == 0 ? QStringLiteral("open") : QStringLiteral("closed"), Amount(o.total)},
               o.orderId);
    }
    // Account moves are only read when client accounts are in use. This matches the Account tab
    // being hidden by `ApplyRights`.
    const QList<TAccountMoveRow> moves =
        id && options_.useClientAccounts ? records_.AccountMoves(id) : QList<TAccountMoveRow>{};
    grdAccount->setRowCount(int(moves.size()));
    for (int i = 0; i < moves.size(); ++i) {
        const TAccountMoveRow& m = moves[i];
        SetRow(grdAccount, i,
               {DateTimeText(m.sdate), m.name, Amount(m.amount),
                m.moveOrderId ? QString::number(m.moveOrderId) : QString()},
               m.clientAccountId);
    }
    const QList<TLoyaltyRow> points = id ? records_.LoyaltyPoints(id) : QList<TLoyaltyRow>{};
    grdLoyalty->setRowCount(int(points.size()));
    for (int i = 0; i < points.size(); ++i)
        SetRow(grdLoyalty, i,
               {DateTimeText(points[i].sdate), QString::number(points[i].orderId),
                QString::number(points[i].points)},
               points[i].orderId);
    lblPoints->setText(id ? QStringLiteral("Total points: %1").arg(records_.LoyaltyTotal(id))
                          : QString());
    const QList<TClientFileRow> files = id ? records_.Files(id) : QList<TClientFileRow>{};
    grdFiles->setRowCount(int(files.size()));
    for (int i = 0; i < files.size(); ++i)
        SetRow(grdFiles, i, {files[i].name, files[i].ext, SizeText(files[i].size)},
               files[i].clientFileId);
    if (!files.isEmpty()) grdFiles->setCurrentCell(0, 0);
    // Adding files, scanning and depositing need a stored client.
    for (QPushButton* b : {btnAddFile, btnScan, btnDeposit}) b->setEnabled(id != 0);
}

int TfrmClients::SelectedFile() const {
    return KeyOfCurrent(grdFiles);
}

void TfrmClients::AddFile() {
    // Files can only be attached to a stored client, and pending edits must be saved first.
    if (formClient_ == 0 || !SaveIfEditing()) return;
    const auto path =
        prompts_.AskFileName(QStringLiteral("Add File"), QStringLiteral("All files (*)"), false);
    if (!path) return;
    QFile in(*path);
    if (!in.open(QIODevice::ReadOnly))
        throw EClientRefused(QStringLiteral("Cannot read %1: %2").arg(*path, in.errorString()));
    // The whole file is read into memory. Only its name, without the folder, is kept with the
    // client.
    const QByteArray body = in.readAll();
    records_.AddFile(formClient_, QFileInfo(*path).fileName(), body);
    LoadPages();
    grdFiles->setCurrentCell(grdFiles->rowCount() - 1, 0);
}

void TfrmClients::ViewFile() {
    const int id = SelectedFile();
    // A missing selection, or a file record `File` cannot find, makes the command do nothing.
    const auto file = id ? records_.File(id) : std::nullopt;
    if (!file) return;
    // The body is written out through `viewFolders_` even when no `openFile` callback is set.
    const QString path = viewFolders_.Write(*file, records_.FileBody(id));
    if (hooks_.openFile) hooks_.openFile(path);
}

void TfrmClients::SaveFile() {
    const int id = SelectedFile();
    const auto file = id ? records_.File(id) : std::nullopt;
    if (!file) return;
    // The dialog proposes the file's stored name.
    const auto path = prompts_.AskFileName(QStringLiteral("Save File"), file->FileName(), true);
    if (!path) return;
    QString error;
    if (!SaveFileAs(*path, records_.FileBody(id), &error))
        throw EClientRefused(QStringLiteral("Cannot write %1: %2").arg(*path, error));
}

void TfrmClients::DeleteFile() {
    const int id = SelectedFile();
    if (id != 0 && records_.DeleteFile(id, prompts_)) LoadPages();
}

void TfrmClients::Scan() {
    if (formClient_ == 0 || !SaveIfEditing()) return;
    // The right is checked here as well, although `ApplyRights` already hides the button.
    if (!options_.rights.canEdit)
        throw EClientRefused(QStringLiteral("You are not allowed to change clients."));
    const TScanResult page = scanner_.Acquire();
    // A failed scan shows its error and adds no file.
    if (!page.Ok()) {
        prompts_.ShowError(page.error);
        return;
    }
    // The stored name uses the current local time, for example "Scan <year>-<month>-<day>
    // <hour>.<minute>.<second>.bmp", with dots between the time parts.
    records_.AddFile(
        formClient_,
        QStringLiteral("Scan %1.bmp")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))),
        page.bmp);
    LoadPages();
    grdFiles->setCurrentCell(grdFiles->rowCount() - 1, 0);
}

void TfrmClients::ChooseType() {
    if (!options_.rights.canEdit || !hooks_.chooseClientType) return;
    // The chooser gets 0 when the client has no type.
    const auto chosen = hooks_.chooseClientType(clientTypeId_.isNull() ? 0 : clientTypeId_.toInt());
    if (!chosen) return;
    // The choice only changes `clientTypeId_` and turns on edit mode, so it is stored by the next
    // save. If the chosen id is not listed, the button text is left unchanged.
    clientTypeId_ = *chosen;
    for (const TClientTypeRow& t : records_.ClientTypes())
        if (t.clientTypeId == *chosen) btnClientType->setText(t.name);
    SetEditing(true);
}

// ---- client types ----

TfrmClientTypes::TfrmClientTypes(TFbConnection& co, IPrompts& prompts, TClientRights rights,
                                 QWidget* parent)
    : QWidget(parent), records_(co, rights), prompts_(prompts) {
    // Edits client types. Selecting a row copies its cells into the name, code and commission
    // fields through `Selected`. Save stores those fields under `current_` and reloads with the
    // returned id selected.
    setObjectName(QStringLiteral("frmClientTypes"));
    auto* layout = new QVBoxLayout(this);
    grdTypes =
        MakeGrid(this, "grdTypes",
                 {QStringLiteral("Name"), QStringLiteral("Code"), QStringLiteral("Commission")});
    layout->addWidget(grdTypes, 1);
    auto* form = new QFormLayout;
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMaxLength(50);
    edtCode = new QLineEdit(this);
    edtCode->setObjectName(QStringLiteral("edtCode"));
    edtCode->setMaxLength(50);
    chkCalcCom = new QCheckBox(QStringLiteral("Earns commission"), this);
    form->addRow(QStringLiteral("Name"), edtName);
    form->addRow(QStringLiteral("Code"), edtCode);
    form->addRow(QString(), chkCalcCom);
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    btnNew = AddRowButton(this, row, "btnNew", QStringLiteral("New"));
    btnSave = AddRowButton(this, row, "btnSave", QStringLiteral("Save"));
    btnDelete = AddRowButton(this, row, "btnDelete", QStringLiteral("Delete"));
    row->addStretch();
    layout->addLayout(row);
    connect(grdTypes, &QTableWidget::currentCellChanged, this, [this] { Selected(); });
    connect(btnNew, &QPushButton::clicked, this, [this] {
        // Clearing the selection already runs `Selected`, which sets `current_` to 0. The fields
        // are then cleared, so Save stores a type with id 0.
        grdTypes->setCurrentCell(-1, 0);
        current_ = 0;
        edtName->clear();
        edtCode->clear();
        chkCalcCom->setChecked(false);
        edtName->setFocus();
    });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        RunGuarded(prompts_, [this] {
            // `Reload` selects the id that `SaveClientType` returns.
            Reload(records_.SaveClientType(
                {current_, edtName->text(), edtCode->text().trimmed(), chkCalcCom->isChecked()}));
        });
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        RunGuarded(prompts_, [this] {
            // Deleting does nothing when no type is selected, or when `DeleteClientType` returns
            // false.
            if (current_ != 0 && records_.DeleteClientType(current_, prompts_)) Reload();
        });
    });
    Reload();
}

void TfrmClientTypes::Reload(int select) {
    const QList<TClientTypeRow> types = records_.ClientTypes();
    // Signals are blocked while the rows are refilled. `Selected` therefore runs once, explicitly,
    // at the end.
    QSignalBlocker block(grdTypes);
    grdTypes->setRowCount(int(types.size()));
    // The type whose id matches `select` is chosen; otherwise the first row, or no row when the
    // list is empty.
    int row = types.isEmpty() ? -1 : 0;
    for (int i = 0; i < types.size(); ++i) {
        SetRow(grdTypes, i,
               {types[i].name, types[i].code,
                types[i].calcCom ? QStringLiteral("yes") : QStringLiteral("no")},
               types[i].clientTypeId);
        if (types[i].clientTypeId == select) row = i;
    }
    grdTypes->setCurrentCell(row, 0);
    Selected();
}

void TfrmClientTypes::Selected() {
    // The form is filled from the grid's cells, not reread from the records. Commission is true
    // only when its cell reads "yes", as `Reload` wrote it.
    current_ = KeyOfCurrent(grdTypes);
    const int row = grdTypes->currentRow();
    edtName->setText(row >= 0 ? grdTypes->item(row, 0)->text() : QString());
    edtCode->setText(row >= 0 ? grdTypes->item(row, 1)->text() : QString());
    chkCalcCom->setChecked(row >= 0 && grdTypes->item(row, 2)->text() == u"yes");
}

std::optional<int> ChooseClientType(TFbConnection& co, int selected, QWidget* parent) {
    // Default rights are enough here, because the records object is only used to read the type
    // list.
    TClientRecords records(co, TClientRights{});
    const QList<TClientTypeRow> types = records.ClientTypes();
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("frmChooseClientType"));
    dlg.setWindowTitle(QStringLiteral("Choose Client Type"));
    auto* layout = new QVBoxLayout(&dlg);
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("lstTypes"));
    list->setViewMode(QListView::IconMode);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setGridSize(QSize(160, touch::kMinimum * 2));
    list->setUniformItemSizes(true);
    for (const TClientTypeRow& t : types) {
        auto* item = new QListWidgetItem(t.name, list);
        item->setData(Qt::UserRole, t.clientTypeId);
        item->setTextAlignment(Qt::AlignCenter);
        // The client's current type is preselected when it is in the list.
        if (t.clientTypeId == selected) list->setCurrentItem(item);
    }
    layout->addWidget(list);
    AddOkCancel(&dlg, layout);
    // A double-click accepts the dialog with the clicked item, which is also the current one.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    dlg.resize(520, 360);
    // Returns nothing when the dialog is cancelled, when no item is current, or when the item's
    // key is not positive.
    if (dlg.exec() != QDialog::Accepted || !list->currentItem()) return std::nullopt;
    const int key = list->currentItem()->data(Qt::UserRole).toInt();
    return key > 0 ? std::optional<int>(key) : std::nullopt;
}
