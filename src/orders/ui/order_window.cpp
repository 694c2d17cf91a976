#include "orders/ui/order_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/money.h"
#include "orders/ui/choose_discount_dialog.h"
#include "orders/ui/discount_dialog.h"

namespace {

constexpr int kTouchHeight = 56;
constexpr int kTileColumns = 3;

QScrollArea* Scrolled(QWidget* inner) {
    auto* area = new QScrollArea;
    area->setWidget(inner);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

QString QtyText(double qty) {
    return QString::number(qty, 'g', 10);
}

// Tiles are replaced while one of them may be emitting the click that led here: hide them now,
// delete them once the event is done.
void DropWidgets(QList<QWidget*>& widgets) {
    for (QWidget* w : widgets) {
        w->hide();
        w->deleteLater();
    }
    widgets.clear();
}

}  // namespace

void InstallDiscountDialogs(TOrderEntry& entry, TFbConnection& connection,
                            const TCurrencySettings& currency, bool allowCurrency) {
    entry.Hooks().askDiscount =
        [&connection, &currency,
         allowCurrency](const TOrderDiscount& current) -> std::optional<TOrderDiscount> {
        TOrderDiscount d = current;
        if (!AskForDiscount(connection, currency, d, allowCurrency)) return std::nullopt;
        return d;
    };
    entry.Hooks().chooseDiscount =
        [&connection, &currency](const TOrderDiscount& current) -> std::optional<TOrderDiscount> {
        TOrderDiscount d = current;
        if (!ChooseDiscount(connection, currency, d)) return std::nullopt;
        return d;
    };
}

TfrmOrder::TfrmOrder(TOrderEntry& entry, const TCurrencySettings& currency, const IClock& clock,
                     QWidget* parent)
    : QWidget(parent), entry_(entry), currency_(currency), clock_(clock) {
    setObjectName(QStringLiteral("frmOrder"));
    auto* root = new QHBoxLayout(this);

    // Catalogue: category tiles above item tiles.
    auto* catalogue = new QVBoxLayout;
    auto* catsInner = new QWidget;
    pnlCats_ = new QGridLayout(catsInner);
    pnlCats_->setAlignment(Qt::AlignTop);
    btnBackToTop = new QPushButton(QStringLiteral("Back to Top"));
    btnBackToTop->setMinimumHeight(kTouchHeight);
    connect(btnBackToTop, &QPushButton::clicked, this, [this] { entry_.BackToTop(); });
    catalogue->addWidget(btnBackToTop);
    catalogue->addWidget(Scrolled(catsInner), 1);
    auto* itemsInner = new QWidget;
    pnlItems_ = new QGridLayout(itemsInner);
    pnlItems_->setAlignment(Qt::AlignTop);
    catalogue->addWidget(Scrolled(itemsInner), 2);
    root->addLayout(catalogue, 3);

    // The order: title, lines, code field, totals, commands.
    auto* order = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    lblOrder = new QLabel;
    QFont big = lblOrder->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    lblOrder->setFont(big);
    lblTime = new QLabel;
    lblElapsed = new QLabel;
    head->addWidget(lblOrder, 1);
    head->addWidget(lblTime);
    head->addWidget(lblElapsed);
    tmrService = new QTimer(this);
    tmrService->setInterval(1000);
    connect(tmrService, &QTimer::timeout, this, &TfrmOrder::tmrServiceTimer);
    order->addLayout(head);

    grdLines = new QTableWidget(0, 4);
    grdLines->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Qty"),
                                         QStringLiteral("Price"), QStringLiteral("Amount")});
    grdLines->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdLines->verticalHeader()->setVisible(false);
    grdLines->verticalHeader()->setDefaultSectionSize(40);
    grdLines->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLines->setSelectionMode(QAbstractItemView::SingleSelection);
    grdLines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLines->installEventFilter(this);
    order->addWidget(grdLines, 1);

    edtCode = new QLineEdit;
    edtCode->setPlaceholderText(QStringLiteral("Enter item code or count*item code"));
    edtCode->setMinimumHeight(kTouchHeight);
    edtCode->installEventFilter(this);
    connect(edtCode, &QLineEdit::textEdited, this, &TfrmOrder::edtCodeTextEdited);
    connect(edtCode, &QLineEdit::returnPressed, this, &TfrmOrder::edtCodeReturnPressed);
    order->addWidget(edtCode);

    auto* totalsBox = new QHBoxLayout;
    pnlTotals_ = new QGridLayout;
    totalsBox->addLayout(pnlTotals_, 1);
    lblTotal = new QLabel;
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    QFont huge = lblTotal->font();
    huge.setPointSizeF(huge.pointSizeF() * 3);
    huge.setBold(true);
    lblTotal->setFont(huge);
    lblTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalsBox->addWidget(lblTotal, 1);
    order->addLayout(totalsBox);
    lblDiscount_ = new QLabel;
    order->addWidget(lblDiscount_);

    pnlCommands_ = new QGridLayout;
    AddCommand(QStringLiteral("Remove Item"), TEntryCommand::RemoveItem,
               [this] { entry_.RemoveItem(SelectedRow()); });
    AddCommand(QStringLiteral("Remove Modifier"), TEntryCommand::RemoveModifier,
               [this] { entry_.RemoveModifier(SelectedRow()); });
    AddCommand(QStringLiteral("Change Qty"), TEntryCommand::ChangeQty,
               [this] { entry_.ChangeQty(SelectedRow()); });
    AddCommand(QStringLiteral("Change Price"), TEntryCommand::ChangePrice,
               [this] { entry_.ChangePrice(SelectedRow()); });
    AddCommand(QStringLiteral("Refund Item"), TEntryCommand::RefundItem,
               [this] { entry_.RefundItem(SelectedRow()); });
    AddCommand(QStringLiteral("Choose Commission"), TEntryCommand::ChooseCommission,
               [this] { entry_.ChooseCommission(SelectedRow()); });
    AddCommand(QStringLiteral("Choose Client"), TEntryCommand::Client,
               [this] { entry_.ChooseClient(); });
    AddCommand(QStringLiteral("Order Type"), TEntryCommand::OrderType,
               [this] { entry_.ChooseOrderType(); });
    AddCommand(QStringLiteral("Client Type"), TEntryCommand::ClientType,
               [this] { entry_.ChooseClientType(); });
    AddCommand(QStringLiteral("Tax Free"), TEntryCommand::TaxFree, [this] { entry_.TaxFree(); });
    AddCommand(QStringLiteral("Discount"), TEntryCommand::Discount,
               [this] { entry_.ChooseDiscount(); });
    AddCommand(QStringLiteral("Delete Order"), TEntryCommand::DeleteOrder,
               [this] { entry_.DeleteOrder(); });
    AddCommand(QStringLiteral("Create Order"), TEntryCommand::CreateOrder,
               [this] { entry_.CreateOrder(); });
    AddCommand(QStringLiteral("Open Order"), TEntryCommand::OpenOrder,
               [this] { entry_.OpenOrder(); });
    AddCommand(QStringLiteral("Print Bill"), TEntryCommand::PrintBill,
               [this] { entry_.PrintBill(); });
    AddCommand(entry_.PrintInvoiceCaption(), TEntryCommand::PrintInvoice,
               [this] { entry_.PrintInvoice(); });
    AddCommand(QStringLiteral("More Actions ..."), TEntryCommand::MoreActions,
               [this] { entry_.MoreActions(); });
    AddCommand(QStringLiteral("Close Order"), TEntryCommand::CloseOrder,
               [this] { entry_.CloseOrder(); });
    order->addLayout(pnlCommands_);
    root->addLayout(order, 4);

    entry_.SetOnChanged([this] { RefreshView(); });
    RefreshView();
}

