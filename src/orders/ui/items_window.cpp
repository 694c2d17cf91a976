/*
 * Manages catalogue items: an items table screen, with the current item's details in four tabs
 * (stock figures and flags, ingredients, price schedules, sales locations). The screen's grid
 * drives everything: when its current row changes, the editor moves to that row and RefreshItem
 * reloads every tab for the item id read from the editor. Tab controls write straight to the
 * database through helper calls and then usually call RefreshItem. The filling_ flag is raised
 * while tabs are refilled, so that signals fired by setting checkboxes, cells and list entries are
 * not taken as user edits. Database errors are caught in Guard and shown through the prompts.
 */
#include "orders/ui/items_window.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/money.h"
#include "core/prompts.h"
#include "dataimport/ui/data_import_dialog.h"
#include "inventory/inv_change.h"
#include "orders/items_admin.h"
#include "orders/ui/catalogue_screens.h"
#include "orders/ui/price_schedules_panel.h"
#include "widgets/grid.h"
#include "widgets/table_screen.h"
#include "widgets/touch.h"

TfrmItems::TfrmItems(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                     TInvChange& ledger, const TTaxSwitches& taxesEnabled,
                     const QStringList& customFieldCaptions, const QString& iconsFolder,
                     QSize iconSize, TItemsFormats formats, TAskInvChange askInvChange,
                     QWidget* parent)
    : QWidget(parent),
      connection_(connection),
      prompts_(prompts),
      ledger_(ledger),
      formats_(std::move(formats)),
      askInvChange_(std::move(askInvChange)) {
    setObjectName(QStringLiteral("frmItems"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The item list with its form on top, the current item's tabs under it (so that the
    // window fits a 1024-pixel screen).
    auto* splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter);

    // The screen is taken out of its unique_ptr and handed to the splitter. As its Qt parent, the
    // splitter deletes it with the window.
    screen_ = MakeItemsScreen(connection, settings, prompts, taxesEnabled, customFieldCaptions,
                              iconsFolder, iconSize)
                  .release();
    splitter->addWidget(screen_);
    // The import and export buttons are parented to the screen and appended to the screen's own
    // button row.
    btnImportItems =
        TouchButton(QStringLiteral("Import items ..."), QStringLiteral("btnImportItems"), screen_);
    btnExportItems =
        TouchButton(QStringLiteral("Export items ..."), QStringLiteral("btnExportItems"), screen_);
    screen_->ButtonRow()->addWidget(btnImportItems);
    screen_->ButtonRow()->addWidget(btnExportItems);
    connect(btnImportItems, &QPushButton::clicked, this, [this, taxesEnabled] {
        // After a successful import the editor is reopened and the screen refreshed so the
        // imported rows appear. RefreshItem runs even if that step threw, because Guard only
        // reports the error.
        if (RunDataImport(connection_, prompts_, TImportTable::Item,
                          ItemImportColumns(taxesEnabled), TImportRules{taxesEnabled, 0, false},
                          this)) {
            Guard([this] {
                screen_->Editor().Open();
                screen_->Refresh();
            });
            RefreshItem();
        }
    });
    connect(btnExportItems, &QPushButton::clicked, this,
            [this] { Guard([this] { RunItemExport(connection_, prompts_); }); });

    tabItem = new QTabWidget(this);
    tabItem->setObjectName(QStringLiteral("tabItem"));
    tabItem->addTab(MakeStockTab(), QStringLiteral("Stock"));
    tabItem->addTab(MakeCompsTab(), QStringLiteral("Ingredients"));
    tabItem->addTab(MakeSchedulesTab(), QStringLiteral("Price Schedules"));
    tabItem->addTab(MakeSalesLocsTab(), QStringLiteral("Sales Locations"));
    splitter->addWidget(tabItem);
    // The list gets 3 parts of extra space and the tabs 2 whenever the splitter grows.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // Wide screens show the tabs beside the list, narrow ones under it with the list taking
    // most of the height.
    tabItem->setMaximumHeight(250);
    // The zero-delay timer runs after construction, from the event loop, when the splitter has its
    // laid-out size. Example: at 1600 pixels wide it turns horizontal with sizes 960 and 640. At
    // 1200 wide and 900 high it stays vertical with 600 and 300, and the tabs keep their 250-pixel
    // cap.
    QTimer::singleShot(0, splitter, [this, splitter] {
        const QSize room = splitter->size();
        if (room.width() >= 1500) {
            splitter->setOrientation(Qt::Horizontal);
            tabItem->setMaximumHeight(QWIDGETSIZE_MAX);
            splitter->setSizes({room.width() * 3 / 5, room.width() * 2 / 5});
        } else {
            splitter->setSizes({room.height() * 2 / 3, room.height() / 3});
        }
    });

    // An item goes with its dependent rows, after the question: the screen's own deletion of
    // the bare row is replaced.
    QObject::disconnect(screen_->btnDelete, &QPushButton::clicked, nullptr, nullptr);
    connect(screen_->btnDelete, &QPushButton::clicked, this, [this] { btnDeleteItemClick(); });

    // The form and the tabs follow the grid's current row. The form is refreshed here too: the
    // screen's own follow-up of the grid is not connected (Qt refuses a unique connection to a
    // lambda). Refresh reselects the row, hence the guard.
    connect(screen_->grdRows->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (following_ || current.row() < 0) return;
                following_ = true;
                // The editor's current row is moved before Refresh, so the form is redrawn for the
                // newly chosen row. RefreshItem runs only after following_ is cleared, so the tabs
                // are not skipped.
                screen_->Editor().SetCurrent(current.row());
                screen_->Refresh();
                following_ = false;
                RefreshItem();
            });
    // After New, Edit and Save the tabs are reloaded for whatever item the editor then holds, for
    // example a freshly saved row that now has an id.
    for (QPushButton* b : {screen_->btnNew, screen_->btnEdit, screen_->btnSave})
        connect(b, &QPushButton::clicked, this, [this] { RefreshItem(); });
    // The search field is looked up by object name. If the screen has none, Return in the search
    // box simply triggers no tab refresh.
    if (auto* search = screen_->findChild<QLineEdit*>(QStringLiteral("edtSearch")))
        connect(search, &QLineEdit::returnPressed, this, [this] { RefreshItem(); });
}

