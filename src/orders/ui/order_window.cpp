#include "orders/ui/order_window.h"

#include "widgets/append_table.h"
#include "widgets/guarded_command.h"
#include "widgets/placeholder_edit.h"
#include "widgets/screen_font.h"
#include "widgets/text_cell_delegate.h"
#include "widgets/touch.h"

#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/money.h"
#include "orders/ui/choose_discount_dialog.h"
#include "orders/ui/discount_dialog.h"

namespace {

constexpr int kTouchHeight = touch::kButton;      // of command buttons and category tiles
constexpr int kMinTouchHeight = touch::kMinimum;  // on a low window
constexpr int kItemTilePoints = 11;  // item tiles show up to two lines of name and the price
constexpr int kButtonFrame = 10;     // the padding and border of a button around its text box
constexpr int kFieldFrame = 6;       // and of the code field
constexpr int kCloseOrderHeight = touch::kLarge;
constexpr int kMaxCategoryRows = 3;
constexpr int kSpacing = touch::kSpacing;
constexpr int kCellPadding = 24;  // room a table cell or header keeps around its text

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

TfrmOrder::TfrmOrder(TOrderEntry& entry, const TCurrencySettings& currency, const TPrefs& prefs,
                     const IClock& clock, QWidget* parent)
    : QWidget(parent), entry_(entry), currency_(currency), prefs_(prefs), clock_(clock) {
    setObjectName(QStringLiteral("frmOrder"));
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top, 1);

    // The order: title, lines, code field, totals with the grand total, Close Order.
    auto* order = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    lblOrder = new QLabel;
    lblOrder->setObjectName(QStringLiteral("lblOrder"));
    lblTime = new QLabel;
    lblElapsed = new QLabel;
    head->addWidget(lblOrder, 1);
    head->addWidget(lblTime);
    head->addSpacing(12);
    head->addWidget(lblElapsed);
    tmrService = new QTimer(this);
    tmrService->setInterval(1000);
    connect(tmrService, &QTimer::timeout, this, &TfrmOrder::tmrServiceTimer);
    order->addLayout(head);
    lblFlagged = new QLabel;
    lblFlagged->setObjectName(QStringLiteral("lblFlagged"));
    lblFlagged->setTextFormat(Qt::PlainText);
    lblFlagged->setWordWrap(true);
    lblFlagged->hide();
    order->addWidget(lblFlagged);

    // The order's tag and delivery address, edited in place.
    auto* fields = new QHBoxLayout;
    cbxTag = new QComboBox;
    cbxTag->setObjectName(QStringLiteral("cbxTag"));
    cbxTag->setToolTip(QStringLiteral("Tag"));
    cbxTag->setMinimumWidth(120);
    edtAddress = new QLineEdit;
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    edtAddress->setPlaceholderText(QStringLiteral("Address"));
    edtAddress->setMaxLength(250);
    fields->addWidget(cbxTag);
    fields->addWidget(edtAddress, 1);
    connect(cbxTag, &QComboBox::activated, this, [this] { Run([this] { HeaderFieldsEdited(); }); });
    connect(edtAddress, &QLineEdit::editingFinished, this, [this] {
        if (edtAddress->isModified()) Run([this] { HeaderFieldsEdited(); });
    });
    // Enter hands the keyboard back to the code field (and the scanner with it).
    connect(edtAddress, &QLineEdit::returnPressed, this, [this] { edtCode->setFocus(); });
    order->addLayout(fields);

