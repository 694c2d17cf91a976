/*
 * Provides two screens per voucher kind: TfrmVOrders lists the documents of one kind and creates,
 * opens or deletes them, and TfrmVOrder edits one document's header, lines and totals. TfrmVOrder
 * holds only a copy of the document in doc_: each edit goes through a TVendorDocuments call
 * reached via Docs(), and the returned TVoucherResult goes to Apply, which reports a failure and
 * reloads the document. The showing_ flag is raised while Show fills the widgets, so the change
 * signals that filling fires are not written back. Moving between the list and a document goes
 * through the openList and openDocument hooks.
 */
#include "purchasing/ui/vendor_documents_window.h"

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/money.h"
#include "core/prompts.h"

namespace {

// Cells are read-only unless editable is passed as true; in the document grid that means quantity
// (for non-serialized lines) and cost.
QTableWidgetItem* Cell(const QString& text, bool number = false, bool editable = false) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The range starts at 0, so negative amounts cannot be entered.
QDoubleSpinBox* MoneyBox(int decimals, double max) {
    auto* box = new QDoubleSpinBox;
    box->setDecimals(decimals);
    box->setRange(0, max);
    // With keyboard tracking off, valueChanged fires when editing finishes or the arrows are used,
    // not on each keystroke; each value change is written to the store.
    box->setKeyboardTracking(false);
    box->setMinimumWidth(110);
    return box;
}

// Follows the order of the document grid's header labels.
enum LineColumn { colItem, colQty, colUnit, colCost, colExtended };

}  // namespace

// ---- the list ------------------------------------------------------------------------------

TfrmVOrders::TfrmVOrders(TVoucherKind kind, TVoucherWindowHooks hooks, IPrompts& prompts,
                         QWidget* parent)
    : QWidget(parent), kind_(kind), hooks_(std::move(hooks)), prompts_(prompts) {
    // The kind's value is part of the object name, so the list of each kind has a distinct name.
    setObjectName(QStringLiteral("frmVOrders%1").arg(static_cast<int>(kind)));
    auto* layout = new QVBoxLayout(this);
    grdOrders = new QTableWidget(0, 5, this);
    grdOrders->setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Status"),
                                          QStringLiteral("Date"), QStringLiteral("Vendor"),
                                          QStringLiteral("Total")});
    grdOrders->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdOrders->setSelectionMode(QAbstractItemView::SingleSelection);
    grdOrders->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    grdOrders->verticalHeader()->setVisible(false);
    layout->addWidget(grdOrders, 1);
    auto* buttons = new QHBoxLayout;
    btnNew = new QPushButton(QStringLiteral("New"), this);
    btnOpen = new QPushButton(QStringLiteral("Open"), this);
    btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    for (QPushButton* b : {btnNew, btnOpen, btnDelete}) {
        b->setMinimumHeight(48);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    // Creates a document of this list's kind and opens it by the returned id.
    connect(btnNew, &QPushButton::clicked, this, [this] {
        const TVoucherResult r = hooks_.documents().Create(kind_);
        hooks_.openDocument(kind_, r.id);
    });
    // CurrentId returns 0 when no valid row is current, so nothing opens then.
    const auto open = [this] {
        if (const int id = CurrentId()) hooks_.openDocument(kind_, id);
    };
    connect(btnOpen, &QPushButton::clicked, this, open);
    connect(grdOrders, &QTableWidget::cellDoubleClicked, this, open);
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        const int id = CurrentId();
        if (!id) return;
        // Confirmation comes first; after a delete the list is reloaded whether or not it
        // succeeded, and a failure shows its message.
        if (!prompts_.AskYesNo(LookupMessage(654, QStringLiteral("Are you sure you want to "
                                                                 "delete it?"))))
            return;
        const TVoucherResult r = hooks_.documents().Delete(id);
        if (!r.Ok()) prompts_.ShowError(r.message);
        Reload();
    });
}

// Rebuilds the grid from List(kind); the code and total columns are right-aligned, and the total
// uses the currency's decimals.
void TfrmVOrders::Reload() {
    rows_ = hooks_.documents().List(kind_);
    grdOrders->setRowCount(rows_.size());
    for (int i = 0; i < rows_.size(); ++i) {
        const TVoucherHeader& h = rows_[i];
        grdOrders->setItem(i, 0, Cell(QString::number(h.code), true));
        grdOrders->setItem(i, 1, Cell(VoucherStatusText(h.status)));
        grdOrders->setItem(i, 2, Cell(QLocale().toString(h.date, QLocale::ShortFormat)));
        grdOrders->setItem(i, 3, Cell(h.vendorName));
        // Uses the decimals from the hooks, so a total of 12.5 with 2 decimals shows "12.50".
        grdOrders->setItem(i, 4, Cell(QString::number(h.total, 'f', hooks_.moneyDecimals), true));
    }
    // Selects the last row, so 4 rows select row 3; an empty list selects nothing.
    if (!rows_.isEmpty()) grdOrders->selectRow(rows_.size() - 1);
}