TfrmItems::~TfrmItems() = default;

// Returns 0 when the editor is inactive or has no current row. Every caller treats an id of 0 or
// less as "no item".
int TfrmItems::CurrentItemId() const {
    const TTableEditor& items = screen_->Editor();
    const int row = items.Current();
    if (!items.Active() || row < 0) return 0;
    return items.Value(row, QStringLiteral("itemid")).toInt();
}

void TfrmItems::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloading on each show keeps the tabs in step with database changes made while the window
    // was hidden.
    RefreshItem();
}

// Only EDatabaseError is caught, and its message is shown. The return value tells callers whether
// the action ran to the end. The stock and ingredient handlers rely on this before looking at a
// result set inside their lambda.
bool TfrmItems::Guard(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return false;
    }
}

void TfrmItems::RefreshItem() {
    const int itemId = CurrentItemId();
    // With no item the tabs are disabled, but still refilled: each refresh treats id 0 as empty
    // content.
    tabItem->setEnabled(itemId > 0);
    Guard([&] {
        RefreshStock(itemId);
        RefreshComps(itemId);
        RefreshSalesLocs(itemId);
    });
    // The schedules panel is rebound when the item changed or its editor is browsing. For the same
    // item in an edit or insert state it is left alone, so a refresh does not throw away an
    // unsaved schedule edit.
    if (pnlSchedules->Schedules().OwnerId() != itemId ||
        pnlSchedules->Schedules().Editor().GetState() == TTableEditor::State::Browse)
        pnlSchedules->SetOwner(itemId);
}

// ---- Stock ----

