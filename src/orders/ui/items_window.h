#pragma once

#include <QHash>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "data/row_rules.h"
#include "inventory/stock_entry.h"
#include "settings/program_settings.h"

class IPrompts;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class SettingsStore;
class TFbConnection;
class TInvChange;
class TfrmPriceSchedules;
class TfrmTableScreen;

// Display formats of the items window: quantities (InvQtyFormat) and money (the program's
// currency).
struct TItemsFormats {
    QString invQtyFormat = QStringLiteral("0.000");
    TCurrencySettings currency;
};

// The items window of the main window's central panel: the item list with its sale fields on
// top, and under it the current item's stock (with "Add to Stock" and "Remove from Stock" and
// the inventory flags), its ingredients, its price schedules and the sales locations that offer
// it. Deleting an item asks first and takes its dependent rows along.
class TfrmItems : public QWidget {
    Q_OBJECT
public:
    // Asks quantity and cost of a manual stock change ("Choose Inventory Change"); the caption
    // is "Add to stock" or "Remove from stock"; nullopt when cancelled. When none is given, the
    // two numbers are asked through the prompts.
    using TAskInvChange = std::function<std::optional<TInvChangeEntry>(const QString& caption)>;

    TfrmItems(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
              TInvChange& ledger, const TTaxSwitches& taxesEnabled,
              const QStringList& customFieldCaptions, const QString& iconsFolder, QSize iconSize,
              TItemsFormats formats = {}, TAskInvChange askInvChange = {},
              QWidget* parent = nullptr);
    ~TfrmItems() override;

    TfrmTableScreen* Screen() const { return screen_; }
    // The key of the current item; 0 when there is none (or it is not saved yet).
    int CurrentItemId() const;
    // Shows the current item's tabs again.
    void RefreshItem();

    QTabWidget* tabItem = nullptr;
    // "Stock"
    QLabel* lblOnHandQty = nullptr;
    QLabel* lblTotalOnHandCost = nullptr;
    QLabel* lblAverageOnHandCost = nullptr;
    QPushButton* btnAddToStock = nullptr;
    // "Import items ..." and "Export items ..." (tab-separated text)
    QPushButton* btnImportItems = nullptr;
    QPushButton* btnExportItems = nullptr;
    QPushButton* btnRemoveFromStock = nullptr;
    QHash<QString, QCheckBox*> chkFlags;  // by Item column
    // "Ingredients"
    QTableWidget* grdComps = nullptr;
    QLabel* lblCompsTotalCost = nullptr;
    QPushButton* btnAddComp = nullptr;
    QPushButton* btnDeleteComp = nullptr;
    // "Price Schedules"
    TfrmPriceSchedules* pnlSchedules = nullptr;
    // "Sales Locations"
    QListWidget* lstSalesLocs = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* MakeStockTab();
    QWidget* MakeCompsTab();
    QWidget* MakeSchedulesTab();
    QWidget* MakeSalesLocsTab();
    void RefreshStock(int itemId);
    void RefreshComps(int itemId);
    void RefreshSalesLocs(int itemId);
    void btnAddToStockClick();
    void btnRemoveFromStockClick();
    void btnAddCompClick();
    void btnDeleteCompClick();
    void btnDeleteItemClick();
    std::optional<TInvChangeEntry> AskInvChange(const QString& caption);
    // Runs a database action; an error is shown and false returned.
    bool Guard(const std::function<void()>& action);

    TFbConnection& connection_;
    IPrompts& prompts_;
    TInvChange& ledger_;
    TItemsFormats formats_;
    TAskInvChange askInvChange_;
    TfrmTableScreen* screen_ = nullptr;
    QList<int> compIds_;  // itemcompid of each grid row
    bool filling_ = false;
    bool following_ = false;  // the grid's row is being shown
};
