#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class IPrompts;
class QPushButton;
class SettingsStore;
class TFbConnection;
class TfrmPriceSchedules;
class TfrmTableScreen;

// The modifiers window: the modifier categories, the modifiers of the selected category (name,
// price, barcode, price schedule flag, the stock item consumed with its quantity), and the
// selected modifier's price schedules. Rows are deleted without a question. The consumed item is
// chosen with the item search among stock items; its quantity is shown with the quantity format
// in use (InvQtyFormat, read each time so that a change of the preferences shows at once).

class TfrmModifiers : public QWidget {
    Q_OBJECT
public:
    TfrmModifiers(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                  std::function<QString()> qtyFormat = {}, QWidget* parent = nullptr);
    ~TfrmModifiers() override;

    TfrmTableScreen* scrModCats = nullptr;
    TfrmTableScreen* scrModifiers = nullptr;
    TfrmPriceSchedules* pnlSchedules = nullptr;
    QPushButton* btnChooseStockItem = nullptr;

    // The keys of the selected category and modifier; 0 when none (or not saved yet).
    int CurrentModCatId() const;
    int CurrentModifierId() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows the grid's current row in the screen's form; false while already doing so.
    bool Follow(TfrmTableScreen* screen, int row);
    void FillStockItems();
    // Shows the modifiers of the selected category, then that modifier's schedules.
    void SyncModifiers();
    void SyncSchedules();
    void btnChooseStockItemClick();
    // The quantity in the quantity format, and the chooser usable while a row is edited.
    void ShowModifierExtras();

    TFbConnection& connection_;
    IPrompts& prompts_;
    std::function<QString()> qtyFormat_;
    int shownModCatId_ = -1;
    bool following_ = false;
};