QWidget* TfrmItems::MakeStockTab() {
    auto* tab = new QWidget(this);
    auto* layout = new QHBoxLayout(tab);
    auto* figures = new QFormLayout;
    lblOnHandQty = new QLabel(tab);
    lblOnHandQty->setObjectName(QStringLiteral("lblOnHandQty"));
    lblTotalOnHandCost = new QLabel(tab);
    lblTotalOnHandCost->setObjectName(QStringLiteral("lblTotalOnHandCost"));
    lblAverageOnHandCost = new QLabel(tab);
    lblAverageOnHandCost->setObjectName(QStringLiteral("lblAverageOnHandCost"));
    figures->addRow(QStringLiteral("On hand qty:"), lblOnHandQty);
    figures->addRow(QStringLiteral("Total on hand cost:"), lblTotalOnHandCost);
    figures->addRow(QStringLiteral("Average on hand cost:"), lblAverageOnHandCost);
    btnAddToStock =
        TouchButton(QStringLiteral("Add to Stock"), QStringLiteral("btnAddToStock"), tab);
    btnRemoveFromStock =
        TouchButton(QStringLiteral("Remove from Stock"), QStringLiteral("btnRemoveFromStock"), tab);
    figures->addRow(btnAddToStock);
    figures->addRow(btnRemoveFromStock);
    layout->addLayout(figures, 1);
    connect(btnAddToStock, &QPushButton::clicked, this, [this] { btnAddToStockClick(); });
    connect(btnRemoveFromStock, &QPushButton::clicked, this, [this] { btnRemoveFromStockClick(); });

    auto* flags = new QVBoxLayout;
    // The column names double as keys in chkFlags and as object-name suffixes. RefreshStock sets
    // the boxes using the same keys.
    const QList<QPair<QString, QString>> captions = {
        {QStringLiteral("isstockitem"), QStringLiteral("Stock item")},
        {QStringLiteral("ispurchaseitem"), QStringLiteral("Purchase item")},
        {QStringLiteral("issaleitem"), QStringLiteral("Sale item")},
        {QStringLiteral("returntostock"), QStringLiteral("Return to stock")},
        {QStringLiteral("serialized"), QStringLiteral("Serialized")},
        {QStringLiteral("hasexpdate"), QStringLiteral("Has expiration date")},
    };
    for (const auto& [column, caption] : captions) {
        auto* box = new QCheckBox(caption, tab);
        box->setObjectName(QStringLiteral("chk_") + column);
        chkFlags.insert(column, box);
        flags->addWidget(box);
        // The flag is stored at once. filling_ stops the setChecked calls in RefreshStock from
        // writing back. The following RefreshItem reloads locks and stock figures, which depend on
        // these flags.
        connect(box, &QCheckBox::toggled, this, [this, column](bool on) {
            if (filling_) return;
            const int itemId = CurrentItemId();
            if (itemId <= 0) return;
            Guard([&] { SetItemStockFlag(connection_, itemId, column, on); });
            RefreshItem();
        });
    }
    flags->addStretch();
    layout->addLayout(flags, 1);
    return tab;
}

void TfrmItems::RefreshStock(int itemId) {
    filling_ = true;
    const TItemStockFlags flags =
        itemId > 0 ? ReadItemStockFlags(connection_, itemId) : TItemStockFlags{};
    // usepricesched is listed too, because that box, created on the schedules tab, sits in the
    // same chkFlags map and is set by this loop.
    const QHash<QString, bool> values = {
        {QStringLiteral("isstockitem"), flags.isStockItem},
        {QStringLiteral("ispurchaseitem"), flags.isPurchaseItem},
        {QStringLiteral("issaleitem"), flags.isSaleItem},
        {QStringLiteral("returntostock"), flags.returnToStock},
        {QStringLiteral("serialized"), flags.serialized},
        {QStringLiteral("hasexpdate"), flags.hasExpDate},
        {QStringLiteral("usepricesched"), flags.usePriceSched},
    };
    for (auto it = chkFlags.constBegin(); it != chkFlags.constEnd(); ++it) {
        it.value()->setChecked(values.value(it.key()));
        // An item with ingredients cannot be switched to stock item, purchase item or serialized.
        // Every box is disabled when no flags were found for the id, for example id 0 with default
        // flags.
        const bool locked =
            flags.hasComps && (it.key() == u"isstockitem" || it.key() == u"ispurchaseitem" ||
                               it.key() == u"serialized");
        it.value()->setEnabled(flags.found && !locked);
    }
    filling_ = false;

    // The figures come from the ledger. For a non-stock item, or id 0, all three labels are
    // cleared. A missing average cost leaves its label empty.
    const TItemStock stock = itemId > 0 ? ledger_.ItemStock(itemId) : TItemStock{};
    if (stock.isStockItem) {
        lblOnHandQty->setText(FormatNumber(stock.onHandQty, formats_.invQtyFormat));
        lblTotalOnHandCost->setText(FormatMoney(stock.totalCost, formats_.currency));
        lblAverageOnHandCost->setText(
            stock.averageCost ? FormatMoney(*stock.averageCost, formats_.currency) : QString());
    } else {
        lblOnHandQty->clear();
        lblTotalOnHandCost->clear();
        lblAverageOnHandCost->clear();
    }
    // Only a stock item is counted in the ledger.
    btnAddToStock->setEnabled(stock.isStockItem);
    btnRemoveFromStock->setEnabled(stock.isStockItem);
}

