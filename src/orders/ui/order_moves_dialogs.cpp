/*
 * Dialogs for moving order lines: a destination prompt for transferring an order to another table,
 * a split dialog with two grids over a TOrderSplit, and a small "More Actions" chooser. Each is
 * made application-modal by MakeTopModal and run with exec; the free functions wrap building,
 * running and reading the result. In the split dialog both grids are rebuilt from the split's
 * lines after every move, and each name cell carries its menu item id in Qt::UserRole, which
 * MoveSelected hands to TOrderSplit::Move.
 */
#include "orders/ui/order_moves_dialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/money.h"

namespace {
// Dialogs are windows of their own, modal for the whole program (as children of the main
// window they can stay unpainted without a window manager).
void MakeTopModal(QDialog& d) {
    d.setWindowModality(Qt::ApplicationModal);
}

QPushButton* BigButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setMinimumSize(72, 56);
    return b;
}

// Two read-only columns, the name stretching and the quantity sized to its text; single-row
// selection lets currentRow identify the one line to move.
QTableWidget* LinesGrid(const QString& name, QWidget* parent) {
    auto* g = new QTableWidget(0, 2, parent);
    g->setObjectName(name);
    g->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Qty")});
    g->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    g->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    g->verticalHeader()->setVisible(false);
    g->verticalHeader()->setDefaultSectionSize(40);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setMinimumWidth(300);
    return g;
}
}  // namespace

TfrmTransferOrder::TfrmTransferOrder(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmTransferOrder"));
    setWindowTitle(QStringLiteral("Transfer Order to another table"));
    MakeTopModal(*this);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        QStringLiteral("Please set destination table where to transfer order of current table."),
        this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Destination table:"), this));
    edtTable = new QLineEdit(this);
    edtTable->setObjectName(QStringLiteral("edtTable"));
    edtTable->setMaxLength(50);
    edtTable->setMinimumHeight(44);
    row->addWidget(edtTable, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnTransfer = BigButton(QStringLiteral("Transfer"), this);
    btnTransfer->setObjectName(QStringLiteral("btnTransfer"));
    btnTransfer->setDefault(true);
    btnCancel = BigButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnTransfer);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnTransfer, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Width 460, height taken from the layout's size hint.
    resize(460, sizeHint().height());
}

// The text is returned as typed, even when empty; nullopt only when the dialog is cancelled or
// closed.
std::optional<QString> AskTransferDestination() {
    TfrmTransferOrder dlg;
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.edtTable->text();
}

// split_ is a reference, so the TOrderSplit must outlive the dialog, as RunSplitOrderDialog
// ensures.
TfrmSplitOrder::TfrmSplitOrder(TOrderSplit& split, const QString& invQtyFormat, QWidget* parent)
    : QDialog(parent), split_(split), invQtyFormat_(invQtyFormat) {
    setObjectName(QStringLiteral("frmSplitOrder"));
    setWindowTitle(QStringLiteral("Split Order"));
    MakeTopModal(*this);
    auto* layout = new QGridLayout(this);
    grdSource = LinesGrid(QStringLiteral("grdSource"), this);
    grdTarget = LinesGrid(QStringLiteral("grdTarget"), this);
    auto* middle = new QVBoxLayout;
    btnOneRight = BigButton(QStringLiteral(">"), this);
    btnAllRight = BigButton(QStringLiteral(">>"), this);
    btnOneLeft = BigButton(QStringLiteral("<"), this);
    btnAllLeft = BigButton(QStringLiteral("<<"), this);
    middle->addStretch();
    for (QPushButton* b : {btnOneRight, btnAllRight, btnOneLeft, btnAllLeft}) middle->addWidget(b);
    middle->addStretch();
    layout->addWidget(grdSource, 0, 0);
    layout->addLayout(middle, 0, 1);
    layout->addWidget(grdTarget, 0, 2);
    btnClose = BigButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    layout->addLayout(bottom, 1, 0, 1, 3);
    // The single-arrow buttons pass whole as false, the double-arrow ones as true; each side moves
    // out of the order its own grid shows.
    connect(btnOneRight, &QPushButton::clicked, this,
            [this] { MoveSelected(grdSource, split_.SourceId(), false); });
    connect(btnAllRight, &QPushButton::clicked, this,
            [this] { MoveSelected(grdSource, split_.SourceId(), true); });
    connect(btnOneLeft, &QPushButton::clicked, this,
            [this] { MoveSelected(grdTarget, split_.TargetId(), false); });
    connect(btnAllLeft, &QPushButton::clicked, this,
            [this] { MoveSelected(grdTarget, split_.TargetId(), true); });
    // Close accepts, but the result is not read: RunSplitOrderDialog finishes the split however
    // the dialog ends.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    Reload();
    resize(820, 520);
}

