/*
 * Wires selling into the main window. It registers the order commands and installs on the root the
 * windows a sale opens: payment, gift card, modifiers and the order entry's dialogs. The order
 * screen and the orders list are made on first use and held in QPointers, so a log off that
 * removes them leaves nulls and the next use makes new ones. The enabled state of the order
 * commands follows the current screen through UpdateOrderCommands, which runs on each screen
 * change and each entry state change. Card payments build their gateway, vault and journal inside
 * the payment callback, from the preferences as they are at that moment.
 */
#include "app/ui/selling_module.h"

#include <QDir>

#include "app/backup.h"
#include "app/service_commands.h"
#include "app/till_root.h"
#include "app/ui/main_window.h"
#include "core/log.h"
#include "core/messages.h"
#include "orders/commission.h"
#include "orders/modifier_choice.h"
#include "orders/order_choosers.h"
#include "orders/order_moves.h"
#include "orders/ui/choose_client_dialog.h"
#include "orders/ui/choose_modifiers_dialog.h"
#include "orders/ui/order_discs_window.h"
#include "orders/ui/order_moves_dialogs.h"
#include "orders/ui/order_window.h"
#include "orders/ui/orders_list_window.h"
#include "orders/ui/refund_item_dialog.h"
#include "payments/card_gateway_control.h"
#include "payments/card_gateway_xml.h"
#include "payments/card_journal.h"
#include "payments/card_vault.h"
#include "payments/payment_methods.h"
#include "payments/take_payment.h"
#include "payments/ui/card_windows.h"
#include "payments/ui/gift_cards_window.h"
#include "payments/ui/payment_methods_window.h"
#include "payments/ui/take_payment_window.h"
#include "widgets/guarded_command.h"

TSellingModule::TSellingModule(TTillRoot& root, TfrmMain& window) : root_(root), window_(window) {
    InstallWindows();
    RegisterCommands();
    window_.AddScreenChangedHandler([this] { UpdateOrderCommands(); });
    window_.AddLogOffHandler([this] { DropScreens(); });
    // Settings changes reach only screens already made; the QPointer checks skip those not yet
    // created or already removed.
    root_.AddSettingsChangedHandler([this] {
        if (screen_) screen_->RefreshView();
        if (ordersScreen_) ordersScreen_->SettingsChanged();
    });
    window_.SetHomeAfterLogin([this] { ShowOrderScreenAsItIs(); });
    // A scanned code goes into the order shown.
    window_.AddScannerHandler([this](const QString& code) {
        // Returning false reports the code as not taken when the order screen is not current or
        // selling is not made.
        if (!OrderScreenShown()) return false;
        Selling().entry.Scanned(code);
        return true;
    });
}

TSellingModule::~TSellingModule() = default;

ICardGateway* TSellingModule::CardGateway() {
    const TPrefs& p = root_.Prefs();
    // CCGateway 1 selects the control gateway, made once and kept with its card control for later
    // calls. CCGateway 0 selects the XML gateway, and any other value gives no gateway.
    if (p.CCGateway == 1) {
        if (!controlGateway_) {
            cardControl_ = std::make_unique<TNoCardControl>();
            TControlGatewaySettings s;
            s.MerchantId = p.CCMerchantID;
            s.TerminalId = p.CCTerminalID;
            s.SecureDevice = p.CCSecureDevice;
            s.HostList = p.CCHostList;
            s.Password = p.CCClientServerPassword;
            s.PadType = p.CCPadType;
            s.ComPort = p.CCCOMPort;
            s.WorkstationId = root_.Session().workstationId;
            // The operator is read at each call, so a later login's worker is used, not the one at
            // construction.
            s.OperatorId = [this] { return root_.Session().workerId; };
            controlGateway_ = std::make_unique<TControlCardGateway>(s, *cardControl_);
        }
        return controlGateway_.get();
    }
    if (p.CCGateway != 0) return nullptr;
    TXmlGatewaySettings s;
    s.LoginId = p.CCAPILoginID;
    s.TransKey = p.CCTransKey;
    s.MarketType = p.CCMarketType;
    s.PostUrl = p.CCPOSTtoURL;
    THttpsOptions o;
    // The authorities trusted for the gateway; empty: the system's.
    o.caFile = root_.Settings().ReadString(QStringLiteral("Main"), QStringLiteral("CCCAFile"), {});
    // The XML gateway is rebuilt on every call, replacing the previous one, so each payment uses
    // the current preferences.
    xmlGateway_ = std::make_unique<TXmlCardGateway>(s, std::make_unique<TCurlHttpsPoster>(o));
    return xmlGateway_.get();
}