std::optional<TInvChangeEntry> TfrmItems::AskInvChange(const QString& caption) {
    // An injected askInvChange_ replaces both prompts when one is set.
    if (askInvChange_) return askInvChange_(caption);
    const auto qty = prompts_.AskNumber(caption, QStringLiteral("Qty:"), 0);
    // The !(qty > 0) form rejects zero, negatives and NaN alike. Cancelling either prompt returns
    // nullopt.
    if (!qty || !(*qty > 0)) return std::nullopt;
    const auto cost = prompts_.AskNumber(caption, QStringLiteral("Cost:"), 0);
    if (!cost) return std::nullopt;
    // A negative cost is stored as 0: answers of qty 5 and cost -2 give {5, 0}.
    return TInvChangeEntry{*qty, *cost < 0 ? 0 : *cost};
}

void TfrmItems::btnAddToStockClick() {
    const int itemId = CurrentItemId();
    if (itemId <= 0) return;
    const auto entry = AskInvChange(QStringLiteral("Add to stock"));
    // The quantity is checked again here because an injected askInvChange_ may return any value.
    if (!entry || !(entry->qty > 0)) return;
    Guard([&] { ledger_.AddToStock(itemId, entry->qty, entry->cost); });
    RefreshItem();
}

void TfrmItems::btnRemoveFromStockClick() {
    const int itemId = CurrentItemId();
    if (itemId <= 0) return;
    const auto entry = AskInvChange(QStringLiteral("Remove from stock"));
    if (!entry || !(entry->qty > 0)) return;
    // The warning appears only when the ledger call completed and reported NotEnough. After a
    // database error Guard has already shown the message. The item is refreshed in every case.
    TRemoveResult result = TRemoveResult::Removed;
    if (Guard([&] { result = ledger_.RemoveFromStock(itemId, entry->qty, entry->cost); }) &&
        result == TRemoveResult::NotEnough)
        prompts_.ShowMessageDialog(CannotRemoveFromStockText(), TMsgDlgType::Warning,
                                   TMsgDlgButtons::OK);
    RefreshItem();
}

// ---- Ingredients ----