    grdLines = new TAppendTable(0, 4);
    grdLines->setObjectName(QStringLiteral("grdLines"));
    grdLines->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Qty"),
                                         QStringLiteral("Price"), QStringLiteral("Amount")});
    // The header keeps a selection of its own. Sharing the grid's, it repainted itself whole at
    // every move of the cursor (a scan moves it), to highlight the selected row's columns.
    grdLines->horizontalHeader()->setSelectionModel(
        new QItemSelectionModel(grdLines->model(), grdLines->horizontalHeader()));
    grdLines->horizontalHeader()->setHighlightSections(false);
    grdLines->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdLines->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdLines->verticalHeader()->setVisible(false);
    grdLines->verticalHeader()->setDefaultSectionSize(40);
    grdLines->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLines->setSelectionMode(QAbstractItemView::SingleSelection);
    grdLines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdLines->setWordWrap(false);
    grdLines->setShowGrid(false);
    grdLines->setItemDelegate(new TTextCellDelegate(grdLines, true));
    grdLines->installEventFilter(this);
    order->addWidget(grdLines, 1);

    auto* code = new TPlaceholderEdit;
    code->SetPlaceholder(QStringLiteral("Enter item code or count*item code"));
    edtCode = code;
    edtCode->setObjectName(QStringLiteral("edtCode"));
    edtCode->installEventFilter(this);
    connect(edtCode, &QLineEdit::textEdited, this, &TfrmOrder::edtCodeTextEdited);
    connect(edtCode, &QLineEdit::returnPressed, this, &TfrmOrder::edtCodeReturnPressed);
    suggestions_ = new QStandardItemModel(this);
    cmpCode_ = new QCompleter(suggestions_, this);
    cmpCode_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    cmpCode_->setWidget(edtCode);
    cmpCode_->popup()->setObjectName(QStringLiteral("lstCodeSuggestions"));
    connect(cmpCode_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) {
                const int itemId = index.data(Qt::UserRole).toInt();
                edtCode->clear();
                Run([this, itemId] { entry_.SuggestionChosen(itemId); });
            });
    order->addWidget(edtCode);

    // Subtotal, taxes and discount small on the left, the grand total large on the right.
    auto* totalsBox = new QHBoxLayout;
    pnlTotals_ = new QGridLayout;
    pnlTotals_->setHorizontalSpacing(16);
    pnlTotals_->setVerticalSpacing(0);
    totalsBox->addLayout(pnlTotals_);
    lblDiscountCaption_ = new QLabel(QStringLiteral("Discount"));
    lblDiscount_ = new QLabel;
    lblDiscount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblTotal = new QLabel;
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lblTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalsBox->addWidget(lblTotal, 1);
    order->addLayout(totalsBox);
    // The line and order commands under the totals, in at most two rows: the tiles keep the
    // whole height of the catalogue.
    pnlCommandsBox_ = new QWidget;
    pnlCommandsBox_->setObjectName(QStringLiteral("pnlCommands"));
    pnlCommands_ = TileGrid(pnlCommandsBox_);
    pnlCommandsBox_->installEventFilter(this);
    order->addWidget(pnlCommandsBox_);
    top->addLayout(order, 5);

    // Catalogue: category tiles above item tiles.
    auto* catalogue = new QVBoxLayout;
    btnBackToTop = new QPushButton(QStringLiteral("Back to Top"));
    btnBackToTop->setMinimumHeight(kTouchHeight);
    connect(btnBackToTop, &QPushButton::clicked, this,
            [this] { Run([this] { entry_.BackToTop(); }); });
    catalogue->addWidget(btnBackToTop);
    pnlCatsBox_ = new QWidget;
    pnlCatsBox_->setObjectName(QStringLiteral("pnlCats"));
    pnlCats_ = TileGrid(pnlCatsBox_);
    scrCats_ = TileScrollArea(pnlCatsBox_);
    catalogue->addWidget(scrCats_);
    // A page of tiles at a time, with a pair of wide buttons to page on and back: a category
    // may hold many thousands of items.
    auto pager = [this](QPushButton*& prev, QPushButton*& next, QLabel** label, const QString& name,
                        std::function<void()> back, std::function<void()> on) {
        auto* box = new QWidget;
        box->setObjectName(name);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kSpacing);
        prev = new QPushButton(QStringLiteral("\u25C0 Previous"), box);
        next = new QPushButton(QStringLiteral("Next \u25B6"), box);
        for (QPushButton* b : {prev, next}) {
            b->setFocusPolicy(Qt::NoFocus);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        connect(prev, &QPushButton::clicked, this, [this, back] { Run(back); });
        connect(next, &QPushButton::clicked, this, [this, on] { Run(on); });
        row->addWidget(prev, 2);
        if (label) {
            *label = new QLabel(box);
            (*label)->setAlignment(Qt::AlignCenter);
            row->addWidget(*label, 1);
        }
        row->addWidget(next, 2);
        box->hide();
        return box;
    };
    pnlCatPager_ = pager(
        btnCatsPrev, btnCatsNext, nullptr, QStringLiteral("pnlCatPager"),
        [this] { entry_.PrevCategoryPage(); }, [this] { entry_.NextCategoryPage(); });
    btnCatsPrev->setObjectName(QStringLiteral("btnCatsPrev"));
    btnCatsNext->setObjectName(QStringLiteral("btnCatsNext"));
    catalogue->addWidget(pnlCatPager_);
    pnlItemsBox_ = new QWidget;
    pnlItemsBox_->setObjectName(QStringLiteral("pnlItems"));
    pnlItems_ = TileGrid(pnlItemsBox_);
    scrItems_ = TileScrollArea(pnlItemsBox_);
    scrItems_->viewport()->installEventFilter(this);
    catalogue->addWidget(scrItems_, 1);
    pnlItemPager_ = pager(
        btnItemsPrev, btnItemsNext, &lblItemsPage, QStringLiteral("pnlItemPager"),
        [this] { entry_.PrevItemPage(); }, [this] { entry_.NextItemPage(); });
    btnItemsPrev->setObjectName(QStringLiteral("btnItemsPrev"));
    btnItemsNext->setObjectName(QStringLiteral("btnItemsNext"));
    lblItemsPage->setObjectName(QStringLiteral("lblItemsPage"));
    catalogue->addWidget(pnlItemPager_);
    // Close Order below the tiles, level with the grand total (it is added with the commands).
    auto* closeBox = new QHBoxLayout;
    catalogue->addLayout(closeBox);
    pnlCatsBox_->installEventFilter(this);
    pnlItemsBox_->installEventFilter(this);
    top->addLayout(catalogue, 4);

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
    QPushButton* btnCreateOrder =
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
    btnCloseOrder = AddCommand(QStringLiteral("Close Order"), TEntryCommand::CloseOrder, [this] {
        if (closeOrder_)
            closeOrder_();
        else
            entry_.CloseOrder();
    });
    btnCloseOrder->setObjectName(QStringLiteral("btnCloseOrder"));
    btnMoreCommands = new QPushButton(QStringLiteral("More Actions ..."), pnlCommandsBox_);
    btnMoreCommands->setObjectName(QStringLiteral("btnMoreCommands"));
    btnMoreCommands->hide();
    btnMoreCommands->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    btnMoreCommands->setFocusPolicy(Qt::NoFocus);
    connect(btnMoreCommands, &QPushButton::clicked, this, &TfrmOrder::btnMoreCommandsClick);
    // A quote's way on, Create Order, takes the same place (the two are never shown together).
    btnCreateOrder->setObjectName(QStringLiteral("btnCreateOrder"));
    for (QPushButton* b : {btnCloseOrder, btnCreateOrder}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        closeBox->addWidget(b);
        primaryCommands_ << b;
    }

    ScaleToHeight();
    entry_.SetOnChanged([this] { RefreshView(); });
    RefreshView();
}

