/*
 * Builds the modifiers window as three panes side by side in a splitter: a table screen of
 * categories, a table screen of the modifiers of the selected category, and the selected
 * modifier's price schedules panel. Grid row changes and the New, Save and Delete buttons drive
 * one chain: a category change calls SyncModifiers, which reopens the modifier screen only when
 * the category key differs from shownModCatId_, and then calls SyncSchedules, which points the
 * schedules panel at the current modifier. Follow keeps each screen's form on its grid's row, with
 * following_ blocking re-entry. The stock item list is refilled on every show.
 */
#include "orders/ui/modifiers_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "core/money.h"
#include "core/prompts.h"
#include "orders/items_admin.h"
#include "orders/order_choosers.h"
#include "orders/ui/price_schedules_panel.h"
#include "widgets/grid.h"
#include "widgets/table_screen.h"

namespace {
using K = TFieldSpec::Kind;

// Builds one form field; maxLength keeps its default of 0 for the number, flag and choice fields
// below.
TFieldSpec Field(const QString& column, const QString& caption, K kind, int maxLength = 0) {
    TFieldSpec f;
    f.column = column;
    f.caption = caption;
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}

// Yields 0 when the editor is closed or has no current row, and also for a row whose key is still
// null, since a null QVariant converts to 0.
int KeyOf(TfrmTableScreen* screen, const QString& column) {
    const TTableEditor& e = screen->Editor();
    if (!e.Active() || e.Current() < 0) return 0;
    return e.Value(e.Current(), column).toInt();
}
}  // namespace

// qtyFormat_ may be empty; ShowModifierExtras then falls back to "0.000".
TfrmModifiers::TfrmModifiers(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                             std::function<QString()> qtyFormat, QWidget* parent)
    : QWidget(parent),
      connection_(connection),
      prompts_(prompts),
      qtyFormat_(std::move(qtyFormat)) {
    setObjectName(QStringLiteral("frmItemMods"));
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    TfrmTableScreen::Options cats;
    cats.title = QStringLiteral("Modifier Categories");
    cats.layoutSection = QStringLiteral("ModCats");
    scrModCats =
        new TfrmTableScreen(MakeModCatsEditor(connection),
                            {Field(QStringLiteral("name"), QStringLiteral("Name:"), K::Text, 50)},
                            cats, settings, prompts, splitter);
    splitter->addWidget(scrModCats);

    TfrmTableScreen::Options mods;
    mods.title = QStringLiteral("Modifiers");
    mods.layoutSection = QStringLiteral("Modifiers");
    TFieldSpec item = Field(QStringLiteral("itemid"), QStringLiteral("Stock item:"), K::Choice);
    // At construction the list holds only the null "(none)" choice; FillStockItems fills in the
    // real items each time the window is shown.
    item.choices = {{QVariant(), QStringLiteral("(none)")}};
    scrModifiers = new TfrmTableScreen(
        MakeModifiersEditor(connection),
        {Field(QStringLiteral("name"), QStringLiteral("Name:"), K::Text, 50),
         Field(QStringLiteral("price"), QStringLiteral("Price:"), K::Number),
         Field(QStringLiteral("barcode"), QStringLiteral("Barcode:"), K::Text, 50),
         Field(QStringLiteral("usepricesched"), QStringLiteral("Use price schedule"), K::Flag),
         item, Field(QStringLiteral("qty"), QStringLiteral("Quantity:"), K::Number)},
        mods, settings, prompts, splitter);
    splitter->addWidget(scrModifiers);

    auto* schedules = new QWidget(splitter);
    auto* schedulesLayout = new QVBoxLayout(schedules);
    schedulesLayout->addWidget(new QLabel(QStringLiteral("Price Schedules"), schedules));
    pnlSchedules =
        new TfrmPriceSchedules(connection, TPriceSchedules::Owner::Modifier, prompts, schedules);
    schedulesLayout->addWidget(pnlSchedules);
    splitter->addWidget(schedules);

    for (TfrmTableScreen* s : {scrModCats, scrModifiers}) s->btnNew->setText(QStringLiteral("Add"));
    btnChooseStockItem = new QPushButton(QStringLiteral("Choose Stock Item..."), scrModifiers);
    btnChooseStockItem->setObjectName(QStringLiteral("btnChooseStockItem"));
    scrModifiers->ExtraButtonRow()->insertWidget(0, btnChooseStockItem);
    connect(btnChooseStockItem, &QPushButton::clicked, this, [this] { btnChooseStockItemClick(); });

    // A category row change first shows that row in the form, then resyncs the modifiers; while
    // Follow's own Refresh reselects the row, Follow returns false and nothing is synced twice.
    connect(scrModCats->grdRows->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!Follow(scrModCats, current.row())) return;
                SyncModifiers();
            });
    // New, Save and Delete can change the current category key (a saved new category gets its
    // key), so the modifiers are resynced after each.
    for (QPushButton* b : {scrModCats->btnNew, scrModCats->btnSave, scrModCats->btnDelete})
        connect(b, &QPushButton::clicked, this, [this] { SyncModifiers(); });
    connect(scrModifiers->grdRows->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!Follow(scrModifiers, current.row())) return;
                SyncSchedules();
            });
    // A modifier goes with its price schedules (without a question).
    QObject::disconnect(scrModifiers->btnDelete, &QPushButton::clicked, nullptr, nullptr);
    connect(scrModifiers->btnDelete, &QPushButton::clicked, this, [this] {
        TTableEditor& modifiers = scrModifiers->Editor();
        // A row still being inserted exists only in the editor, so cancelling it is enough.
        if (modifiers.GetState() == TTableEditor::State::Insert) {
            modifiers.Cancel();
            scrModifiers->Refresh();
            return;
        }
        const int modifierId = CurrentModifierId();
        if (modifierId <= 0) return;
        // Pending edits are dropped first so the reopened screen does not carry them.
        modifiers.Cancel();
        try {
            DeleteModifierWithSchedules(connection_, modifierId);
        } catch (const EDatabaseError& e) {
            prompts_.ShowError(e.Message());
        }
        scrModifiers->Reopen();
    });
    // Qt runs slots in connection order, so on Delete the schedules are synced only after the
    // deletion and reopen above.
    for (QPushButton* b : {scrModifiers->btnNew, scrModifiers->btnSave, scrModifiers->btnDelete})
        connect(b, &QPushButton::clicked, this, [this] { SyncSchedules(); });
}