QWidget* TfrmItems::MakeCompsTab() {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    // Four columns: name, qty, unit, cost. RefreshComps leaves only column 1 editable.
    grdComps = new QTableWidget(0, 4, tab);
    grdComps->setObjectName(QStringLiteral("grdComps"));
    grdComps->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Qty"),
                                         QStringLiteral("Unit"), QStringLiteral("Cost")});
    grdComps->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdComps->setSelectionMode(QAbstractItemView::SingleSelection);
    grdComps->verticalHeader()->setDefaultSectionSize(40);
    grdComps->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(grdComps, 1);
    auto* bottom = new QHBoxLayout;
    btnAddComp = TouchButton(QStringLiteral("Add"), QStringLiteral("btnAddComp"), tab);
    btnDeleteComp = TouchButton(QStringLiteral("Delete"), QStringLiteral("btnDeleteComp"), tab);
    lblCompsTotalCost = new QLabel(tab);
    lblCompsTotalCost->setObjectName(QStringLiteral("lblCompsTotalCost"));
    bottom->addWidget(btnAddComp);
    bottom->addWidget(btnDeleteComp);
    bottom->addStretch();
    bottom->addWidget(new QLabel(QStringLiteral("Total cost:"), tab));
    bottom->addWidget(lblCompsTotalCost);
    layout->addLayout(bottom);
    connect(btnAddComp, &QPushButton::clicked, this, [this] { btnAddCompClick(); });
    connect(btnDeleteComp, &QPushButton::clicked, this, [this] { btnDeleteCompClick(); });
    // The quantity is edited in the grid.
    connect(grdComps, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
        // Ignores changes made while refilling, changes to other columns, and rows without a
        // stored component id.
        if (filling_ || cell->column() != 1 || cell->row() >= compIds_.size()) return;
        bool ok = false;
        // The text is parsed by the user's locale first, then by the C locale. So both "2,5" under
        // a comma locale and "2.5" give 2.5.
        double qty = QLocale().toDouble(cell->text(), &ok);
        if (!ok) qty = cell->text().toDouble(&ok);
        if (ok && qty >= 0)
            Guard([&] { SetComponentQty(connection_, compIds_[cell->row()], qty); });
        else
            prompts_.ShowError(QStringLiteral("The quantity is not a number."));
        // After a rejected entry, the refresh also puts the stored quantity back into the cell.
        RefreshItem();
    });
    return tab;
}

void TfrmItems::RefreshComps(int itemId) {
    filling_ = true;
    const TComponentList list =
        itemId > 0 ? ItemComponents(connection_, ledger_, itemId) : TComponentList{};
    // The current row is kept so the selection survives the rebuild when that row still exists.
    const int keep = grdComps->currentRow();
    compIds_.clear();
    grdComps->setRowCount(static_cast<int>(list.rows.size()));
    for (int r = 0; r < list.rows.size(); ++r) {
        const TItemComponent& c = list.rows[r];
        // compIds_ runs parallel to the grid rows. The qty edit and Delete handlers index it by
        // grid row.
        compIds_.append(c.itemCompId);
        const QStringList texts = {c.name, FormatNumber(c.qty, formats_.invQtyFormat), c.unit,
                                   FormatMoney(c.cost, formats_.currency)};
        for (int col = 0; col < texts.size(); ++col) {
            auto* cell = new QTableWidgetItem(texts[col]);
            // Only the Qty cell stays editable; the other three are display only.
            if (col != 1) cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            grdComps->setItem(r, col, cell);
        }
    }
    if (keep >= 0 && keep < grdComps->rowCount()) grdComps->selectRow(keep);
    lblCompsTotalCost->setText(FormatMoney(list.totalCost, formats_.currency));
    btnDeleteComp->setEnabled(!list.rows.isEmpty());
    filling_ = false;
}

void TfrmItems::btnAddCompClick() {
    const int itemId = CurrentItemId();
    if (itemId <= 0) return;
    QList<TItemChoice> candidates;
    // If loading the candidates fails, no prompt is shown.
    if (!Guard([&] { candidates = ComponentCandidates(connection_, itemId); })) return;
    QStringList names;
    for (const TItemChoice& c : candidates) names << c.name;
    const auto chosen =
        prompts_.AskChoice(QStringLiteral("Ingredients"), QStringLiteral("Item:"), names, 0);
    // The answer must be a valid index into candidates; cancelling or an out-of-range index adds
    // nothing.
    if (!chosen || *chosen < 0 || *chosen >= candidates.size()) return;
    TAddComponentResult result = TAddComponentResult::Added;
    // A Circular result is reported as an error. Nothing else is shown on success.
    if (Guard(
            [&] { result = AddItemComponent(connection_, itemId, candidates[*chosen].itemId); }) &&
        result == TAddComponentResult::Circular)
        prompts_.ShowError(CircularComponentText());
    RefreshItem();
}

void TfrmItems::btnDeleteCompClick() {
    const int row = grdComps->currentRow();
    if (row < 0 || row >= compIds_.size()) return;
    // The name cell can be null, in which case the question is asked with an empty name.
    const QString name = grdComps->item(row, 0) ? grdComps->item(row, 0)->text() : QString();
    if (prompts_.ShowMessageDialog(DeleteComponentQuestion(name), TMsgDlgType::Warning,
                                   TMsgDlgButtons::YesNo) != TModalResult::Yes)
        return;
    Guard([&] { DeleteItemComponent(connection_, compIds_[row]); });
    RefreshItem();
}

