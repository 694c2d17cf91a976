#pragma once

#include <QPointer>

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "orders/ui/order_window.h"
#include "orders/ui/orders_list_window.h"

class QWidget;
class ICardGateway;
class TCardJournal;
class TCardVault;
class TNoCardControl;
class TControlCardGateway;
class TfrmMain;
class TSelling;
class TTillRoot;

// Selling in the main window: the order window and the orders list as screens, the commands
// that act on them (New Order, Orders..., Close Order, Split, Transfer, Print Bill, gift cards,
// payment methods, discounts, the order renumbering of the service menu), and the windows a
// sale opens (payment, gift card for an order, the order window's dialogs) set on the root.
class TSellingModule {
public:
    TSellingModule(TTillRoot& root, TfrmMain& window);
    ~TSellingModule();

    // The order window's screen and the orders list, once made (else nullptr).
    TfrmOrder* OrderScreen() const { return screen_; }
    TfrmOrdersList* OrdersListScreen() const { return ordersScreen_; }
    // The order window with a new sales order for this client (0: none), as for a caller.
    void NewOrderForClient(int clientId);
    // The order window with this order (the clients window's Show Order, Choose for Order).
    void ShowOrder(int orderId, int kind, int tableId = 0);

private:
    void RegisterCommands();
    void InstallWindows();
    TSelling& Selling();
    TfrmOrder& Screen();
    void DropScreens();
    void OpenOrderScreen(int kind);
    // The order screen in order mode with the table's newest open order, nothing new started
    // (the first show and after a login).
    void ShowOrderScreenAsItIs();
    void OpenOrdersList(int kind);
    void CloseOrderCommand();
    void SplitOrderCommand();
    void SplitCurrentOrder();
    void TransferOrderCommand();
    bool OrderScreenShown() const;
    bool OrderScreenHasOpenSale() const;
    // Print Bill, Close Order, Split Order and Transfer Order follow the order screen.
    void UpdateOrderCommands();

    // The card gateway CCGateway chooses, as the settings are now; the control gateway keeps
    // its session for the program's life.
    ICardGateway* CardGateway();
    TCardVault& CardVault();

    TTillRoot& root_;
    TfrmMain& window_;
    std::unique_ptr<ICardGateway> xmlGateway_;
    std::unique_ptr<TNoCardControl> cardControl_;
    std::unique_ptr<TControlCardGateway> controlGateway_;
    std::unique_ptr<TCardVault> vault_;
    // Card approvals until their rows are committed, in the data folder.
    std::unique_ptr<TCardJournal> journal_;
    QPointer<TfrmOrder> screen_;
    QPointer<TfrmOrdersList> ordersScreen_;
};