TCardVault& TSellingModule::CardVault() {
    // The store's key: from the broker with the connection, else from a key file every
    // workstation of the store reads (CCKeyFile). The workstation's own key of earlier
    // versions still opens the cards it sealed.
    const QString keyFile =
        root_.Settings().ReadString(QStringLiteral("Main"), QStringLiteral("CCKeyFile"), {});
    // The vault is rebuilt on each call, replacing any earlier one, so a changed key file setting
    // takes effect at the next payment.
    vault_ = std::make_unique<TCardVault>(keyFile);
    vault_->SetStoreKey(root_.DM().CardKey());
    vault_->SetOldKeyFile(TCardVault::OldKeyFile());
    return *vault_;
}

void TSellingModule::InstallWindows() {
    TSellingWindows w;
    // Each call builds the payment service, the card services and the payment window afresh, and
    // returns the window's result.
    w.takePayment = [this](TSelling& s, int orderId, int clientId, bool isDeposit) {
        TTillRoot& r = root_;
        TPaymentSettings settings(r.Prefs(), r.Program().Taxes, r.Program().Currency);
        settings.WorkerIsAdmin = r.Session().isAdmin;
        const TPrefs& p = r.Prefs();
        TCardSettings cardSettings;
        cardSettings.ProcessCreditCards = p.ProcessCreditCards;
        cardSettings.Gateway = p.CCGateway;
        cardSettings.ReadCardsByMSR = p.ReadCardsByMSR;
        cardSettings.AllowManualEntry = p.CCAllowManualEntry;
        cardSettings.AcceptOffline = p.CCAcceptOffline;
        // The card journal is opened in the data folder on first use and then kept for the
        // module's life.
        if (!journal_)
            journal_ = std::make_unique<TCardJournal>(
                QDir(r.Shell().DataFolder()).filePath(QStringLiteral("card-journal.jsonl")));
        // With card processing off, no gateway is passed and neither gateway is made.
        TCardPayments cards(cardSettings, p.ProcessCreditCards ? CardGateway() : nullptr,
                            CardVault(), *journal_, r.Prompts());
        InstallCardWindows(cards, r.CounterDevices().cardReader, nullptr);
        TTakePayment payment(r.Co(), r.Clock(), r.Prompts(), settings, r.Session(), &s.giftCards,
                             &cards);
        // The window gets an order's amount due through this callback, computed with the current
        // worker and the sale's totals settings.
        TfrmTakePayment window(payment, [&r, &s](int id) {
            return OrderAmountDue(r.Co(), id, r.Session().workerId, s.totalsSettings);
        });
        window.SetOpenDrawerHandler([&r] { r.OpenCashDrawer(); });
        if (const auto& added = r.CounterDevices().paymentAdded) {
            payment.SetPaymentAddedHandler([&r, &s, orderId, isDeposit,
                                            added](const TPaymentDisplay& f) {
                // For a deposit the due is taken as 0, so the display gets minus the net paid.
                // Otherwise it gets what remains: a due of 50.00 and a net of 20.00 give 30.00.
                const double due = isDeposit ? 0
                                             : OrderAmountDue(r.Co(), orderId, r.Session().workerId,
                                                              s.totalsSettings);
                added(f, due - f.TotalNet);
            });
        }
        return window.TakePayment(orderId, clientId, isDeposit);
    };
    // Selling a gift-card item: the worker picks the card sold with it.
    w.chooseGiftCardForOrder = [this](TSelling& s, int, int soItemId) {
        TGiftCardsWindowOptions options;
        options.mode = 1;
        options.soItemId = soItemId;
        options.canCreate = s.rights.canCreateGiftCards;
        ShowGiftCards(root_.Co(), root_.Settings(), root_.Prompts(), root_.Clock(), options);
    };
    // An item of a modifier category: the line's modifiers are chosen on the chooser.
    w.chooseModifiers = [this](TSelling& s, int menuItemId, int modCatId) {
        TModifierChoice choice(root_.Co(), s.store, menuItemId, modCatId,
                               root_.Prefs().UseBarcodeReader);
        // With nothing to offer, the item is accepted without the chooser. Otherwise the result is
        // false only when the choice was closed.
        if (choice.Offered().isEmpty()) return true;
        TfrmChooseModifiers dlg(choice, root_.Program().Currency, root_.Prompts());
        dlg.exec();
        return !choice.Closed();
    };
    w.installDialogs = [this](TSelling& s) {
        TTillRoot& r = root_;
        TFbConnection& co = r.Co();
        InstallDiscountDialogs(s.entry, co, r.Program().Currency, r.Prefs().AllowCurrencyDiscounts);
        TOrderEntryHooks& hooks = s.entry.Hooks();
        hooks.chooseClient = [&co](int orderId) {
            // If no client is chosen, the order's client is left as it is.
            if (const auto client = AskClient(co)) SetOrderClient(co, orderId, *client);
        };
        hooks.chooseItem = [&r](const QString& text) {
            // With sales locations in use, the search is limited to the session's sales location;
            // otherwise no location is passed.
            return ChooseItemByName(r.Co(), r.Prompts(), text,
                                    r.Prefs().UseSalesLocations
                                        ? std::optional<int>(r.Session().salesLocId)
                                        : std::nullopt);
        };
        hooks.chooseCommission = [&r](int, int menuItemId) {
            TPromptWorkerChooser workers(r.Co(), r.Prompts());
            ChooseCommission(r.Co(), r.Program().Currency, menuItemId, r.Prompts(), workers);
        };
        hooks.creditClientTypeCommission = [&r](int orderId) {
            TPromptWorkerChooser workers(r.Co(), r.Prompts());
            CreditClientTypeCommission(r.Co(), r.Program().Currency, orderId, workers);
        };
        hooks.refundItem = [&r, &s](int, int menuItemId) {
            RunRefundItemDialog(r.Co(), &s.totals, menuItemId);
        };
        // Any choice made runs the split; whether Split is offered follows the entry's Split
        // command.
        hooks.moreActions = [this](int) {
            const auto chosen = AskMoreActions(Selling().entry.CommandShown(TEntryCommand::Split));
            if (chosen) SplitCurrentOrder();
        };
        // Each change of the entry's state re-evaluates which order commands are enabled.
        s.entry.SetOnStateChanged([this] { UpdateOrderCommands(); });
    };
    root_.SetSellingWindows(std::move(w));
}