// Returns 0 when there is no current row (-1) or the row is beyond rows_.
int TfrmVOrders::CurrentId() const {
    const int row = grdOrders->currentRow();
    return row >= 0 && row < rows_.size() ? rows_[row].id : 0;
}

// ---- the document --------------------------------------------------------------------------

TfrmVOrder::TfrmVOrder(TVoucherKind kind, TVoucherWindowHooks hooks, IPrompts& prompts,
                       QWidget* parent)
    : QWidget(parent), kind_(kind), hooks_(std::move(hooks)), prompts_(prompts) {
    setObjectName(QStringLiteral("frmVOrder%1").arg(static_cast<int>(kind)));
    auto* layout = new QVBoxLayout(this);

    auto* header = new QHBoxLayout;
    lblCode = new QLabel(this);
    QFont big = lblCode->font();
    // The enlarged bold font (1.3 times the normal size) is shared by the code label and the total
    // label.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    lblCode->setFont(big);
    header->addWidget(lblCode);
    header->addSpacing(24);
    header->addWidget(new QLabel(QStringLiteral("Date:"), this));
    edtDate = new QDateEdit(this);
    edtDate->setCalendarPopup(true);
    header->addWidget(edtDate);
    header->addSpacing(24);
    header->addWidget(new QLabel(QStringLiteral("Vendor:"), this));
    lblVendor = new QLabel(this);
    lblVendor->setMinimumWidth(200);
    header->addWidget(lblVendor);
    btnVendor = new QPushButton(QStringLiteral("..."), this);
    btnVendor->setToolTip(QStringLiteral("Choose the vendor"));
    header->addWidget(btnVendor);
    header->addStretch(1);
    layout->addLayout(header);

    mmoNotes = new QPlainTextEdit(this);
    mmoNotes->setPlaceholderText(QStringLiteral("Instructions/Notes"));
    mmoNotes->setMaximumHeight(54);
    layout->addWidget(mmoNotes);

    auto* lineBar = new QHBoxLayout;
    edtSearch = new QLineEdit(this);
    edtSearch->setPlaceholderText(QStringLiteral("Item name, code or barcode"));
    lineBar->addWidget(edtSearch, 1);
    btnAdd = new QPushButton(QStringLiteral("Add"), this);
    btnDeleteLine = new QPushButton(QStringLiteral("Delete"), this);
    btnImport = new QPushButton(QStringLiteral("Import..."), this);
    for (QPushButton* b : {btnAdd, btnDeleteLine, btnImport}) {
        b->setMinimumHeight(44);
        lineBar->addWidget(b);
    }
    layout->addLayout(lineBar);

    grdLines = new QTableWidget(0, 5, this);
    grdLines->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Qty"),
                                         QStringLiteral("Unit"), QStringLiteral("Cost"),
                                         QStringLiteral("Extended")});
    grdLines->horizontalHeader()->setSectionResizeMode(colItem, QHeaderView::Stretch);
    grdLines->verticalHeader()->setVisible(false);
    grdLines->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLines->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(grdLines, 1);

    auto* footer = new QHBoxLayout;
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    // Upper bound for every money box; the discount percent has its own cap of 99.99 with two
    // decimals.
    const double max = 1e9;
    lblSubtotal = new QLabel(this);
    // The percent box always has 2 decimals; the other money boxes use the currency's decimals.
    edtDiscPerc = MoneyBox(2, 99.99);
    edtDiscount = MoneyBox(hooks_.moneyDecimals, max);
    edtFreight = MoneyBox(hooks_.moneyDecimals, max);
    edtFee = MoneyBox(hooks_.moneyDecimals, max);
    lblTotal = new QLabel(this);
    lblTotal->setFont(big);
    left->addRow(QStringLiteral("Subtotal:"), lblSubtotal);
    left->addRow(QStringLiteral("Discount %:"), edtDiscPerc);
    left->addRow(QStringLiteral("Discount:"), edtDiscount);
    right->addRow(QStringLiteral("Freight:"), edtFreight);
    right->addRow(QStringLiteral("Fee:"), edtFee);
    right->addRow(QStringLiteral("Total:"), lblTotal);
    footer->addLayout(left);
    footer->addSpacing(32);
    footer->addLayout(right);
    footer->addStretch();
    auto* commands = new QVBoxLayout;
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    btnPrint = new QPushButton(QStringLiteral("Print"), this);
    btnList = new QPushButton(VoucherListCaption(kind_), this);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    for (QPushButton* b : {btnClose, btnDelete}) row1->addWidget(b);
    for (QPushButton* b : {btnPrint, btnList}) row2->addWidget(b);
    for (QPushButton* b : {btnClose, btnDelete, btnPrint, btnList}) {
        b->setMinimumHeight(48);
        b->setMinimumWidth(140);
    }
    commands->addLayout(row1);
    commands->addLayout(row2);
    footer->addLayout(commands);
    layout->addLayout(footer);

    // Adds the item chosen from the search text; the text is cleared only when the line was added,
    // so a failed add leaves it for another try.
    const auto add = [this] {
        const int itemId = hooks_.chooseItem(edtSearch->text());
        if (itemId > 0 && AddItem(itemId)) edtSearch->clear();
    };
    connect(btnAdd, &QPushButton::clicked, this, add);
    connect(edtSearch, &QLineEdit::returnPressed, this, add);
    // Grid rows are filled in doc_.lines order, so the current row indexes straight into
    // doc_.lines.
    connect(btnDeleteLine, &QPushButton::clicked, this, [this] {
        const int row = grdLines->currentRow();
        if (row < 0 || row >= doc_.lines.size()) return;
        Apply(Docs().DeleteLine(id_, doc_.lines[row].id));
    });
    // The file is opened here only to sample its start; ImportFile opens it again by name and
    // reads it all.
    connect(btnImport, &QPushButton::clicked, this, [this] {
        const auto file = prompts_.AskFileName(
            QStringLiteral("Import..."),
            QStringLiteral("CSV (Comma delimited) (*.csv);;CSV (Semicolon delimited) "
                           "(*.csv);;Text (Tab delimited) (*.txt)"),
            false);
        if (!file) return;
        QFile f(*file);
        if (!f.open(QIODevice::ReadOnly)) {
            prompts_.ShowError(f.errorString());
            return;
        }
        // peek reads up to 4096 bytes without consuming them, and this sample alone decides the
        // separator passed to ImportFile.
        const QByteArray data = f.peek(4096);
        ImportFile(*file, GuessSeparator(data));
    });
    connect(grdLines, &QTableWidget::cellChanged, this, &TfrmVOrder::CellEdited);
    // Writes only when the date differs from the stored one, so setting the date in Show writes
    // nothing.
    connect(edtDate, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (!showing_ && d != doc_.header.date) Apply(Docs().SetDate(id_, d));
    });
    connect(btnVendor, &QPushButton::clicked, this, [this] {
        // chooseVendor gives 0 on cancel or when there are no vendors, so only a positive id is
        // written.
        const int vendorId = hooks_.chooseVendor(doc_.header.vendorId);
        if (vendorId > 0) Apply(Docs().SetVendor(id_, vendorId));
    });
    // Connects each spin box to its TVendorDocuments setter through a member function pointer, so
    // changing freight to 12.5 calls SetFreight(id_, 12.5) and then Apply reloads.
    const auto figure = [this](QDoubleSpinBox* box, auto set) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, set](double v) {
            if (!showing_) Apply((Docs().*set)(id_, v));
        });
    };
    figure(edtDiscPerc, &TVendorDocuments::SetDiscountPercent);
    figure(edtDiscount, &TVendorDocuments::SetDiscountAmount);
    figure(edtFreight, &TVendorDocuments::SetFreight);
    figure(edtFee, &TVendorDocuments::SetFee);
    connect(btnClose, &QPushButton::clicked, this, [this] {
        // Notes are written only when they differ from the stored text, and that result is not
        // reported; only Close's result goes through Apply, whose reload shows the closed,
        // read-only state.
        if (mmoNotes->toPlainText() != doc_.header.notes)
            Docs().SetNotes(id_, mmoNotes->toPlainText());
        Apply(Docs().Close(id_));
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        // After a delete the screen switches to the list whether or not it succeeded; a failure
        // shows its message first.
        if (!prompts_.AskYesNo(QStringLiteral("Are you sure you want to delete this order?")))
            return;
        const TVoucherResult r = Docs().Delete(id_);
        if (!r.Ok()) prompts_.ShowError(r.message);
        hooks_.openList(kind_);
    });
    connect(btnPrint, &QPushButton::clicked, this, [this] {
        // The printout is built from the doc_ copy shown on screen, titled with the kind's
        // caption.
        const QString title = VoucherCaption(kind_);
        hooks_.print(VoucherHtml(doc_, title, hooks_.moneyDecimals), title);
    });
    connect(btnList, &QPushButton::clicked, this, [this] {
        // Unsaved notes are kept before leaving, but only for an open document.
        if (IsOpenDocument() && mmoNotes->toPlainText() != doc_.header.notes)
            Docs().SetNotes(id_, mmoNotes->toPlainText());
        hooks_.openList(kind_);
    });
}