QPushButton* TfrmOrder::AddCommand(const QString& caption, TEntryCommand command,
                                   std::function<void()> run) {
    auto* b = new QPushButton(caption, this);
    b->hide();
    b->setMinimumHeight(kTouchHeight);
    connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    commands_.append({b, command});
    return b;
}

int TfrmOrder::SelectedRow() const {
    const int row = grdLines->currentRow();
    return row >= 0 ? row : 0;
}

void TfrmOrder::RefreshView() {
    lblOrder->setText(entry_.KindCaption() + u' ' + entry_.Title());
    lblTime->setText(entry_.StartTime().toString(QStringLiteral("hh:mm")));
    lblTime->setToolTip(entry_.StartTime().toString(QStringLiteral("dddd, MMMM d, yyyy")));
    btnBackToTop->setVisible(entry_.CommandShown(TEntryCommand::BackToTop));
    // The elapsed time runs only while an open order is shown.
    if (entry_.OrderId() != 0 && entry_.IsOpen()) {
        tmrService->start();
        tmrServiceTimer();
    } else {
        tmrService->stop();
        lblElapsed->clear();
    }
    edtCode->setEnabled(entry_.IsOpen());
    // The commands shown are packed four to a row, in their order.
    for (const auto& entry : commands_) pnlCommands_->removeWidget(entry.first);
    int n = 0;
    for (const auto& [button, command] : commands_) {
        const bool shown = entry_.CommandShown(command);
        if (shown) {
            pnlCommands_->addWidget(button, n / 4, n % 4);
            ++n;
        }
        button->setVisible(shown);
    }
    lblDiscount_->setVisible(entry_.DiscountFieldShown());
    lblDiscount_->setText(entry_.DiscountText());
    FillCategories();
    FillItems();
    FillLines();
    FillTotals();
}