QPushButton* TfrmOrder::AddCommand(const QString& caption, TEntryCommand command,
                                   std::function<void()> run) {
    // Made in the panel that packs them: moving a button into another widget later would hide
    // it (Qt hides a widget it reparents), and the line commands stayed hidden after the first
    // item of an order.
    auto* b = new QPushButton(caption, pnlCommandsBox_);
    b->hide();
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b->setFocusPolicy(Qt::NoFocus);  // the code field keeps the keyboard
    connect(b, &QPushButton::clicked, this, [this, run = std::move(run)] { Run(run); });
    commands_.append({b, command});
    return b;
}

void TfrmOrder::Run(const std::function<void()>& step) {
    if (RunGuarded(entry_.Prompts(), step)) return;
    // The screen shows the order as it is stored after a step that failed half way.
    RunGuarded(entry_.Prompts(), [this] { entry_.GetOrder(); });
}

int TfrmOrder::SelectedRow() const {
    const int row = grdLines->currentRow();
    return row >= 0 ? row : 0;
}

void TfrmOrder::FillHeaderFields() {
    const bool editable = entry_.OrderId() != 0 && entry_.IsOpen();
    const QSignalBlocker blockTag(cbxTag);
    // Filled again only when the tags changed: each refresh (every scan) would otherwise
    // repaint the header.
    QList<QPair<QVariant, QString>> tags{{QVariant(), QStringLiteral("(no tag)")}};
    if (entry_.OrderId() != 0) {
        for (const auto& [id, name] : entry_.OrderTags()) tags.append({id, name});
    }
    bool same = cbxTag->count() == tags.size();
    for (int i = 0; same && i < tags.size(); ++i)
        same = cbxTag->itemData(i) == tags[i].first && cbxTag->itemText(i) == tags[i].second;
    if (!same) {
        cbxTag->clear();
        for (const auto& [id, name] : tags) cbxTag->addItem(name, id);
    }
    const auto tag = entry_.OrderTagId();
    const int tagIndex = tag ? std::max(0, cbxTag->findData(*tag)) : 0;
    if (cbxTag->currentIndex() != tagIndex) cbxTag->setCurrentIndex(tagIndex);
    if ((!edtAddress->hasFocus() || !editable) && edtAddress->text() != entry_.Address())
        edtAddress->setText(entry_.Address());
    edtAddress->setModified(false);
    cbxTag->setEnabled(editable);
    edtAddress->setEnabled(editable);
}

