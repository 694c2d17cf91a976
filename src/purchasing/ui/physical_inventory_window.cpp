/*
 * Builds the physical inventory screen: a category combo and Refresh, Print and Update buttons
 * over a six-column grid of count rows fetched from the TPhysicalInventory that hooks_.inventory()
 * returns. Scope() turns the combo selection and the hooks' stock location into the filter for
 * every fetch, print and update. ShowRows refills rows_ and the grid, and CellEdited writes an
 * edited physical quantity back through SetCount and then redraws. The showing_ flag is raised
 * while the code itself fills the combo or the grid, so the signals those fills raise are ignored.
 * The constructor fills nothing, so Reload must run before the screen shows data.
 */
#include "purchasing/ui/physical_inventory_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/money.h"
#include "core/prompts.h"

namespace {

// Numbers are right-aligned, and a cell is made read-only by clearing ItemIsEditable unless
// editable is passed as true; in this grid only the physical quantity cells pass it.
QTableWidgetItem* Cell(const QString& text, bool number, bool editable = false) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

TfrmPhysicalInventory::TfrmPhysicalInventory(Hooks hooks, IPrompts& prompts, QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), prompts_(prompts) {
    setObjectName(QStringLiteral("frmPhysicalInventory"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Inventory category:"), this));
    cbxCategory = new QComboBox(this);
    cbxCategory->setMinimumWidth(240);
    top->addWidget(cbxCategory);
    top->addStretch();
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnPrint = new QPushButton(QStringLiteral("Print"), this);
    btnUpdate = new QPushButton(QStringLiteral("Update"), this);
    for (QPushButton* b : {btnRefresh, btnPrint, btnUpdate}) {
        b->setMinimumHeight(48);
        b->setMinimumWidth(120);
        top->addWidget(b);
    }
    layout->addLayout(top);
    grdItems = new QTableWidget(0, 6, this);
    grdItems->setHorizontalHeaderLabels(
        {QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Physical Qty"),
         QStringLiteral("On Hand Qty"), QStringLiteral("Difference"), QStringLiteral("Unit")});
    grdItems->horizontalHeader()->setSectionResizeMode(colName, QHeaderView::Stretch);
    grdItems->verticalHeader()->setVisible(false);
    grdItems->setSortingEnabled(false);
    layout->addWidget(grdItems, 1);

    // Reload clears and refills the combo, which fires this signal for each change; showing_
    // suppresses those so the rows are read once, after the combo is final.
    connect(cbxCategory, &QComboBox::currentIndexChanged, this, [this] {
        if (!showing_) ShowRows();
    });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { ShowRows(); });
    connect(grdItems, &QTableWidget::cellChanged, this, &TfrmPhysicalInventory::CellEdited);
    connect(btnUpdate, &QPushButton::clicked, this, [this] {
        // Applies the counts in the current scope for the current worker; applied 0 gets its own
        // message, otherwise applied 5 and adjusted 2 shows "5 counts applied, 2 adjusted.", and
        // the grid is redrawn either way.
        const TCountUpdateResult r = hooks_.inventory().Update(Scope(), hooks_.workerId());
        prompts_.ShowMessage(
            r.applied == 0
                ? QStringLiteral("There are no counts to apply.")
                : QStringLiteral("%1 counts applied, %2 adjusted.").arg(r.applied).arg(r.adjusted));
        ShowRows();
    });
    connect(btnPrint, &QPushButton::clicked, this, [this] {
        // AskChoice gives a zero-based index, or nothing on cancel; the +1 below turns the first
        // option, index 0, into layout value 1.
        const auto choice = prompts_.AskChoice(QStringLiteral("Print Options"),
                                               QStringLiteral("Select which report to print"),
                                               CountSheetLayoutNames(), 0);
        if (!choice) return;
        // Index 0 is the "All categories" entry, so the sheet title gets an empty category then.
        const QString category =
            cbxCategory->currentIndex() > 0 ? cbxCategory->currentText() : QString();
        TPhysicalInventory& inv = hooks_.inventory();
        const TCountSheet sheet =
            BuildCountSheet(inv.Rows(Scope()), static_cast<TCountSheetLayout>(*choice + 1),
                            CountSheetTitle(category), inv.InvQtyFormat());
        hooks_.print(CountSheetHtml(sheet), sheet.title);
    });
}

// The stock location always comes from the hooks; the category filter stays unset for the "All
// categories" entry (data 0) or an empty combo.
TCountScope TfrmPhysicalInventory::Scope() const {
    TCountScope scope;
    scope.stockLocId = hooks_.stockLocId();
    const QVariant cat = cbxCategory->currentData();
    // Only a positive category id narrows the scope.
    if (cat.isValid() && cat.toInt() > 0) scope.invCatId = cat.toInt();
    return scope;
}

// Rebuilds the category list while keeping the selection by id rather than by position, then reads
// the rows once.
void TfrmPhysicalInventory::Reload() {
    showing_ = true;
    const QVariant current = cbxCategory->currentData();
    cbxCategory->clear();
    cbxCategory->addItem(QStringLiteral("All categories"), 0);
    for (const TInvCategory& c : hooks_.inventory().Categories())
        cbxCategory->addItem(c.name, c.id);
    // If the remembered category is gone, findData gives -1 and the next line falls back to index
    // 0; with nothing remembered, index 0 is chosen directly.
    const int at = current.isValid() ? cbxCategory->findData(current) : 0;
    cbxCategory->setCurrentIndex(at < 0 ? 0 : at);
    showing_ = false;
    ShowRows();
}

// Every cell is replaced on each call, so the grid always mirrors rows_; showing_ keeps the
// cellChanged signals from setItem away from CellEdited.
void TfrmPhysicalInventory::ShowRows() {
    showing_ = true;
    TPhysicalInventory& inv = hooks_.inventory();
    const QString format = inv.InvQtyFormat();
    rows_ = inv.Rows(Scope());
    // Grows or trims the grid to the fetched row count, so rows left over from a wider scope
    // disappear.
    grdItems->setRowCount(rows_.size());
    QFont bold = grdItems->font();
    bold.setBold(true);
    for (int i = 0; i < rows_.size(); ++i) {
        const TCountRow& r = rows_[i];
        grdItems->setItem(i, colCode, Cell(r.code, false));
        grdItems->setItem(i, colName, Cell(r.name, false));
        // An uncounted row shows a blank cell rather than 0, so blank means "not counted"; the
        // count cell is bold on a light yellow background to mark it as the one to type into.
        auto* count = Cell(r.counted ? FormatQty(*r.counted, format) : QString(), true, true);
        count->setBackground(QColor(255, 250, 205));
        count->setForeground(QColor(Qt::black));
        count->setFont(bold);
        grdItems->setItem(i, colPhysQty, count);
        grdItems->setItem(i, colOnHand, Cell(FormatQty(r.onHand, format), true));
        // Difference is empty when there is no count; it is rounded to the decimals of the
        // quantity format before being formatted.
        const auto d = r.Difference();
        grdItems->setItem(
            i, colDifference,
            Cell(d ? FormatQty(R(*d, FormatDecimals(format)), format) : QString(), true));
        grdItems->setItem(i, colUnit, Cell(r.unit, false));
    }
    showing_ = false;
}

// Acts only on user edits of the physical quantity column for a row that rows_ still holds.
void TfrmPhysicalInventory::CellEdited(int row, int column) {
    if (showing_ || column != colPhysQty || row < 0 || row >= rows_.size()) return;
    // Blank text leaves qty empty, which asks SetCount to clear the count rather than store 0.
    const QString text = grdItems->item(row, column)->text().trimmed();
    std::optional<double> qty;
    if (!text.isEmpty()) {
        qty = ParseFileNumber(text);
        if (!qty) {
            prompts_.ShowError(QStringLiteral("\"%1\" is not a quantity.").arg(text));
            // Redrawing restores the stored value in place of the rejected text; it is queued so
            // the grid is rebuilt after the current cellChanged handling returns.
            QMetaObject::invokeMethod(
                this, [this] { ShowRows(); }, Qt::QueuedConnection);
            return;
        }
    }
    // When SetCount refuses, the message states the rule; the redraw follows either way, showing
    // the stored value on refusal or the new difference on success.
    if (!hooks_.inventory().SetCount(hooks_.stockLocId(), rows_[row].itemId, qty,
                                     hooks_.workerId()))
        prompts_.ShowError(QStringLiteral("A count is a quantity of 0 or more."));
    QMetaObject::invokeMethod(
        this, [this] { ShowRows(); }, Qt::QueuedConnection);
}