void TfrmOrder::FillCategories() {
    QList<int> keys;
    for (const TCategoryRow& c : entry_.Categories()) keys << c.itemCatId;
    if (keys != catKeys_) {
        DropWidgets(catButtons_);
        catKeys_ = keys;
        int n = 0;
        for (const TCategoryRow& c : entry_.Categories()) {
            auto* b = new QPushButton(c.hasChildren ? c.name + QStringLiteral(" ...") : c.name);
            b->setMinimumHeight(kTouchHeight);
            b->setCheckable(true);
            const int id = c.itemCatId;
            connect(b, &QPushButton::clicked, this, [this, id] { entry_.ChooseCategory(id); });
            pnlCats_->addWidget(b, n / kTileColumns, n % kTileColumns);
            b->show();
            catButtons_.append(b);
            ++n;
        }
    }
    for (int i = 0; i < catButtons_.size(); ++i)
        static_cast<QPushButton*>(catButtons_[i])
            ->setChecked(catKeys_[i] == entry_.SelectedCategory());
}

void TfrmOrder::FillItems() {
    QList<int> keys;
    for (const TCatalogueItem& i : entry_.Items()) keys << i.itemId;
    if (keys != itemKeys_) {
        DropWidgets(itemButtons_);
        itemKeys_ = keys;
        int n = 0;
        for (const TCatalogueItem& i : entry_.Items()) {
            auto* b = new QPushButton(i.name + u'\n' + FormatMoney(i.nowPrice, currency_));
            b->setMinimumHeight(kTouchHeight + 16);
            b->setToolTip(i.note);
            const int id = i.itemId;
            connect(b, &QPushButton::clicked, this, [this, id] { entry_.ItemChosen(id); });
            pnlItems_->addWidget(b, n / kTileColumns, n % kTileColumns);
            b->show();
            itemButtons_.append(b);
            ++n;
        }
    }
    for (QWidget* b : itemButtons_) b->setEnabled(entry_.IsOpen());
}

void TfrmOrder::FillLines() {
    const int current = grdLines->currentRow();
    const auto& lines = entry_.Lines();
    grdLines->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        const TOrderLineRow& l = lines[r];
        const QStringList cells{l.name, QtyText(l.qty), FormatMoney(l.price, currency_),
                                FormatMoney(l.amount, currency_)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grdLines->setItem(r, c, item);
        }
    }
    if (!lines.isEmpty())
        grdLines->setCurrentCell(std::clamp(current, 0, int(lines.size()) - 1), 0);
}

void TfrmOrder::FillTotals() {
    DropWidgets(totalLabels_);
    int r = 0;
    for (const TTotalPanelRow& row : entry_.TotalRows()) {
        auto* label = new QLabel(row.Label);
        auto* amount = new QLabel(FormatMoney(row.Amount, currency_));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pnlTotals_->addWidget(label, r, 0);
        pnlTotals_->addWidget(amount, r, 1);
        label->show();
        amount->show();
        totalLabels_ << label << amount;
        ++r;
    }
    lblTotal->setText(FormatMoney(entry_.Totals().Total, currency_));
}

void TfrmOrder::tmrServiceTimer() {
    const qint64 secs = std::max<qint64>(0, entry_.StartTime().secsTo(clock_.Now()));
    lblElapsed->setText(QStringLiteral("%1:%2:%3")
                            .arg(secs / 3600, 2, 10, QChar(u'0'))
                            .arg(secs / 60 % 60, 2, 10, QChar(u'0'))
                            .arg(secs % 60, 2, 10, QChar(u'0')));
}

void TfrmOrder::edtCodeTextEdited(const QString& text) {
    if (entry_.CodeTextChanged(text)) edtCode->clear();
}

void TfrmOrder::edtCodeReturnPressed() {
    if (entry_.CodeEnter(edtCode->text())) edtCode->clear();
}

bool TfrmOrder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == edtCode && key->key() == Qt::Key_Backspace) {
            edtCode->clear();
            return true;
        }
        if (watched == grdLines) {
            const QString t = key->text();
            if (t.size() == 1 && (t[0] == u'-' || (t[0] >= u'1' && t[0] <= u'9'))) {
                entry_.OrderListKey(SelectedRow(), t[0]);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