void TfrmOrder::HeaderFieldsEdited() {
    const QVariant tag = cbxTag->currentData();
    entry_.SetAddressAndTag(edtAddress->text(),
                            tag.isValid() ? std::optional<int>(tag.toInt()) : std::nullopt);
    edtAddress->setModified(false);
}

void TfrmOrder::ApplyPrefs() {
    edtCode->setVisible(prefs_.ShowItemCodeField);
    QString rules;
    if (prefs_.OrderOrderedItemsFont)
        rules +=
            QStringLiteral("#grdLines { %1}").arg(FontSpecStyle(*prefs_.OrderOrderedItemsFont));
    if (prefs_.OrderTotalSummaryFont)
        rules += QStringLiteral("QLabel#lblTotalSummary { %1}")
                     .arg(FontSpecStyle(*prefs_.OrderTotalSummaryFont));
    if (prefs_.OrderGrandTotalFont)
        rules += QStringLiteral("#lblTotal { %1}").arg(FontSpecStyle(*prefs_.OrderGrandTotalFont));
    if (rules == fontRules_) return;
    fontRules_ = rules;
    totalScale_ = 0;  // the style sheet is made again with the new rules
    ScaleToHeight();
}

QAbstractItemView* TfrmOrder::CodeSuggestions() const {
    return cmpCode_->popup();
}

void TfrmOrder::OfferSuggestions(const QString& text) {
    const QList<TChoice> found = entry_.CodeSuggestions(text);
    suggestions_->clear();
    for (const TChoice& c : found) {
        auto* item = new QStandardItem(c.text);
        item->setData(c.id, Qt::UserRole);
        suggestions_->appendRow(item);
    }
    if (found.isEmpty())
        cmpCode_->popup()->hide();
    else
        cmpCode_->complete();
}

void TfrmOrder::ShowDisplayText(const QString& text) {
    lblFlagged->setText(text);
    lblFlagged->setVisible(!text.isEmpty());
}

void TfrmOrder::RefreshView() {
    ApplyPrefs();
    FillHeaderFields();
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
    for (const auto& [button, command] : commands_)
        button->setVisible(entry_.CommandShown(command));
    PackCommands();
    lblDiscount_->setText(entry_.DiscountText());
    FillCategories();
    FillItems();
    FillPagers();
    FillLines();
    FillTotals();
    // Opening an order reloads the catalogue after the change was reported: the tiles are
    // checked once more when the event loop comes back (they are rebuilt only when changed).
    if (!catalogueCheckPending_) {
        catalogueCheckPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                catalogueCheckPending_ = false;
                FillCategories();
                FillItems();
                FillPagers();
            },
            Qt::QueuedConnection);
    }
}

void TfrmOrder::PackTiles(QGridLayout* grid, const QList<QWidget*>& buttons, int width, int cell) {
    cell = std::max(cell, 1);
    for (QWidget* b : buttons) cell = std::max(cell, b->sizeHint().width());
    const QMargins m = grid->contentsMargins();
    const int columns = std::max(1, (width - m.left() - m.right() + kSpacing) / (cell + kSpacing));
    // Packing again lays the whole window out again: only when something changed.
    TPacking& packed = packed_[grid];
    if (packed.buttons == buttons && packed.columns == columns) return;
    packed = {buttons, columns};
    while (QLayoutItem* item = grid->takeAt(0)) delete item;
    for (int i = 0; i < buttons.size(); ++i) grid->addWidget(buttons[i], i / columns, i % columns);
    for (int c = 0; c < std::max(columns, grid->columnCount()); ++c)
        grid->setColumnStretch(c, c < columns ? 1 : 0);
}

void TfrmOrder::PackCommands() {
    QList<QPushButton*> shown;
    QPushButton* moreActions = nullptr;
    for (const auto& [button, command] : commands_) {
        if (primaryCommands_.contains(button) || !entry_.CommandShown(command)) continue;
        shown << button;
        if (command == TEntryCommand::MoreActions) moreActions = button;
    }
    const int width = pnlCommandsBox_->width();
    int cell = btnMoreCommands->sizeHint().width();
    for (QPushButton* b : shown) cell = std::max(cell, b->sizeHint().width());
    const int columns = std::max(1, (width + kSpacing) / (cell + kSpacing));
    // Two rows at most: what does not fit goes behind "More Actions ...", with More Actions
    // itself last in its menu. The line commands come first and stay in sight.
    overflow_.clear();
    QList<QWidget*> packed;
    if (shown.size() <= 2 * columns) {
        for (QPushButton* b : shown) packed << b;
    } else {
        if (moreActions) shown.removeOne(moreActions);
        for (int i = 0; i < shown.size(); ++i) {
            if (i < 2 * columns - 1)
                packed << shown[i];
            else
                overflow_ << shown[i];
        }
        if (moreActions) overflow_ << moreActions;
        packed << btnMoreCommands;
    }
    for (QPushButton* b : overflow_) b->hide();
    btnMoreCommands->setVisible(!overflow_.isEmpty());
    for (QWidget* b : packed) b->show();
    PackTiles(pnlCommands_, packed, width, cell);
}