void TSellingModule::RegisterCommands() {
    // Command names are Latin-1 constants, turned into the QString keys the window registers.
    const auto Bind = [this](const char* name, std::function<void()> handler) {
        window_.RegisterCommand(QString::fromLatin1(name), std::move(handler));
    };
    Bind(Cmd::actNewOrder, [this] { OpenOrderScreen(otSalesOrder); });
    Bind(Cmd::actNewQuote, [this] { OpenOrderScreen(otQuote); });
    Bind(Cmd::actOrders, [this] { OpenOrdersList(otSalesOrder); });
    Bind(Cmd::actQuotes, [this] { OpenOrdersList(otQuote); });
    Bind(Cmd::actCloseOrder, [this] { CloseOrderCommand(); });
    Bind(Cmd::actSplitOrder, [this] { SplitOrderCommand(); });
    Bind(Cmd::actTransferOrder, [this] { TransferOrderCommand(); });
    Bind(Cmd::actPrintBill, [this] {
        if (OrderScreenShown()) Selling().entry.PrintBill();
    });
    Bind(Cmd::actGiftCards, [this] {
        TGiftCardsWindowOptions options;
        options.canCreate = SellingRightsOf(root_.Session()).canCreateGiftCards;
        ShowGiftCards(root_.Co(), root_.Settings(), root_.Prompts(), root_.Clock(), options);
    });
    Bind(Cmd::actShowPaymentMethods, [this] {
        TPaymentMethods methods(root_.Co());
        TfrmPaymentMethods dlg(methods, root_.Prompts());
        window_.RunDialog(dlg);
    });
    Bind(Cmd::actDiscounts, [this] {
        TfrmOrderDiscs dlg(root_.Co(), root_.Prompts(), root_.Program().Currency, &window_);
        window_.RunDialog(dlg);
    });
    Bind(Cmd::mniService, [this] {
        TServiceCommands service(
            root_.Co(), root_.Prompts(), [this](const QString& s) { window_.ShowStatus(s); },
            [this](QString* error) {
                // Local files that do not exist yet have nothing to lose: only a backup that
                // could not be written stops the renumbering.
                QString archive;
                return BackupLocalFiles(root_.Shell().DataFolder(), root_.Clock().Now(), &archive,
                                        error) != TBackupResult::Failed;
            });
        // The list's selected order is passed only when the list is made, visible and has a
        // selection (id 0 means none).
        std::optional<int> selected;
        if (ordersScreen_ && ordersScreen_->isVisible() && ordersScreen_->SelectedOrderId() != 0)
            selected = ordersScreen_->SelectedOrderId();
        service.RenumberOrders(selected);
    });
    Bind(Cmd::mniService2, [this] {
        TServiceCommands service(root_.Co(), root_.Prompts(), {}, {});
        // The next-order-number override round-trips through the dialog: its current value is
        // shown, and whatever the dialog leaves is stored back, even unchanged.
        int next = root_.NextOrderNoOverride();
        service.AskNextOrderNumber(next);
        root_.SetNextOrderNoOverride(next);
    });
}

