/*
 * Lists the predefined discounts in a read-only grid, with discs_ holding the rows in grid order
 * so Current maps the grid's current row back to its TOrderDisc. Add and Edit pass a disc through
 * editRow_, which opens TfrmOrderDiscEdit unless SetEditFunction replaced it, then insert or
 * update it; Delete goes through DeleteOrderDisc. Each successful change reloads the grid from the
 * database and keeps the selection on the same discount where possible.
 */
#include "orders/ui/order_discs_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "orders/ui/order_disc_edit_dialog.h"

TfrmOrderDiscs::TfrmOrderDiscs(TFbConnection& connection, IPrompts& prompts,
                               const TCurrencySettings& currency, QWidget* parent)
    : QDialog(parent), co_(connection), prompts_(prompts), currency_(currency) {
    setObjectName(QStringLiteral("frmOrderDiscs"));
    setWindowTitle(QStringLiteral("Discounts"));
    resize(640, 480);
    // Default editor: a modal TfrmOrderDiscEdit on this window; cancelling yields nullopt.
    editRow_ = [this](const TOrderDisc& d) -> std::optional<TOrderDisc> {
        TfrmOrderDiscEdit dlg(d, this);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return dlg.Result();
    };

    auto* layout = new QVBoxLayout(this);
    grdDiscounts = new QTableWidget(0, 3, this);
    grdDiscounts->setObjectName(QStringLiteral("grdDiscounts"));
    grdDiscounts->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Discount"), QStringLiteral("Note")});
    grdDiscounts->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDiscounts->setSelectionMode(QAbstractItemView::SingleSelection);
    grdDiscounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDiscounts->horizontalHeader()->setStretchLastSection(true);
    grdDiscounts->verticalHeader()->setDefaultSectionSize(44);
    grdDiscounts->verticalHeader()->hide();
    grdDiscounts->setColumnWidth(0, 220);
    grdDiscounts->setColumnWidth(1, 130);
    layout->addWidget(grdDiscounts);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setMinimumSize(110, 48);
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button(QStringLiteral("Add"), "btnAdd");
    btnEdit = button(QStringLiteral("Edit"), "btnEdit");
    btnDelete = button(QStringLiteral("Delete"), "btnDelete");
    buttons->addStretch();
    btnClose = button(QStringLiteral("Close"), "btnClose");
    layout->addLayout(buttons);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmOrderDiscs::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmOrderDiscs::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmOrderDiscs::btnDeleteClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // A double click edits the row like the Edit button; the row and column arguments are dropped.
    connect(grdDiscounts, &QTableWidget::cellDoubleClicked, this, &TfrmOrderDiscs::btnEditClick);
    Reload();
}

void TfrmOrderDiscs::Reload() {
    // Read before discs_ is replaced so the selection can follow the same OrderDiscId: if disc 7
    // sat on row 2 and now loads on row 1, row 1 is selected. Without a match the first row is
    // selected, and an empty list selects nothing.
    const std::optional<TOrderDisc> keep = Current();
    discs_ = LoadOrderDiscs(co_);
    grdDiscounts->setRowCount(static_cast<int>(discs_.size()));
    int select = discs_.isEmpty() ? -1 : 0;
    for (int row = 0; row < discs_.size(); ++row) {
        const TOrderDisc& d = discs_[row];
        grdDiscounts->setItem(row, 0, new QTableWidgetItem(d.Name));
        auto* value = new QTableWidgetItem(OrderDiscLabel(d, currency_));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdDiscounts->setItem(row, 1, value);
        grdDiscounts->setItem(row, 2, new QTableWidgetItem(d.Note));
        if (keep && keep->OrderDiscId == d.OrderDiscId) select = row;
    }
    if (select >= 0) grdDiscounts->selectRow(select);
    // With no rows there is nothing to edit or delete.
    btnEdit->setEnabled(!discs_.isEmpty());
    btnDelete->setEnabled(!discs_.isEmpty());
}

std::optional<TOrderDisc> TfrmOrderDiscs::Current() const {
    // Guards calls made before the grid exists.
    const int row = grdDiscounts ? grdDiscounts->currentRow() : -1;
    if (row < 0 || row >= discs_.size()) return std::nullopt;
    return discs_[row];
}

void TfrmOrderDiscs::btnAddClick() {
    const auto added = editRow_(TOrderDisc());
    if (!added) return;
    const int key = InsertOrderDisc(co_, *added);
    // Emptying discs_ makes Current return nullopt during Reload, so the loop below can select the
    // new row by its key; if it is not found, the first row stays selected.
    discs_.clear();
    Reload();
    for (int row = 0; row < discs_.size(); ++row)
        if (discs_[row].OrderDiscId == key) grdDiscounts->selectRow(row);
}

void TfrmOrderDiscs::btnEditClick() {
    const auto current = Current();
    if (!current) return;
    // The editor starts from the current disc, so the edited copy keeps its OrderDiscId for the
    // update.
    const auto edited = editRow_(*current);
    if (!edited) return;
    UpdateOrderDisc(co_, *edited);
    Reload();
}

void TfrmOrderDiscs::btnDeleteClick() {
    const auto current = Current();
    if (!current) return;
    // The grid is reloaded only when DeleteOrderDisc reports true; otherwise it is left unchanged.
    if (DeleteOrderDisc(co_, prompts_, *current)) Reload();
}