void TfrmOrder::btnMoreCommandsClick() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuMoreCommands"));
    for (QPushButton* b : overflow_) menu.addAction(b->text(), this, [b] { b->click(); });
    menu.exec(btnMoreCommands->mapToGlobal(QPoint(0, btnMoreCommands->height())));
}

int TfrmOrder::ItemTileWidth() const {
    return std::max(2 * entry_.Main().ItemIconWidth, 120);
}

int TfrmOrder::ItemCaptionWidth() const {
    const int cell = ItemTileWidth();
    const int width = scrItems_->width() - scrItems_->verticalScrollBar()->sizeHint().width();
    const int columns = std::max(1, (width + kSpacing) / (cell + kSpacing));
    return std::max(cell, (width - (columns - 1) * kSpacing) / columns);
}

int TfrmOrder::ItemTileHeight() const {
    QFont font = this->font();
    font.setPointSize(kItemTilePoints);
    const int text = 3 * QFontMetrics(font).lineSpacing();
    return std::max({entry_.Main().ItemIconHeight, text + kButtonFrame, touchScale_});
}

QString TfrmOrder::ItemTileCaption(const QString& name, const QString& price) const {
    QFont font = this->font();
    font.setPointSize(kItemTilePoints);
    const QFontMetrics fm(font);
    const int room = ItemCaptionWidth() - kButtonFrame - 8;
    if (fm.horizontalAdvance(name) <= room) return name + u'\n' + price;
    // The first line takes the words that fit; the second the rest, elided.
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString first;
    int used = 0;
    while (used < words.size()) {
        const QString next = first.isEmpty() ? words[used] : first + u' ' + words[used];
        if (fm.horizontalAdvance(next) > room) break;
        first = next;
        ++used;
    }
    if (first.isEmpty()) return fm.elidedText(name, Qt::ElideRight, room) + u'\n' + price;
    const QString rest = fm.elidedText(words.mid(used).join(u' '), Qt::ElideRight, room);
    return first + u'\n' + rest + u'\n' + price;
}

void TfrmOrder::PackCatalogue() {
    PackTiles(pnlCats_, catButtons_, pnlCatsBox_->width());
    // The columns as if the scroll bar were shown: packing into more columns when it hides,
    // fewer when it shows, would go back and forth.
    PackTiles(pnlItems_, itemButtons_,
              scrItems_->width() - scrItems_->verticalScrollBar()->sizeHint().width(),
              ItemTileWidth());
    // Wider columns give the names more room: the captions are made again for it.
    if (ItemCaptionWidth() != captionWidth_) {
        captionWidth_ = ItemCaptionWidth();
        filledItems_.clear();
        FillItems();
    }
    // The categories take the rows they need, up to a few; the items get the rest.
    const int rows = std::min(kMaxCategoryRows, pnlCats_->rowCount());
    scrCats_->setFixedHeight(
        catButtons_.isEmpty() ? 0 : rows * (catButtons_[0]->sizeHint().height() + kSpacing));
}

void TfrmOrder::FitPages(bool mayGrow) {
    if (fitting_ || !isVisible()) return;
    // The widest tile of the page shown (or a short caption before there is one) decides the
    // columns, as when the tiles are packed; the rows are those that fit the room without
    // scrolling. The categories keep to their few rows.
    auto columns = [](const QList<QWidget*>& tiles, int width, int nominal) {
        int cell = nominal;
        for (QWidget* b : tiles) cell = std::max(cell, b->sizeHint().width());
        return std::max(1, (width + kSpacing) / (cell + kSpacing));
    };
    const int nominal = fontMetrics().horizontalAdvance(QStringLiteral("Category 00")) + 24;
    const int catColumns = columns(catButtons_, pnlCatsBox_->width(), nominal);
    const int itemWidth = scrItems_->width() - scrItems_->verticalScrollBar()->sizeHint().width();
    const int itemColumns = columns(itemButtons_, itemWidth, ItemTileWidth());
    const int tileHeight = ItemTileHeight();
    const int rows =
        std::max(1, (scrItems_->viewport()->height() + kSpacing) / (tileHeight + kSpacing));
    int cats = catColumns * kMaxCategoryRows, items = rows * itemColumns;
    // After a page of wider captions only fewer tiles: the page sizes settle instead of going
    // back and forth between two pages.
    if (!mayGrow) {
        cats = std::min(cats, entry_.CategoryPageSize());
        items = std::min(items, entry_.ItemPageSize());
    }
    fitting_ = true;
    Run([&] {
        if (entry_.SetPageSizes(cats, items)) {
            FillCategories();
            FillItems();
            FillPagers();
        }
    });
    fitting_ = false;
}