TSelling& TSellingModule::Selling() {
    return root_.Selling();
}

TfrmOrder& TSellingModule::Screen() {
    TSelling& s = Selling();
    // Made on the first call. After a log off removes it, the QPointer is null and a new screen is
    // made from the current selling objects.
    if (!screen_) {
        screen_ = new TfrmOrder(s.entry, root_.Program().Currency, root_.Prefs(), root_.Clock());
        // The button closes as the menu and the key do. It is run once the click has returned:
        // a log off after the close removes this screen, button and all.
        screen_->SetCloseOrder([this] {
            QMetaObject::invokeMethod(
                &window_, [this] { window_.Execute(Cmd::actCloseOrder); }, Qt::QueuedConnection);
        });
        window_.SetScreenLeaveHandler(screen_, [this] {
            // Leaving the order window stores the order as it stands.
            if (TSelling* sel = root_.SellingIfMade()) sel->entry.Leave();
        });
    }
    return *screen_;
}

void TSellingModule::DropScreens() {
    // The screens show the leaving worker's services: they go first.
    window_.RemoveScreen(ordersScreen_);
    // The four commands are re-enabled, so a disabled state left by the old screen does not carry
    // over while no order screen exists.
    window_.RemoveScreen(screen_);
    for (const char* name :
         {Cmd::actPrintBill, Cmd::actCloseOrder, Cmd::actSplitOrder, Cmd::actTransferOrder})
        window_.SetCommandEnabled(QString::fromLatin1(name), true);
}

void TSellingModule::ShowOrderScreenAsItIs() {
    TfrmOrder& screen = Screen();
    window_.ShowScreen(&screen, LookupMessage(64, QStringLiteral("Order")));
    TOrderEntry& e = Selling().entry;
    e.ShowOrder(0, otSalesOrder, e.TableId());
}

void TSellingModule::NewOrderForClient(int clientId) {
    TfrmOrder& screen = Screen();
    window_.ShowScreen(&screen, LookupMessage(64, QStringLiteral("Order")));
    Selling().entry.OpenOrderWindow(otSalesOrder, clientId);
}

void TSellingModule::ShowOrder(int orderId, int kind, int tableId) {
    TfrmOrder& screen = Screen();
    // A quote (otQuote) gets the Quote title; every other kind is titled Order.
    window_.ShowScreen(&screen, kind == otQuote ? LookupMessage(889, QStringLiteral("Quote"))
                                                : LookupMessage(64, QStringLiteral("Order")));
    Selling().entry.ShowOrder(orderId, kind, tableId);
}

void TSellingModule::OpenOrderScreen(int kind) {
    TfrmOrder& screen = Screen();
    window_.ShowScreen(&screen, kind == otQuote ? LookupMessage(889, QStringLiteral("Quote"))
                                                : LookupMessage(64, QStringLiteral("Order")));
    Selling().entry.OpenOrderWindow(kind);
}

void TSellingModule::OpenOrdersList(int kind) {
    TSelling& s = Selling();
    if (!ordersScreen_) {
        // Made once; the backup callback and the show-order handler are set only at that time.
        ordersScreen_ = new TfrmOrdersList(s.Orders(), root_.Settings(), root_.Program().Main,
                                           root_.Prefs(), root_.Program().Currency);
        // Deleting the orders of a period starts with a backup; only one that could not be
        // written stops it.
        s.Orders().SetBackup([this](QString* error) {
            QString archive;
            return BackupLocalFiles(root_.Shell().DataFolder(), root_.Clock().Now(), &archive,
                                    error) != TBackupResult::Failed;
        });
        ordersScreen_->onShowOrder = [this](int orderId, int orderKind) {
            window_.Guarded([&] {
                TfrmOrder& screen = Screen();
                window_.ShowScreen(&screen, orderKind == otQuote
                                                ? LookupMessage(889, QStringLiteral("Quote"))
                                                : LookupMessage(64, QStringLiteral("Order")));
                Selling().entry.ShowOrder(orderId, orderKind);
            });
        };
    }
    // The mode is set on every call, so one list screen serves both orders and quotes.
    ordersScreen_->SetMode(kind);
    window_.ShowScreen(ordersScreen_, kind == otQuote
                                          ? LookupMessage(906, QStringLiteral("Quotes"))
                                          : LookupMessage(170, QStringLiteral("Orders")));
}