// Loads the document into doc_ and redraws; id_ is set first because Docs().Load and Show both use
// it.
void TfrmVOrder::Load(int id) {
    id_ = id;
    const auto doc = Docs().Load(id);
    // A document that is gone resets id_ to 0 and empties doc_, which makes Show disable Delete
    // and Print.
    if (!doc) {
        id_ = 0;
        doc_ = {};
        prompts_.ShowError(DocumentGoneText());
    } else {
        doc_ = *doc;
    }
    Show();
}

// Fills every widget from doc_ under showing_, so the signals that setDate, setItem and setValue
// fire are not written back.
void TfrmVOrder::Show() {
    showing_ = true;
    const TVoucherHeader& h = doc_.header;
    lblCode->setText(QStringLiteral("%1 %2").arg(VoucherCaption(kind_)).arg(h.code));
    edtDate->setDate(h.date);
    lblVendor->setText(h.vendorName.isEmpty() ? QStringLiteral("(none)") : h.vendorName);
    // The memo is replaced only when it differs, since setPlainText resets its cursor and undo
    // history.
    if (mmoNotes->toPlainText() != h.notes) mmoNotes->setPlainText(h.notes);
    grdLines->setRowCount(doc_.lines.size());
    for (int i = 0; i < doc_.lines.size(); ++i) {
        const TVoucherLine& l = doc_.lines[i];
        grdLines->setItem(i, colItem, Cell(l.DisplayName()));
        // Quantities show three decimals and are editable only for non-serialized lines.
        grdLines->setItem(i, colQty,
                          Cell(FormatQty(l.qty, QStringLiteral("0.000")), true, !l.serialized));
        grdLines->setItem(i, colUnit, Cell(l.unit));
        grdLines->setItem(i, colCost,
                          Cell(QString::number(l.cost, 'f', hooks_.moneyDecimals), true, true));
        grdLines->setItem(i, colExtended,
                          Cell(QString::number(l.Extended(), 'f', hooks_.moneyDecimals), true));
    }
    const auto money = [this](double v) { return QString::number(v, 'f', hooks_.moneyDecimals); };
    lblSubtotal->setText(money(h.subtotal));
    // These setValue calls fire valueChanged, which the showing_ check in the figure connections
    // ignores.
    edtDiscPerc->setValue(h.discPerc);
    edtDiscount->setValue(h.discount);
    edtFreight->setValue(h.freight);
    edtFee->setValue(h.fee);
    lblTotal->setText(money(h.total));
    // A closed document is read only.
    const bool open = IsOpenDocument();
    btnClose->setVisible(open);
    for (QWidget* w : std::initializer_list<QWidget*>{edtDate, btnVendor, mmoNotes, edtSearch,
                                                      btnAdd, btnDeleteLine, btnImport, grdLines,
                                                      edtDiscPerc, edtDiscount, edtFreight, edtFee})
        w->setEnabled(open);
    // The grid was disabled with the other inputs and is enabled again so it can still be scrolled
    // and selected; the edit triggers below keep it read-only when closed.
    grdLines->setEnabled(true);
    grdLines->setEditTriggers(open ? QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
    // Delete and Print need a loaded document; after a failed load id_ is 0.
    btnDelete->setEnabled(id_ > 0);
    btnPrint->setEnabled(id_ > 0);
    showing_ = false;
}

// Every write goes through here: a failure is shown, then the document is reloaded either way, so
// widgets revert to the stored values when a change is refused.
void TfrmVOrder::Apply(const TVoucherResult& r) {
    if (!r.Ok()) prompts_.ShowError(r.message);
    Load(id_);
}

void TfrmVOrder::CellEdited(int row, int column) {
    // Only the quantity and cost columns are written; edits elsewhere are ignored.
    if (showing_ || row < 0 || row >= doc_.lines.size()) return;
    if (column != colQty && column != colCost) return;
    // Unparsable text is reported and the reload puts the stored value back into the cell.
    const auto value = ParseFileNumber(grdLines->item(row, column)->text());
    if (!value) {
        prompts_.ShowError(
            QStringLiteral("\"%1\" is not a number.").arg(grdLines->item(row, column)->text()));
        Load(id_);
        return;
    }
    // The line's id, not its row, goes into the queued call, so the write reaches the same line
    // after the grid is rebuilt.
    const int lineId = doc_.lines[row].id;
    // Shown again after the current event: the edited cell's editor is still closing.
    QMetaObject::invokeMethod(
        this,
        [this, lineId, column, v = *value] {
            Apply(column == colQty ? Docs().SetLineQty(id_, lineId, v)
                                   : Docs().SetLineCost(id_, lineId, v));
        },
        Qt::QueuedConnection);
}

bool TfrmVOrder::AddItem(int itemId) {
    // Returns whether a line was added; a closed document or an unknown item gives false with no
    // message here.
    if (!IsOpenDocument()) return false;
    TVendorDocuments& docs = Docs();
    const TItemNeeds needs = docs.ItemNeeds(itemId);
    if (!needs.found) return false;
    QString serialN;
    QDateTime expDate;
    // Purchase orders skip the serial and expiry prompts; receiving asks them for a Purchase
    // change and returns for a VendorReturn change.
    if (kind_ != TVoucherKind::PurchaseOrder) {
        const TChangeType type =
            kind_ == TVoucherKind::Receiving ? TChangeType::Purchase : TChangeType::VendorReturn;
        // A serialized item asks for a serial; otherwise an item with an expiry asks for a date;
        // cancelling either abandons the add.
        if (needs.serialized) {
            const auto s = hooks_.askSerial(itemId, type);
            if (!s) return false;
            serialN = *s;
        } else if (needs.hasExpDate) {
            const auto d = hooks_.askExpDate(itemId, type);
            if (!d) return false;
            expDate = *d;
        }
    }
    // The serial or expiry date stays empty when it was not asked for.
    const TVoucherResult r = docs.AddItem(id_, itemId, serialN, expDate);
    Apply(r);
    // Selects the last row after a successful add.
    if (r.Ok() && !doc_.lines.isEmpty()) grdLines->selectRow(doc_.lines.size() - 1);
    return r.Ok();
}

void TfrmVOrder::ImportFile(const QString& fileName, TSeparator separator) {
    // Closed documents take no import; the open failure names the file as well as the reason.
    if (!IsOpenDocument()) return;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        prompts_.ShowError(QStringLiteral("%1: %2").arg(fileName, f.errorString()));
        return;
    }
    // CheckImport parses the whole file and splits it into usable lines and problems.
    const TVoucherImportCheck check = Docs().CheckImport(kind_, id_, f.readAll(), separator);
    if (!check.Clean()) {
        QStringList text;
        // Lists at most 20 problems, so 23 problems show 20 plus "... and 3 more".
        for (int i = 0; i < check.problems.size() && i < 20; ++i) text << check.problems[i].Text();
        if (check.problems.size() > 20)
            text << QStringLiteral("... and %1 more").arg(check.problems.size() - 20);
        // With no usable line the import stops after the problem list; otherwise the user chooses
        // whether to import the lines that passed.
        if (check.lines.isEmpty()) {
            prompts_.ShowError(text.join(u'\n') + QStringLiteral("\n\nNothing was imported."));
            return;
        }
        // Declining leaves the document untouched.
        if (!prompts_.AskYesNo(
                text.join(u'\n') +
                QStringLiteral("\n\nImport the other %1 lines?").arg(check.lines.size())))
            return;
    }
    // A clean check imports directly; on success the message gives the number of lines, and Apply
    // reloads to show them.
    const TVoucherResult r = Docs().AddImported(id_, check.lines);
    if (r.Ok())
        prompts_.ShowMessage(QStringLiteral("%1 %2 %3")
                                 .arg(LookupMessage(697, QStringLiteral("Successfully imported")))
                                 .arg(check.lines.size())
                                 .arg(LookupMessage(698, QStringLiteral("records"))));
    Apply(r);
}