void TfrmSplitOrder::Reload() {
    const auto fill = [this](QTableWidget* g, const QList<TSplitLine>& lines) {
        // The current row is kept by index and clamped to the new length: with row 4 current and 3
        // lines left, row 2 is selected; with no current row (-1), row 0. An empty grid selects
        // nothing.
        const int keep = g->currentRow();
        g->setRowCount(static_cast<int>(lines.size()));
        for (int r = 0; r < lines.size(); ++r) {
            auto* name = new QTableWidgetItem(lines[r].name);
            name->setData(Qt::UserRole, lines[r].menuItemId);
            g->setItem(r, 0, name);
            auto* qty = new QTableWidgetItem(FormatQty(lines[r].qty, invQtyFormat_));
            qty->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->setItem(r, 1, qty);
        }
        if (g->rowCount() > 0) g->selectRow(qBound(0, keep, g->rowCount() - 1));
    };
    fill(grdSource, split_.Lines(split_.SourceId()));
    fill(grdTarget, split_.Lines(split_.TargetId()));
}

void TfrmSplitOrder::MoveSelected(QTableWidget* from, int fromOrderId, bool whole) {
    const int row = from->currentRow();
    // Nothing happens without a current row or its name cell.
    if (row < 0 || !from->item(row, 0)) return;
    split_.Move(fromOrderId, from->item(row, 0)->data(Qt::UserRole).toInt(), whole);
    Reload();
}

void RunSplitOrderDialog(TFbConnection& co, TOrderStore& store, IOrderTotalsUpdater* totals,
                         int orderId, int kind, int tableId, const QString& invQtyFormat) {
    TOrderSplit split(co, store, totals, orderId, kind, tableId);
    TfrmSplitOrder dlg(split, invQtyFormat);
    dlg.exec();
    // Finish runs whether the dialog was accepted or closed another way.
    split.Finish();
}

std::optional<QString> AskMoreActions(bool canSplit) {
    QDialog dlg;
    dlg.setObjectName(QStringLiteral("frmMoreActions"));
    dlg.setWindowTitle(QStringLiteral("More Actions"));
    MakeTopModal(dlg);
    auto* layout = new QVBoxLayout(&dlg);
    // The lambda captures chosen and dlg by reference, which stays valid because both live until
    // this function returns.
    std::optional<QString> chosen;
    auto* split = BigButton(QStringLiteral("Split Order"), &dlg);
    split->setObjectName(QStringLiteral("btnSplitOrder"));
    // When splitting is not allowed the button is disabled, so the only answer left is nullopt.
    split->setEnabled(canSplit);
    QObject::connect(split, &QPushButton::clicked, &dlg, [&dlg, &chosen] {
        chosen = QStringLiteral("Split Order");
        dlg.accept();
    });
    layout->addWidget(split);
    auto* close = BigButton(QStringLiteral("Close"), &dlg);
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
    layout->addWidget(close);
    dlg.resize(300, dlg.sizeHint().height());
    dlg.exec();
    // nullopt when Close or the window's close ends the dialog.
    return chosen;
}