// ---- Price Schedules ----

QWidget* TfrmItems::MakeSchedulesTab() {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    auto* box = new QCheckBox(QStringLiteral("Use price schedule"), tab);
    box->setObjectName(QStringLiteral("chk_usepricesched"));
    chkFlags.insert(QStringLiteral("usepricesched"), box);
    // Stored immediately for the current item. Nothing is written while refilling or when there is
    // no item.
    connect(box, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        const int itemId = CurrentItemId();
        if (itemId > 0)
            Guard([&] {
                SetItemStockFlag(connection_, itemId, QStringLiteral("usepricesched"), on);
            });
    });
    layout->addWidget(box);
    // The panel starts with no owner. RefreshItem binds it to the current item.
    pnlSchedules = new TfrmPriceSchedules(connection_, TPriceSchedules::Owner::Item, prompts_, tab);
    layout->addWidget(pnlSchedules, 1);
    return tab;
}

// ---- Sales Locations ----

QWidget* TfrmItems::MakeSalesLocsTab() {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel(QStringLiteral("Sales locations that offer the item:"), tab));
    lstSalesLocs = new QListWidget(tab);
    lstSalesLocs->setObjectName(QStringLiteral("lstSalesLocs"));
    layout->addWidget(lstSalesLocs, 1);
    // Each entry carries its sales location id in Qt::UserRole, and every check change is written
    // at once. Refilling also emits itemChanged, hence the filling_ check.
    connect(lstSalesLocs, &QListWidget::itemChanged, this, [this](QListWidgetItem* entry) {
        if (filling_) return;
        const int itemId = CurrentItemId();
        if (itemId <= 0) return;
        Guard([&] {
            SetItemSalesLocation(connection_, itemId, entry->data(Qt::UserRole).toInt(),
                                 entry->checkState() == Qt::Checked);
        });
    });
    return tab;
}

void TfrmItems::RefreshSalesLocs(int itemId) {
    filling_ = true;
    lstSalesLocs->clear();
    if (itemId > 0)
        for (const TItemSalesLoc& loc : ItemSalesLocations(connection_, itemId)) {
            auto* entry = new QListWidgetItem(loc.name, lstSalesLocs);
            entry->setData(Qt::UserRole, loc.salesLocId);
            // Entries are made checkable here. Their check state mirrors whether the location
            // offers the item.
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            entry->setCheckState(loc.offered ? Qt::Checked : Qt::Unchecked);
        }
    filling_ = false;
}

// ---- deleting an item ----

void TfrmItems::btnDeleteItemClick() {
    TTableEditor& items = screen_->Editor();
    // A row being inserted has nothing stored yet, so Delete just discards it without asking.
    if (items.GetState() == TTableEditor::State::Insert) {
        items.Cancel();  // a new row not stored yet
        screen_->Refresh();
        RefreshItem();
        return;
    }
    const int itemId = CurrentItemId();
    if (itemId <= 0) return;
    const QString name = items.Value(items.Current(), QStringLiteral("name")).toString();
    if (prompts_.ShowMessageDialog(DeleteItemQuestion(name), TMsgDlgType::Warning,
                                   TMsgDlgButtons::YesNo) != TModalResult::Yes)
        return;
    // Any pending edit of the row is cancelled before the item and its dependent rows are deleted
    // in the database.
    items.Cancel();
    bool deleted = false;
    // If the call completes but reports nothing deleted, the open-order warning is shown. After a
    // database error, Guard has already shown the message. Only an actual deletion reopens the
    // screen, which drops the row from the grid.
    if (Guard([&] { deleted = DeleteItemWithDependents(connection_, itemId); }) && !deleted)
        prompts_.ShowMessageDialog(ItemOnOpenOrderText(), TMsgDlgType::Warning, TMsgDlgButtons::OK);
    else if (deleted)
        screen_->Reopen();
    RefreshItem();
}
