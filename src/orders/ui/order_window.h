#pragma once

// The order window: the order lines with their modifiers, the item code field and the totals
// with the grand total in large figures on the left; category and item tiles on the right; the
// commands in a band along the bottom with Close Order as the largest button. Tiles and
// commands are packed in as many columns as their captions allow at the window's width, so
// that no caption is cut on a small screen. It shows the state of TOrderEntry and forwards what
// is done to it.

#include <QFont>
#include <QHash>
#include <QWidget>
#include <array>

#include "orders/order_entry.h"

class QAbstractItemView;
class QComboBox;
class QCompleter;
class QStandardItemModel;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QTableWidget;
class QTimer;
class QVBoxLayout;

// Sets the workflow's discount hooks to the "Discount" dialog and the predefined list.
void InstallDiscountDialogs(TOrderEntry& entry, TFbConnection& connection,
                            const TCurrencySettings& currency, bool allowCurrency);

class TfrmOrder : public QWidget {
    Q_OBJECT
public:
    // clock: the time the elapsed time of the order is counted to; prefs: the live preferences
    // (quantities are shown with their InvQtyFormat).
    TfrmOrder(TOrderEntry& entry, const TCurrencySettings& currency, const TPrefs& prefs,
              const IClock& clock, QWidget* parent = nullptr);

    // Shows the workflow's state again (after every load and change).
    void RefreshView();
    // The program's one way of closing an order (with what follows a close), run by the Close
    // Order button in place of the workflow's bare close.
    void SetCloseOrder(std::function<void()> close) { closeOrder_ = std::move(close); }
    // Runs a step of a button, key or the code field through the guard; after an error the
    // window shows the order as stored.
    void Run(const std::function<void()>& step);
    // The list of items offered under the code field while typing (AutoSearchItem).
    QAbstractItemView* CodeSuggestions() const;
    // The flagged-items panel: what the customer display shows (PoleOnFlagged); hidden while
    // there is nothing to show.
    void ShowDisplayText(const QString& text);