void TfrmOrder::FillPagers() {
    pnlCatPager_->setVisible(entry_.HasPrevCategoryPage() || entry_.HasNextCategoryPage());
    btnCatsPrev->setEnabled(entry_.HasPrevCategoryPage());
    btnCatsNext->setEnabled(entry_.HasNextCategoryPage());
    const bool paged = entry_.HasPrevItemPage() || entry_.HasNextItemPage();
    pnlItemPager_->setVisible(paged);
    btnItemsPrev->setEnabled(entry_.HasPrevItemPage());
    btnItemsNext->setEnabled(entry_.HasNextItemPage());
    const int first = entry_.FirstItemPosition();
    lblItemsPage->setText(
        entry_.Items().isEmpty()
            ? QString()
            : QStringLiteral("%1\u2013%2").arg(first).arg(first + int(entry_.Items().size()) - 1));
}

void TfrmOrder::ScaleToHeight() {
    // The grand total is the largest figure on the screen, in proportion to its height. On a
    // low window (the main window's work area on a small screen) the buttons and lines come down
    // to the touch minimum, so that the order keeps some room.
    const int h = height();
    const int total = std::clamp(h / 27, 28, 44);
    const int touch = std::clamp(h / 14, kMinTouchHeight, kTouchHeight);
    if (total == totalScale_ && touch == touchScale_) return;
    totalScale_ = total;
    touchScale_ = touch;
    grdLines->verticalHeader()->setDefaultSectionSize(std::clamp(h / 19, 32, 40));
    // Heights in a style sheet are those of the text box: the padding and border come on top.
    setStyleSheet(QStringLiteral("#lblTotal { font-size: %1pt; font-weight: bold; }"
                                 "#lblOrder { font-size: %2pt; font-weight: bold; }"
                                 "#btnCloseOrder, #btnCreateOrder "
                                 "{ font-size: %2pt; font-weight: bold; min-height: %3px; }"
                                 "#edtCode { min-height: %4px; font-size: 15pt; }"
                                 "#pnlCommands QPushButton, #pnlCats QPushButton "
                                 "{ padding: 4px 8px; min-height: %5px; }"
                                 "#pnlItems QPushButton { padding: 2px 4px; font-size: %6pt; }")
                      .arg(total)
                      .arg(std::max(15, total / 2))
                      .arg(kCloseOrderHeight)
                      .arg(touch - kFieldFrame)
                      .arg(touch - kButtonFrame)
                      .arg(kItemTilePoints) +
                  fontRules_);
    // The pagers' buttons as high as a touch target, whatever padding the theme gives them.
    for (QPushButton* b : {btnCatsPrev, btnCatsNext, btnItemsPrev, btnItemsNext})
        b->setMinimumHeight(touch);
    PackCatalogue();
}

void TfrmOrder::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ScaleToHeight();
}

// Tiles are kept and given the captions of the next page: paging makes no widgets, and a tile
// may be the one whose click led here. The tile's key is read when it is clicked.
QPushButton* TfrmOrder::PooledTile(QList<QPushButton*>& pool, int index, QWidget* panel,
                                   bool category) {
    while (pool.size() <= index) {
        QPushButton* b = Tile(QString(), panel);
        b->setCheckable(category);
        connect(b, &QPushButton::clicked, this, [this, b, category] {
            const int id = b->property("key").toInt();
            Run([this, id, category] {
                if (category)
                    entry_.ChooseCategory(id);
                else
                    entry_.ItemChosen(id);
            });
        });
        pool.append(b);
    }
    return pool[index];
}