TfrmModifiers::~TfrmModifiers() = default;

bool TfrmModifiers::Follow(TfrmTableScreen* screen, int row) {
    // The screen's form does not follow its grid by itself (Qt refuses the screen's unique
    // connection to a lambda), so it is refreshed here; Refresh reselects the row, hence the
    // guard.
    if (following_ || row < 0) return false;
    following_ = true;
    screen->Editor().SetCurrent(row);
    screen->Refresh();
    following_ = false;
    return true;
}

int TfrmModifiers::CurrentModCatId() const {
    return KeyOf(scrModCats, QStringLiteral("modcatid"));
}

int TfrmModifiers::CurrentModifierId() const {
    return KeyOf(scrModifiers, QStringLiteral("modifierid"));
}

// shownModCatId_ is reset so that SyncModifiers sees a change and reopens the modifier screen
// instead of only refreshing it.
void TfrmModifiers::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FillStockItems();
    shownModCatId_ = -1;
    SyncModifiers();
}

// If the itemid control is not a combo box, nothing happens; on a database error the error is
// shown and the old list is kept.
void TfrmModifiers::FillStockItems() {
    auto* list = qobject_cast<QComboBox*>(scrModifiers->FieldControl(QStringLiteral("itemid")));
    if (!list) return;
    QList<TItemChoice> items;
    try {
        items = ConsumedItemChoices(connection_);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return;
    }
    list->clear();
    list->addItem(QStringLiteral("(none)"), QVariant());
    // Each entry carries the item's key as data, which btnChooseStockItemClick looks up with
    // findData.
    for (const TItemChoice& c : items) list->addItem(c.name, c.itemId);
}

// A modifier can be added only under a saved category (key above 0). Switching from category 3 to
// 5 sets shownModCatId_ to 5, cancels any edit, filters the editor on 5 and reopens; saving
// category 5 again finds 5 unchanged and only refreshes.
void TfrmModifiers::SyncModifiers() {
    const int modcatId = CurrentModCatId();
    scrModifiers->btnNew->setEnabled(modcatId > 0);
    if (modcatId != shownModCatId_) {
        shownModCatId_ = modcatId;
        scrModifiers->Editor().Cancel();
        SetModifiersCategory(scrModifiers->Editor(), modcatId);
        scrModifiers->Reopen();
    } else {
        scrModifiers->Refresh();
    }
    SyncSchedules();
}

void TfrmModifiers::SyncSchedules() {
    const int modifierId = CurrentModifierId();
    // The panel is reset only when the owner changes, so re-showing the same modifier does not
    // reload its schedules; with no modifier the owner becomes 0.
    if (pnlSchedules->Schedules().OwnerId() != modifierId) pnlSchedules->SetOwner(modifierId);
    ShowModifierExtras();
}

void TfrmModifiers::ShowModifierExtras() {
    const TTableEditor& modifiers = scrModifiers->Editor();
    const auto state = modifiers.GetState();
    // Same states as btnChooseStockItemClick checks, so the button is enabled exactly when the
    // chooser would act.
    btnChooseStockItem->setEnabled(state == TTableEditor::State::Edit ||
                                   state == TTableEditor::State::Insert);
    auto* qty = qobject_cast<QLineEdit*>(scrModifiers->FieldControl(QStringLiteral("qty")));
    const int row = modifiers.Current();
    if (!qty || !modifiers.Active() || row < 0) return;
    const QVariant v = modifiers.Value(row, QStringLiteral("qty"));
    // setText does not count as typing: the row keeps its value.
    if (!v.isNull())
        qty->setText(
            FormatNumber(v.toDouble(), qtyFormat_ ? qtyFormat_() : QStringLiteral("0.000")));
}

void TfrmModifiers::btnChooseStockItemClick() {
    TTableEditor& modifiers = scrModifiers->Editor();
    const auto state = modifiers.GetState();
    // Outside Edit and Insert there is no row to write the choice into.
    if (state != TTableEditor::State::Edit && state != TTableEditor::State::Insert) return;
    std::optional<TChoice> item;
    try {
        item = ChooseStockItemByName(connection_, prompts_);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return;
    }
    if (!item) return;
    auto* list = qobject_cast<QComboBox*>(scrModifiers->FieldControl(QStringLiteral("itemid")));
    if (!list) return;
    // The list holds only the items consumed so far (and "(none)" to clear it).
    int index = list->findData(item->id);
    // A chosen item not yet in the list is appended with its text so the combo box can show it.
    if (index < 0) {
        list->addItem(item->text, item->id);
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
    // The value is written into the editor's row directly rather than relying on the combo box
    // change.
    modifiers.SetValue(QStringLiteral("itemid"), item->id);
}