    QLabel* lblOrder = nullptr;
    QLabel* lblTime = nullptr;
    QLineEdit* edtCode = nullptr;
    QComboBox* cbxTag = nullptr;
    QLineEdit* edtAddress = nullptr;
    QTableWidget* grdLines = nullptr;
    QLabel* lblTotal = nullptr;
    QPushButton* btnBackToTop = nullptr;
    // Paging through the category and item tiles, a page at a time.
    QPushButton* btnCatsPrev = nullptr;
    QPushButton* btnCatsNext = nullptr;
    QPushButton* btnItemsPrev = nullptr;
    QPushButton* btnItemsNext = nullptr;
    QLabel* lblItemsPage = nullptr;
    QLabel* lblElapsed = nullptr;
    QLabel* lblFlagged = nullptr;
    QTimer* tmrService = nullptr;
    // The command the cashier presses most, larger than the others.
    QPushButton* btnCloseOrder = nullptr;
    // Shown in the last place of the commands when they take more than two rows: a menu of the
    // commands that did not fit (and of More Actions itself).
    QPushButton* btnMoreCommands = nullptr;
    // The commands behind btnMoreCommands (none while every command fits).
    const QList<QPushButton*>& OverflowCommands() const { return overflow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The code field takes the keyboard (and the scanner's keystrokes) whenever the screen shows.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void edtCodeTextEdited(const QString& text);
    void edtCodeReturnPressed();
    int SelectedRow() const;
    QPushButton* AddCommand(const QString& caption, TEntryCommand command,
                            std::function<void()> run);
    QPushButton* PooledTile(QList<QPushButton*>& pool, int index, QWidget* panel, bool category);
    void FillTiles(QList<QPushButton*>& pool, QList<QWidget*>& shown, QList<int>& keys,
                   const QList<QPair<int, QString>>& tiles, QWidget* panel, bool category);
    void FillCategories();
    // A sum formatted in the money format: a change of it tells that the format changed.
    QString MoneyProbe() const;
    void FillItems();
    void FillLines();
    void FillTotals();
    void FillHeaderFields();
    void HeaderFieldsEdited();
    void tmrServiceTimer();
    // Packs the visible buttons into grid in as many equal columns as fit its width.
    // cell: the least width of a column (0: the widest button's).
    void PackTiles(QGridLayout* grid, const QList<QWidget*>& buttons, int width, int cell = 0);
    // The width and height of an item tile: the tile size of the preferences, at least what
    // two lines of a name and the price need.
    int ItemTileWidth() const;
    int ItemTileHeight() const;
    // The width a tile has in the columns the item area holds now (at least ItemTileWidth()).
    int ItemCaptionWidth() const;
    // An item's caption on its tile: the name in at most two lines (the rest elided), the price
    // on the third.
    QString ItemTileCaption(const QString& name, const QString& price) const;
    void btnMoreCommandsClick();
    void PackCommands();
    void PackCatalogue();
    // Page sizes from the tiles that fit the catalogue's room (the workflow reads its pages
    // again when they change).
    // mayGrow: false after new captions, when the page may only lose tiles.
    void FitPages(bool mayGrow);
    void FillPagers();
    // Font sizes and button heights that follow the window's height (the grand total above all).
    void ScaleToHeight();
    // The preferences the window shows by: the code field, and the fonts of the lines, the
    // totals and the grand total (applied again only when they changed).
    void ApplyPrefs();
    // AutoSearchItem: the items whose names hold what is typed, offered under the code field.
    void OfferSuggestions(const QString& text);

    TOrderEntry& entry_;
    const TCurrencySettings& currency_;
    const TPrefs& prefs_;
    const IClock& clock_;
    // The lines as last shown: their figures, texts and the texts' widths (in shownFont_, with
    // the formats that gave shownFormats_). Formatting and measuring the texts is most of a
    // refresh of a long order, and a refresh changes a line or two.
    struct TShownLine {
        bool valid = false;
        double qty = 0, price = 0, amount = 0;
        std::array<QString, 4> cells;  // name, quantity, price, amount
        std::array<int, 4> widths{-1, -1, -1, -1};
    };
    QList<TShownLine> shown_;
    QFont shownFont_;
    QString shownFormats_;
    // The widths of the figure columns' titles in shownFont_ (-1: not measured yet).
    std::array<int, 4> headerWidths_{-1, -1, -1, -1};
    // The order whose lines set the figure columns' widths: within one order they only grow, so
    // that the columns hold still while lines come and go.
    int widthsOrder_ = 0;
    // The workflow's change count whose line the cursor was put on.
    int shownChange_ = 0;
    QGridLayout* pnlCats_ = nullptr;
    QGridLayout* pnlItems_ = nullptr;
    QGridLayout* pnlTotals_ = nullptr;
    QGridLayout* pnlCommands_ = nullptr;
    QLabel* lblDiscountCaption_ = nullptr;
    QLabel* lblDiscount_ = nullptr;
    QWidget* pnlCommandsBox_ = nullptr;
    QWidget* pnlCatsBox_ = nullptr;
    QWidget* pnlItemsBox_ = nullptr;
    QScrollArea* scrCats_ = nullptr;
    QScrollArea* scrItems_ = nullptr;
    QWidget* pnlCatPager_ = nullptr;
    QWidget* pnlItemPager_ = nullptr;
    bool fitting_ = false;
    // The font rules of the preferences as last put into the style sheet.
    QString fontRules_;
    int captionWidth_ = 0;  // ItemCaptionWidth() when the captions were made
    QCompleter* cmpCode_ = nullptr;
    QStandardItemModel* suggestions_ = nullptr;
    int totalScale_ = 0, touchScale_ = 0;
    bool catalogueCheckPending_ = false;
    QList<QPair<QPushButton*, TEntryCommand>> commands_;
    QList<QPushButton*> primaryCommands_;  // large, below the tiles
    QList<QPushButton*> overflow_;
    QList<QWidget*> catButtons_, itemButtons_, totalLabels_;
    QList<int> catKeys_, itemKeys_;
    // What the tiles were last filled from: a refresh after a scan changes the lines, not the
    // catalogue, and every tile's price was formatted and its tooltip set again at every scan.
    QList<QPair<int, QString>> filledCatTiles_;
    QList<TCatalogueItem> filledItems_;
    QString filledMoney_;  // MoneyProbe() then
    bool filledOpen_ = false;
    QList<QPushButton*> catPool_, itemPool_;  // every tile made so far, shown or not
    // What each grid of tiles or commands holds, in how many columns.
    struct TPacking {
        QList<QWidget*> buttons;
        int columns = 0;
    };
    QHash<QGridLayout*, TPacking> packed_;
    std::function<void()> closeOrder_;
};