void TfrmOrder::FillTiles(QList<QPushButton*>& pool, QList<QWidget*>& shown, QList<int>& keys,
                          const QList<QPair<int, QString>>& tiles, QWidget* panel, bool category) {
    QList<int> newKeys;
    bool changed = false;
    for (int i = 0; i < tiles.size(); ++i) {
        QPushButton* b = PooledTile(pool, i, panel, category);
        newKeys << tiles[i].first;
        b->setProperty("key", tiles[i].first);
        if (b->text() != tiles[i].second) {
            b->setText(tiles[i].second);
            changed = true;
        }
    }
    if (!changed && newKeys == keys) return;
    keys = newKeys;
    shown.clear();
    for (int i = 0; i < pool.size(); ++i) {
        pool[i]->setVisible(i < tiles.size());
        if (i < tiles.size()) shown << pool[i];
    }
    PackCatalogue();
    // Wider captions may leave room for fewer tiles than the page holds.
    QMetaObject::invokeMethod(
        this, [this] { FitPages(false); }, Qt::QueuedConnection);
}

void TfrmOrder::FillCategories() {
    QList<QPair<int, QString>> tiles;
    for (const TCategoryRow& c : entry_.Categories())
        tiles.append({c.itemCatId, c.hasChildren ? c.name + QStringLiteral(" ...") : c.name});
    if (tiles != filledCatTiles_) {
        FillTiles(catPool_, catButtons_, catKeys_, tiles, pnlCatsBox_, true);
        filledCatTiles_ = tiles;
    }
    for (int i = 0; i < catButtons_.size(); ++i)
        static_cast<QPushButton*>(catButtons_[i])
            ->setChecked(catKeys_[i] == entry_.SelectedCategory());
}

QString TfrmOrder::MoneyProbe() const {
    return FormatMoney(-1234567.891, currency_);
}

void TfrmOrder::FillItems() {
    const QList<TCatalogueItem> items = entry_.Items();
    const bool open = entry_.IsOpen();
    const QString money = MoneyProbe();
    // Nothing filled yet: filledMoney_ is still empty.
    if (items == filledItems_ && open == filledOpen_ && money == filledMoney_) return;
    QList<QPair<int, QString>> tiles;
    for (const TCatalogueItem& i : items)
        tiles.append({i.itemId, ItemTileCaption(i.name, FormatMoney(i.nowPrice, currency_))});
    FillTiles(itemPool_, itemButtons_, itemKeys_, tiles, pnlItemsBox_, false);
    const int height = ItemTileHeight();
    for (int i = 0; i < itemButtons_.size(); ++i) {
        // The whole name, whatever the tile shows of it.
        itemButtons_[i]->setToolTip(
            items[i].note.isEmpty() ? items[i].name : items[i].name + u'\n' + items[i].note);
        itemButtons_[i]->setEnabled(open);
        if (itemButtons_[i]->height() != height) itemButtons_[i]->setFixedHeight(height);
    }
    filledItems_ = items;
    filledOpen_ = open;
    filledMoney_ = money;
}

void TfrmOrder::FillLines() {
    const int current = grdLines->currentRow();
    const auto& lines = entry_.Lines();
    grdLines->setRowCount(int(lines.size()));
    const QFontMetrics fm = grdLines->fontMetrics();
    const QString formats = MoneyProbe() + u'\x1f' +
                            FormatQty(-1234.5678, prefs_.InvQtyFormat, currency_.DecimalSeparator);
    const int order = entry_.OrderId();
    bool keepWidths = order != 0 && order == widthsOrder_;
    widthsOrder_ = order;
    if (shownFont_ != grdLines->font() || shownFormats_ != formats || headerWidths_[1] < 0) {
        keepWidths = false;
        shownFont_ = grdLines->font();
        shownFormats_ = formats;
        shown_.clear();
        for (int c = 1; c < 4; ++c)
            headerWidths_[c] = fm.horizontalAdvance(grdLines->horizontalHeaderItem(c)->text());
    }
    shown_.resize(lines.size());
    // The figure columns as wide as their widest text (within one order they only grow), the
    // name gets the rest.
    int widths[4] = {0, headerWidths_[1], headerWidths_[2], headerWidths_[3]};
    for (int r = 0; r < lines.size(); ++r) {
        const TOrderLineRow& l = lines[r];
        TShownLine& s = shown_[r];
        // A row shown as it stands keeps its cells: a refresh changes one line or two of a long
        // order. Only this function puts texts into the grid, so a kept entry is what its row
        // shows.
        if (!s.valid || s.qty != l.qty || s.price != l.price || s.amount != l.amount ||
            s.cells[0] != l.name) {
            s = {true,
                 l.qty,
                 l.price,
                 l.amount,
                 {l.name, FormatQty(l.qty, prefs_.InvQtyFormat, currency_.DecimalSeparator),
                  FormatMoney(l.price, currency_), FormatMoney(l.amount, currency_)},
                 {-1, -1, -1, -1}};
            for (int c = 1; c < 4; ++c) s.widths[c] = fm.horizontalAdvance(s.cells[c]);
            for (int c = 0; c < 4; ++c) {
                // Cells are reused: a line shown in the row before takes the row's items.
                if (QTableWidgetItem* item = grdLines->item(r, c)) {
                    if (item->text() != s.cells[c]) item->setText(s.cells[c]);
                } else {
                    item = new QTableWidgetItem(s.cells[c]);
                    if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    grdLines->setItem(r, c, item);
                }
            }
        }
        for (int c = 1; c < 4; ++c) widths[c] = std::max(widths[c], s.widths[c]);
    }
    for (int c = 1; c < 4; ++c) {
        int width = widths[c] + kCellPadding;
        if (keepWidths) width = std::max(width, grdLines->columnWidth(c));
        if (grdLines->columnWidth(c) != width) grdLines->setColumnWidth(c, width);
    }
    if (lines.isEmpty()) return;
    int row = std::clamp(current, 0, int(lines.size()) - 1);
    // After a change of a line (a scan, a count), the cursor goes to that line.
    if (entry_.ChangeCount() != shownChange_) {
        shownChange_ = entry_.ChangeCount();
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const TOrderLineRow& l) {
            return l.menuItemId == entry_.ChangedLine() && l.menuModId == 0;
        });
        if (at != lines.end()) row = int(at - lines.begin());
    }
    if (row != current || grdLines->currentColumn() != 0) grdLines->setCurrentCell(row, 0);
}