bool TSellingModule::OrderScreenShown() const {
    // All three checks are needed: the screen may not exist yet, selling may not be made, or
    // another screen may be current.
    return screen_ && root_.SellingIfMade() && window_.CurrentScreen() == screen_;
}

bool TSellingModule::OrderScreenHasOpenSale() const {
    // SellingIfMade is non-null here because OrderScreenShown has already checked it.
    return OrderScreenShown() && root_.SellingIfMade()->entry.HasOpenSalesOrder();
}

void TSellingModule::CloseOrderCommand() {
    // A key can reach the command on any screen, but it acts only on the order screen.
    if (!OrderScreenShown()) return;
    // Cash drawer mode 2 of the bill configuration: the drawer opens on "Close Order".
    if (root_.Settings().ReadInteger(QStringLiteral("frmBillConfig"),
                                     QStringLiteral("CashDrawerMode"), 0) == 2)
        root_.OpenCashDrawer();
    // An "Order number change" is used up by the order it numbers, not by a close: one set while
    // this order was on screen is for the next order.
    if (!Selling().entry.CloseOrder()) return;
    // Setting 1 goes to the orders list and 2 to the clients window; any other value stays where
    // the close left off.
    switch (root_.Prefs().WindowAfterCloseOrder) {
        case 1:
            window_.Execute(Cmd::actOrders);
            break;
        case 2:
            window_.Execute(Cmd::actClients);
            break;
        default:
            break;
    }
    if (root_.Program().Main.LogOffAfterCloseOrder) window_.LogOff();
}

void TSellingModule::SplitCurrentOrder() {
    TSelling& s = Selling();
    TOrderEntry& e = s.entry;
    // The right is checked here because the More Actions hook reaches this without
    // SplitOrderCommand's checks.
    if (!s.rights.entry.canSplit) return;
    // The entry is updated before the dialog works on the order, and GetOrder reloads it
    // afterwards to show what remains.
    e.UpdateAll();
    RunSplitOrderDialog(root_.Co(), s.store, &s.totals, e.OrderId(), e.Kind(), e.TableId(),
                        root_.Prefs().InvQtyFormat);
    e.GetOrder();
}

void TSellingModule::SplitOrderCommand() {
    // Both an open sale and a shown Split command are required, and SplitCurrentOrder then checks
    // the split right.
    if (!OrderScreenHasOpenSale() || !Selling().entry.CommandShown(TEntryCommand::Split)) return;
    SplitCurrentOrder();
}

void TSellingModule::TransferOrderCommand() {
    if (!OrderScreenHasOpenSale()) return;
    TSelling& s = Selling();
    // A key reaches the command while its button is hidden: the right is checked here.
    if (!s.rights.canTransfer) return;
    TOrderEntry& e = s.entry;
    const std::optional<QString> code = AskTransferDestination();
    if (!code) return;
    // The entry is updated before the transfer works on the order.
    e.UpdateAll();
    const TTransferResult r = TransferOrder(root_.Co(), s.store, root_.Prompts(), &s.totals,
                                            e.OrderId(), e.TableId(), *code);
    // On success the entry moves to the destination table. If the order was closed elsewhere it
    // reloads; any other failure leaves the entry as it was.
    if (r.Ok())
        e.ShowTable(r.tableId);
    else if (r.outcome == TTransferOutcome::ClosedElsewhere)
        e.GetOrder();
}

void TSellingModule::UpdateOrderCommands() {
    TSelling* s = root_.SellingIfMade();
    if (!s || !screen_) return;
    TOrderEntry& e = s->entry;
    // Away from the order screen, Print Bill stays enabled and the other three keep their last
    // state, since each command checks the screen itself.
    if (window_.CurrentScreen() != screen_) {
        window_.SetCommandEnabled(Cmd::actPrintBill, true);
        return;
    }
    window_.SetCommandEnabled(Cmd::actPrintBill, e.CommandShown(TEntryCommand::PrintBill));
    window_.SetCommandEnabled(Cmd::actCloseOrder, e.CommandShown(TEntryCommand::CloseOrder));
    const bool sale = e.HasOpenSalesOrder();
    // Split and Transfer need an open sales order as well as the worker's right.
    window_.SetCommandEnabled(Cmd::actSplitOrder, sale && s->rights.entry.canSplit);
    window_.SetCommandEnabled(Cmd::actTransferOrder, sale && s->rights.canTransfer);
}