void TfrmOrder::FillTotals() {
    const QList<TTotalPanelRow> rows = entry_.TotalRows();
    if (totalLabels_.size() != 2 * rows.size() || pnlTotals_->indexOf(lblDiscount_) < 0) {
        DropWidgets(totalLabels_);
        pnlTotals_->removeWidget(lblDiscountCaption_);
        pnlTotals_->removeWidget(lblDiscount_);
        for (int r = 0; r < rows.size(); ++r) {
            auto* label = new QLabel;
            auto* amount = new QLabel;
            label->setObjectName(QStringLiteral("lblTotalSummary"));
            amount->setObjectName(QStringLiteral("lblTotalSummary"));
            amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            pnlTotals_->addWidget(label, r, 0);
            pnlTotals_->addWidget(amount, r, 1);
            label->show();
            amount->show();
            totalLabels_ << label << amount;
        }
        pnlTotals_->addWidget(lblDiscountCaption_, int(rows.size()), 0);
        pnlTotals_->addWidget(lblDiscount_, int(rows.size()), 1);
    }
    for (int r = 0; r < rows.size(); ++r) {
        static_cast<QLabel*>(totalLabels_[2 * r])->setText(rows[r].Label);
        static_cast<QLabel*>(totalLabels_[2 * r + 1])
            ->setText(FormatMoney(rows[r].Amount, currency_));
    }
    const bool discount = entry_.DiscountFieldShown();
    lblDiscountCaption_->setVisible(discount);
    lblDiscount_->setVisible(discount);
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
    Run([this, text] {
        if (entry_.CodeTextChanged(text))
            edtCode->clear();
        else if (prefs_.AutoSearchItem)
            OfferSuggestions(text);
    });
}

void TfrmOrder::edtCodeReturnPressed() {
    Run([this] {
        if (entry_.CodeEnter(edtCode->text())) edtCode->clear();
    });
}

bool TfrmOrder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == pnlCommandsBox_) PackCommands();
        if (watched == pnlCatsBox_ || watched == pnlItemsBox_) PackCatalogue();
        // The room of the item tiles decides how many make a page (posted: the layout that is
        // being made must not be made again from inside itself).
        if (watched == scrItems_->viewport() || watched == pnlCatsBox_)
            QMetaObject::invokeMethod(
                this, [this] { FitPages(true); }, Qt::QueuedConnection);
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == edtCode && key->key() == Qt::Key_Backspace) {
            edtCode->clear();
            return true;
        }
        if (watched == grdLines) {
            const QString t = key->text();
            if (t.size() == 1 && (t[0] == u'-' || (t[0] >= u'1' && t[0] <= u'9'))) {
                Run([this, key = t[0]] { entry_.OrderListKey(SelectedRow(), key); });
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmOrder::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (edtCode->isEnabled()) edtCode->setFocus();
    QMetaObject::invokeMethod(
        this, [this] { FitPages(true); }, Qt::QueuedConnection);
}
