#include "app/ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_session.h"
#include "app/login_flow.h"
#include "app/permissions.h"
#include "app/sec_roles_flow.h"
#include "app/service_commands.h"
#include "app/shifts_flow.h"
#include "app/themes.h"
#include "widgets/form_geometry.h"
#include "app/ui/login_dialog.h"
#include "app/ui/preferences_window.h"
#include "app/ui/prop_settings_window.h"
#include "app/ui/sec_roles_window.h"
#include "app/ui/shifts_window.h"
#include "app/ui/welcome_dialog.h"
#include "app/ui/workers_window.h"
#include "app/web_addresses.h"
#include "app/workers_flow.h"
#include "core/clock.h"
#include "core/messages.h"
#include "app/backup.h"
#include "data/data_module.h"
#include "data/ui/locations_window.h"
#include "inventory/inv_change.h"
#include "inventory/stock_entry.h"
#include "inventory/ui/choose_inv_change_dialog.h"
#include "orders/commission.h"
#include "orders/order_adapters.h"
#include "orders/order_choosers.h"
#include "orders/order_entry.h"
#include "orders/order_moves.h"
#include "orders/order_store.h"
#include "orders/order_totals.h"
#include "orders/orders_list.h"
#include "orders/ui/catalogue_screens.h"
#include "orders/ui/choose_client_dialog.h"
#include "payments/ui/gift_cards_window.h"
#include "orders/ui/items_window.h"
#include "orders/ui/modifiers_window.h"
#include "orders/ui/order_discs_window.h"
#include "orders/ui/order_moves_dialogs.h"
#include "orders/ui/order_window.h"
#include "orders/ui/orders_list_window.h"
#include "payments/gift_card_payments.h"
#include "payments/payment_methods.h"
#include "payments/take_payment.h"
#include "payments/ui/payment_methods_window.h"
#include "payments/ui/take_payment_window.h"

namespace {
// The tool bar's buttons, in order.
const char* const kToolButtons[] = {"actNewQuote",    "actQuotes", "actNewOrder", "actOrders",
                                    "actClients",     "actShifts", "actEndOfDay", "actReports",
                                    "actEmailSender", "actLogOff"};
}  // namespace

// Everything a sale needs, for the worker logged in now. The payment window takes the payment;
// the order window closes the order afterwards.
struct TfrmMain::TSelling : IPaymentTaker {
    TAppShell& shell;
    IClock& clock;
    TOrderSession session;
    TTotalsSettings totalsSettings;
    TStoredGiftCards giftCards;
    std::unique_ptr<TOrderStore> store;
    std::unique_ptr<TStoredOrderTotals> totals;
    std::unique_ptr<TLedgerStock> stock;
    std::unique_ptr<TOrderEntry> entry;
    TfrmOrder* screen = nullptr;
    std::unique_ptr<TOrdersList> orders;
    TfrmOrdersList* ordersScreen = nullptr;

    TSelling(TAppShell& s, IClock& c, const TOrderSession& who)
        : shell(s),
          clock(c),
          session(who),
          totalsSettings(s.Program().Taxes, s.Program().Currency, s.Prefs(), s.Program().Main),
          giftCards(s.DM().co, c) {}

    bool TakePayment(int orderId, int clientId, bool isDeposit) override {
        TFbConnection& co = shell.DM().co;
        const TPaymentSettings settings(shell.Prefs(), shell.Program().Taxes,
                                        shell.Program().Currency);
        TTakePayment payment(co, clock, shell.Prompts(), settings,
                             TPaymentSession{session.workerId, session.workstationId}, &giftCards);
        TfrmTakePayment window(payment, [this, &co](int id) {
            return OrderAmountDue(co, id, session.workerId, totalsSettings);
        });
        return window.TakePayment(orderId, clientId, isDeposit);
    }
};

TfrmMain::TfrmMain(TAppShell& shell, TAppSession& session, IClock& clock, QWidget* parent)
    : QMainWindow(parent),
      shell_(shell),
      session_(session),
      clock_(clock),
      clockQuestions_(shell.DM().co, shell.Prompts(), session, clock) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tillora"));
    resize(1024, 720);

    BuildMenus();
    BindCommands();

    // Tool bar with the property logo.
    pnlTools_ = addToolBar(QStringLiteral("Standard"));
    pnlTools_->setObjectName(QStringLiteral("pnlTools"));
    pnlTools_->setMovable(false);
    pnlTools_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    imgLogo_ = new QLabel(pnlTools_);
    imgLogo_->setObjectName(QStringLiteral("imgLogo"));
    imgLogo_->setFixedHeight(48);
    pnlTools_->addWidget(imgLogo_);
    for (const char* name : kToolButtons) {
        pnlTools_->addAction(Action(QString::fromLatin1(name)));
        if (auto* button = qobject_cast<QToolButton*>(
                pnlTools_->widgetForAction(Action(QString::fromLatin1(name)))))
            button->setMinimumSize(96, 48);
    }

    // Header strip, central panel and status bar.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    pnlHeader_ = new QFrame(central);
    pnlHeader_->setObjectName(QStringLiteral("pnlHeader"));
    auto* headerLayout = new QVBoxLayout(pnlHeader_);
    lblHeader_ = new QLabel(pnlHeader_);
    lblHeader_->setObjectName(QStringLiteral("lblHeader"));
    headerLayout->addWidget(lblHeader_);
    layout->addWidget(pnlHeader_);
    pnlMain_ = new QStackedWidget(central);
    pnlMain_->setObjectName(QStringLiteral("pnlMain"));
    layout->addWidget(pnlMain_, 1);
    setCentralWidget(central);

    home_ = new QWidget(pnlMain_);
    auto* homeLayout = new QVBoxLayout(home_);
    lblWelcome_ = new QLabel(home_);
    lblWelcome_->setObjectName(QStringLiteral("lblWelcome"));
    lblWelcome_->setAlignment(Qt::AlignCenter);
    lblWelcome_->setWordWrap(true);
    lblWelcome_->setStyleSheet(QStringLiteral("font-size: 18pt;"));
    homeLayout->addWidget(lblWelcome_);
    pnlMain_->addWidget(home_);

    barStatus0_ = new QLabel(this);
    barStatus1_ = new QLabel(this);
    barStatus1_->setObjectName(QStringLiteral("barStatusWorker"));
    statusBar()->setObjectName(QStringLiteral("barStatus"));
    statusBar()->addWidget(barStatus0_, 1);
    statusBar()->addPermanentWidget(barStatus1_);
    RefreshCommands();
}

TfrmMain::~TfrmMain() {
    ResetSelling();  // the order window goes before the parts it shows
    shell_.MainWindowDestroy();
}

void TfrmMain::BuildMenus() {
    for (TMenu m : {TMenu::Action, TMenu::View, TMenu::Inventory, TMenu::Purchasing,
                    TMenu::Configuration, TMenu::Help})
        menus_.insert(static_cast<int>(m), menuBar()->addMenu(MenuCaption(m)));
    QMenu* view = Menu(TMenu::View);
    for (const TCommandDef& def : CommandTable()) {
        const QString name = QString::fromLatin1(def.name);
        auto* action = new QAction(QString::fromUtf8(def.caption), this);
        action->setObjectName(name);
        if (*def.key) action->setShortcut(QKeySequence(QString::fromLatin1(def.key)));
        actions_.insert(name, action);
        if (def.menu == TMenu::Toolbars) continue;  // placed below
        if (def.hiddenEntry) {
            addAction(action);  // a key of the window, never in a menu
            continue;
        }
        if (name == u"mniExit") Menu(TMenu::Action)->addSeparator();
        if (name == u"actFullScreen") view->addSeparator();
        Menu(def.menu)->addAction(action);
        // A hidden command still runs from its key.
        if (*def.key) {
            auto* key = new QShortcut(QKeySequence(QString::fromLatin1(def.key)), this);
            key->setEnabled(false);
            connect(key, &QShortcut::activated, this, [this, name] { Execute(name); });
            hiddenKeys_.insert(name, key);
        }
    }
    auto* toolbars = new QMenu(MenuCaption(TMenu::Toolbars), view);
    menus_.insert(static_cast<int>(TMenu::Toolbars), toolbars);
    for (const char* name : {"actToolbarStandard", "actToolbarHeader", "actToolbarStatus"}) {
        QAction* a = Action(QString::fromLatin1(name));
        a->setCheckable(true);
        toolbars->addAction(a);
    }
    view->addSeparator();
    view->addMenu(toolbars);
    mnuLanguage_ = view->addMenu(QStringLiteral("Language..."));
    mnuTheme_ = view->addMenu(QStringLiteral("Theme.."));
    Action(QStringLiteral("actFullScreen"))->setCheckable(true);
}

void TfrmMain::Bind(const char* name, std::function<void()> handler) {
    QAction* action = Action(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this,
            [this, name = QString::fromLatin1(name)] { Execute(name); });
    action->setProperty("bound", true);
    action->setData(QVariant::fromValue(static_cast<void*>(nullptr)));
    handlers_.insert(QString::fromLatin1(name), std::move(handler));
}

void TfrmMain::BindCommands() {
    Bind("actLogOff", [this] { actLogOffExecute(); });
    Bind("mniExit", [this] { close(); });
    Bind("actFullScreen", [this] { SetFullScreen(!shell_.Program().Main.FullScreen); });
    Bind("actToolbarStandard", [this] {
        shell_.Program().Main.ToolbarStandard = !shell_.Program().Main.ToolbarStandard;
        ApplyTitle();
    });
    Bind("actToolbarHeader", [this] {
        shell_.Program().Main.ToolbarHeader = !shell_.Program().Main.ToolbarHeader;
        ApplyTitle();
    });
    Bind("actToolbarStatus", [this] {
        shell_.Program().Main.ToolbarStatus = !shell_.Program().Main.ToolbarStatus;
        ApplyTitle();
    });
    Bind("actShowWorkers", [this] { actWorkersExecute(); });
    Bind("actSecRoles", [this] { actSecRolesExecute(); });
    Bind("actShifts", [this] { actShiftsExecute(); });
    Bind("actPreferences", [this] { actPreferencesExecute(); });
    Bind("actShowPropSettings", [this] { actPropSettingsExecute(); });
    Bind("mniSQLConsole", [this] { actSqlConsoleExecute(); });
    Bind("mniBackup", [this] { actBackupExecute(); });
    Bind("actContents", [this] {
        shell_.Prompts().OpenUrl(web_addresses::HelpTopic(QStringLiteral("msgfirststart")));
    });
    Bind("actAbout", [this] {
        QMessageBox::about(
            this, QStringLiteral("About Tillora"),
            QStringLiteral("<h2>Tillora %1</h2><p>Point of sale for retail shops.</p>")
                .arg(QStringLiteral(TILLORA_VERSION)));
    });
    Bind("mniService", [this] {
        TServiceCommands service(
            shell_.DM().co, shell_.Prompts(), [this](const QString& s) { barStatus0_->setText(s); },
            [this] {
                QString archive, error;
                return BackupLocalFiles(shell_.DataFolder(), clock_.Now(), &archive, &error) ==
                       TBackupResult::Ok;
            });
        std::optional<int> selected;
        if (selling_ && selling_->ordersScreen && selling_->ordersScreen->isVisible() &&
            selling_->ordersScreen->SelectedOrderId() != 0)
            selected = selling_->ordersScreen->SelectedOrderId();
        service.RenumberOrders(selected);
    });
    Bind("mniService2", [this] {
        TServiceCommands service(shell_.DM().co, shell_.Prompts(), {}, {});
        service.AskNextOrderNumber(nextOrderNoOverride_);
    });
    Bind("actWorkstations", [this] {
        OpenScreen(QStringLiteral("Workstations"), QStringLiteral("Workstations"), [this] {
            return new TfrmLocations(TLocationScreen::Kind::Workstations, shell_.DM().co,
                                     shell_.Settings(), shell_.Prompts());
        });
    });
    Bind("actSalesLocations", [this] {
        OpenScreen(QStringLiteral("SalesLocations"), QStringLiteral("Sales Locations"), [this] {
            return new TfrmLocations(TLocationScreen::Kind::SalesLocations, shell_.DM().co,
                                     shell_.Settings(), shell_.Prompts(),
                                     [this](int sales, int stock) {
                                         shell_.DM().SetCurrentLocations(sales, stock);
                                         session_.salesLocId = sales;
                                         session_.stockLocId = stock;
                                         UpdateStatus();
                                     });
        });
    });
    Bind("actStockLocations", [this] {
        OpenScreen(QStringLiteral("StockLocations"), QStringLiteral("Stock Locations"), [this] {
            return new TfrmLocations(TLocationScreen::Kind::StockLocations, shell_.DM().co,
                                     shell_.Settings(), shell_.Prompts());
        });
    });
    const auto iconSize = [this] {
        const TMainSettings& m = shell_.Program().Main;
        return QSize(m.ItemIconWidth > 0 ? m.ItemIconWidth : 64,
                     m.ItemIconHeight > 0 ? m.ItemIconHeight : 64);
    };
    Bind("actShowMenuItems", [this, iconSize] {
        OpenScreen(QStringLiteral("Items"), QStringLiteral("Menu Items"), [this, iconSize] {
            const TTaxSettings& t = shell_.Program().Taxes;
            const TPrefs& p = shell_.Prefs();
            TItemsFormats formats;
            formats.invQtyFormat = p.InvQtyFormat;
            formats.currency = shell_.Program().Currency;
            return new TfrmItems(shell_.DM().co, shell_.Settings(), shell_.Prompts(), Ledger(),
                                 {t.CalcTax, t.CalcTax2, t.CalcTax3, t.CalcTax4},
                                 {p.ItemCField1Name, p.ItemCField2Name, p.ItemCField3Name,
                                  p.ItemCField4Name, p.ItemCField5Name, p.ItemCField6Name,
                                  p.ItemCField7Name, p.ItemCField8Name, p.ItemCField9Name},
                                 shell_.DataFolder() + QStringLiteral("Icons"), iconSize(), formats,
                                 [this](const QString& caption) -> std::optional<TInvChangeEntry> {
                                     TfrmChooseInvChange d(this);
                                     d.SetCaption(caption);
                                     d.SetHeader(caption);
                                     if (d.exec() != QDialog::Accepted) return std::nullopt;
                                     return TInvChangeEntry{d.Qty(), d.Cost()};
                                 });
        });
    });
    Bind("actMenuItemModifiers", [this] {
        OpenScreen(QStringLiteral("ItemMods"), QStringLiteral("Menu Item Modifiers"), [this] {
            return new TfrmModifiers(shell_.DM().co, shell_.Settings(), shell_.Prompts());
        });
    });
    Bind("actShowMenuItemCats", [this, iconSize] {
        OpenScreen(QStringLiteral("ItemCats"), QStringLiteral("Menu Item Categories"),
                   [this, iconSize] {
                       return MakeCategoriesScreen(shell_.DM().co, shell_.Settings(),
                                                   shell_.Prompts(), iconSize())
                           .release();
                   });
    });
    Bind("actOrderTypes", [this] {
        OpenScreen(QStringLiteral("OrderTypes"), QStringLiteral("Order Types"), [this] {
            return MakeOrderTypesScreen(shell_.DM().co, shell_.Settings(), shell_.Prompts())
                .release();
        });
    });
    Bind("actOrderTags", [this] {
        OpenScreen(QStringLiteral("OrderTags"), QStringLiteral("Order Tags"), [this] {
            return MakeOrderTagsScreen(shell_.DM().co, shell_.Settings(), shell_.Prompts())
                .release();
        });
    });
    Bind("actNewOrder", [this] { OpenOrderScreen(otSalesOrder); });
    Bind("actNewQuote", [this] { OpenOrderScreen(otQuote); });
    Bind("actOrders", [this] { OpenOrdersList(otSalesOrder); });
    Bind("actQuotes", [this] { OpenOrdersList(otQuote); });
    Bind("actCloseOrder", [this] { CloseOrderCommand(); });
    Bind("actSplitOrder", [this] { SplitOrderCommand(); });
    Bind("actTransferOrder", [this] { TransferOrderCommand(); });
    Bind("actPrintBill", [this] {
        if (selling_ && CurrentScreen() == selling_->screen) selling_->entry->PrintBill();
    });
    Bind("actGiftCards", [this] {
        TGiftCardsWindowOptions options;
        options.canCreate = session_.isAdmin || session_.Can(17);
        ShowGiftCards(shell_.DM().co, shell_.Settings(), shell_.Prompts(), clock_, options);
    });
    Bind("actShowPaymentMethods", [this] {
        TPaymentMethods methods(shell_.DM().co);
        TfrmPaymentMethods dlg(methods, shell_.Prompts());
        RunDialog(dlg);
    });
    Bind("actDiscounts", [this] {
        TfrmOrderDiscs dlg(shell_.DM().co, shell_.Prompts(), shell_.Program().Currency, this);
        RunDialog(dlg);
    });
    // Commands whose screens come with later versions stay in their place, greyed.
    for (auto it = actions_.constBegin(); it != actions_.constEnd(); ++it) {
        if (handlers_.contains(it.key())) continue;
        it.value()->setEnabled(false);
        it.value()->setToolTip(QStringLiteral("Not available in this version"));
    }
}

TfrmMain::TSelling& TfrmMain::Selling() {
    if (selling_) return *selling_;
    const TOrderSession who{session_.workerId, session_.workstationId, session_.salesLocId,
                            session_.stockLocId};
    selling_ = std::make_unique<TSelling>(shell_, clock_, who);
    TSelling& s = *selling_;
    TFbConnection& co = shell_.DM().co;
    s.store =
        std::make_unique<TOrderStore>(co, shell_.Prompts(), clock_, shell_.Prefs(), s.session);
    s.store->SetCurrency(shell_.Program().Currency);
    s.store->SetNextOrderNoOverride(nextOrderNoOverride_);
    s.totals = std::make_unique<TStoredOrderTotals>(co, s.totalsSettings, s.session);
    s.stock = std::make_unique<TLedgerStock>(Ledger());
    s.store->SetTotals(s.totals.get());
    s.store->SetLedger(s.stock.get());
    TOrderEntryRights rights;
    rights.isAdmin = session_.isAdmin;
    rights.isCashier = session_.isCashier;
    rights.canDeleteOrders = session_.isAdmin;
    rights.canSplit = session_.Can(4);
    rights.canReopen = session_.isAdmin;
    rights.canChooseCommission = session_.isAdmin;
    rights.canPrintClosedBills = session_.isAdmin;
    rights.canSeeDiscountField = true;
    s.entry = std::make_unique<TOrderEntry>(co, *s.store, shell_.Prompts(), clock_, shell_.Prefs(),
                                            shell_.Program().Main, s.totalsSettings, rights);
    s.entry->SetPaymentTaker(&s);
    s.entry->SetLedger(s.stock.get());
    s.entry->SetOnStateChanged([this] { UpdateOrderCommands(); });
    InstallDiscountDialogs(*s.entry, co, shell_.Program().Currency,
                           shell_.Prefs().AllowCurrencyDiscounts);
    TOrderEntryHooks& hooks = s.entry->Hooks();
    hooks.chooseClient = [&co](int orderId) {
        if (const auto client = AskClient(co)) SetOrderClient(co, orderId, *client);
    };
    hooks.chooseItem = [this, &co](const QString& text) {
        return ChooseItemByName(co, shell_.Prompts(), text);
    };
    hooks.chooseCommission = [this, &co](int, int menuItemId) {
        TPromptWorkerChooser workers(co, shell_.Prompts());
        ChooseCommission(co, shell_.Program().Currency, menuItemId, shell_.Prompts(), workers);
    };
    hooks.creditClientTypeCommission = [this, &co](int orderId) {
        TPromptWorkerChooser workers(co, shell_.Prompts());
        CreditClientTypeCommission(co, shell_.Program().Currency, orderId, workers);
    };
    s.entry->Hooks().moreActions = [this](int) {
        const auto chosen = AskMoreActions(selling_->entry->CommandShown(TEntryCommand::Split));
        if (chosen) SplitCurrentOrder();
    };
    s.screen = new TfrmOrder(*s.entry, shell_.Program().Currency, clock_, pnlMain_);
    pnlMain_->addWidget(s.screen);
    return s;
}

TOrderEntry* TfrmMain::OrderEntry() const {
    return selling_ ? selling_->entry.get() : nullptr;
}

void TfrmMain::ResetSelling() {
    if (!selling_) return;
    for (QWidget* screen :
         {static_cast<QWidget*>(selling_->ordersScreen), static_cast<QWidget*>(selling_->screen)}) {
        if (!screen) continue;
        pnlMain_->removeWidget(screen);
        delete screen;
    }
    selling_.reset();
    for (const char* name : {"actPrintBill", "actCloseOrder", "actSplitOrder", "actTransferOrder"})
        SetCommandEnabled(QString::fromLatin1(name), true);
}

void TfrmMain::OpenOrdersList(int kind) {
    TSelling& s = Selling();
    if (!s.ordersScreen) {
        TOrdersListUser user;
        user.workerId = session_.workerId;
        user.isAdmin = session_.isAdmin;
        user.canDeleteOrders = session_.isAdmin;
        s.orders = std::make_unique<TOrdersList>(shell_.DM().co, shell_.Prompts(), clock_,
                                                 shell_.Prefs(), shell_.Program().Main,
                                                 shell_.Program().Currency, *s.store, user);
        s.ordersScreen = new TfrmOrdersList(*s.orders, shell_.Settings(), shell_.Program().Main,
                                            shell_.Prefs(), shell_.Program().Currency, pnlMain_);
        s.ordersScreen->onShowOrder = [this](int orderId, int orderKind) {
            TSelling& sel = Selling();
            ShowScreen(sel.screen, orderKind == otQuote
                                       ? LookupMessage(889, QStringLiteral("Quote"))
                                       : LookupMessage(64, QStringLiteral("Order")));
            sel.entry->ShowOrder(orderId, orderKind);
        };
        pnlMain_->addWidget(s.ordersScreen);
    }
    s.ordersScreen->SetMode(kind);
    ShowScreen(s.ordersScreen, kind == otQuote ? LookupMessage(906, QStringLiteral("Quotes"))
                                               : LookupMessage(170, QStringLiteral("Orders")));
}

QWidget* TfrmMain::OrdersListScreen() const {
    return selling_ ? selling_->ordersScreen : nullptr;
}

void TfrmMain::OpenOrderScreen(int kind) {
    TSelling& s = Selling();
    s.store->SetNextOrderNoOverride(nextOrderNoOverride_);
    ShowScreen(s.screen, kind == otQuote ? LookupMessage(889, QStringLiteral("Quote"))
                                         : LookupMessage(64, QStringLiteral("Order")));
    s.entry->OpenOrderWindow(kind);
}

void TfrmMain::CloseOrderCommand() {
    if (!selling_ || CurrentScreen() != selling_->screen) return;
    if (!selling_->entry->CloseOrder()) return;
    nextOrderNoOverride_ = 0;
    switch (shell_.Prefs().WindowAfterCloseOrder) {
        case 1:
            Execute(QStringLiteral("actOrders"));
            break;
        case 2:
            Execute(QStringLiteral("actClients"));
            break;
        default:
            break;
    }
    if (shell_.Program().Main.LogOffAfterCloseOrder) actLogOffExecute();
}

bool TfrmMain::OrderScreenHasOpenSale() const {
    return selling_ && CurrentScreen() == selling_->screen && selling_->entry->HasOpenSalesOrder();
}

void TfrmMain::SplitCurrentOrder() {
    TOrderEntry& e = *selling_->entry;
    e.UpdateAll();
    RunSplitOrderDialog(shell_.DM().co, *selling_->store, selling_->totals.get(), e.OrderId(),
                        e.Kind(), e.TableId());
    e.GetOrder();
}

void TfrmMain::SplitOrderCommand() {
    if (!OrderScreenHasOpenSale() || !selling_->entry->CommandShown(TEntryCommand::Split)) return;
    SplitCurrentOrder();
}

void TfrmMain::TransferOrderCommand() {
    if (!OrderScreenHasOpenSale()) return;
    TOrderEntry& e = *selling_->entry;
    const std::optional<QString> code =
        askTransferDestination_ ? askTransferDestination_() : AskTransferDestination();
    if (!code) return;
    e.UpdateAll();
    const TTransferResult r =
        TransferOrder(shell_.DM().co, *selling_->store, shell_.Prompts(), selling_->totals.get(),
                      e.OrderId(), e.TableId(), *code);
    if (r.Ok())
        e.ShowTable(r.tableId);
    else if (r.outcome == TTransferOutcome::ClosedElsewhere)
        e.GetOrder();
}

void TfrmMain::UpdateOrderCommands() {
    if (!selling_) return;
    TOrderEntry& e = *selling_->entry;
    if (CurrentScreen() != selling_->screen) {
        SetCommandEnabled(QStringLiteral("actPrintBill"), true);
        return;
    }
    SetCommandEnabled(QStringLiteral("actPrintBill"), e.CommandShown(TEntryCommand::PrintBill));
    SetCommandEnabled(QStringLiteral("actCloseOrder"), e.CommandShown(TEntryCommand::CloseOrder));
    const bool sale = e.HasOpenSalesOrder();
    SetCommandEnabled(QStringLiteral("actSplitOrder"), sale && session_.Can(4));
    SetCommandEnabled(QStringLiteral("actTransferOrder"), sale && session_.Can(6));
}

void TfrmMain::SetCommandEnabled(const QString& name, bool enabled) {
    if (enabled)
        disabledCommands_.remove(name);
    else
        disabledCommands_.insert(name);
    // A hidden action is disabled by Qt whatever this says; its key runs through Execute.
    Action(name)->setEnabled(enabled);
}

bool TfrmMain::CommandEnabled(const QString& name) const {
    return handlers_.contains(name) && !disabledCommands_.contains(name);
}

TInvChange& TfrmMain::Ledger() {
    const TPrefs& p = shell_.Prefs();
    TInvOptions options;
    options.useInventoryModule = p.UseInventoryModule;
    options.method = InvMethodFromSetting(p.InvMethod);
    options.unlimitedPropagation = p.UnlimitedPropagation;
    if (!ledger_) ledger_ = std::make_unique<TInvChange>(shell_.DM().co, clock_, options);
    ledger_->SetOptions(options);
    ledger_->SetCurrentLocations(session_.salesLocId, session_.stockLocId);
    return *ledger_;
}

void TfrmMain::Execute(const QString& name) {
    const auto handler = handlers_.value(name);
    if (!handler || !CommandKeyAllowed(name, Context())) return;
    if (disabledCommands_.contains(name)) return;
    try {
        handler();
    } catch (const EDatabaseError& e) {
        shell_.Prompts().ShowError(e.Message());
    }
}

template <class MakeScreen>
void TfrmMain::OpenScreen(const QString& key, const QString& caption, MakeScreen make) {
    QWidget* screen = screens_.value(key);
    if (!screen) {
        screen = make();
        screens_.insert(key, screen);
        pnlMain_->addWidget(screen);
    }
    ShowScreen(screen, caption);
}

void TfrmMain::ShowScreen(QWidget* screen, const QString& caption) {
    QWidget* current = pnlMain_->currentWidget();
    // Leaving the order window stores the order as it stands.
    if (selling_ && current == selling_->screen && screen != current) selling_->entry->Leave();
    if (current && current != screen) current->hide();
    pnlMain_->setCurrentWidget(screen);
    lblHeader_->setText(caption);
    screen->show();
    UpdateOrderCommands();
}

QWidget* TfrmMain::CurrentScreen() const {
    return pnlMain_->currentWidget();
}

void TfrmMain::RunDialog(QDialog& dialog) {
    RestoreFormGeometry(shell_.Settings(), dialog);
    dialog.exec();
    SaveFormGeometry(shell_.Settings(), dialog);
}

TCommandContext TfrmMain::Context() const {
    TCommandContext c;
    c.loggedIn = session_.LoggedIn();
    c.isAdmin = session_.isAdmin;
    c.isCashier = session_.isCashier;
    c.isInvClerk = session_.isInvClerk;
    c.isPurchMan = session_.isPurchMan;
    c.perms = session_.permissions;
    c.hideMainMenu = shell_.Program().Main.HideMainMenu;
    c.useGiftCards = shell_.Prefs().UseGiftCards;
    c.useInventoryModule = shell_.Prefs().UseInventoryModule;
    return c;
}

void TfrmMain::RefreshCommands() {
    const TCommandContext c = Context();
    for (const TCommandDef& def : CommandTable()) {
        const QString name = QString::fromLatin1(def.name);
        QAction* action = Action(name);
        const bool visible = c.loggedIn && CommandVisible(name, c);
        action->setVisible(visible);
        if (QShortcut* key = hiddenKeys_.value(name)) key->setEnabled(!visible && c.loggedIn);
    }
    for (auto it = menus_.constBegin(); it != menus_.constEnd(); ++it)
        it.value()->menuAction()->setVisible(MenuVisible(static_cast<TMenu>(it.key()), c));
    mnuLanguage_->menuAction()->setVisible(MenuVisible(TMenu::Configuration, c));
    // The tool bar's logo and buttons follow their actions.
    UpdateStatus();
}

void TfrmMain::ApplyTitle() {
    const TProgramSettings& p = shell_.Program();
    const bool showName = p.Main.ShowPropertyName && !p.Property.Name.isEmpty();
    setWindowTitle(showName ? p.Property.Name : QStringLiteral("Tillora"));
    const QString logo = p.Property.LogoPath;
    QPixmap picture;
    if (p.Main.ShowPropertyLogo && !logo.isEmpty() && QFileInfo::exists(logo) &&
        picture.load(logo)) {
        imgLogo_->setPixmap(picture.scaledToHeight(48, Qt::SmoothTransformation));
        imgLogo_->show();
    } else {
        imgLogo_->clear();
        imgLogo_->hide();
    }
    pnlTools_->setVisible(p.Main.ToolbarStandard);
    pnlHeader_->setVisible(p.Main.ToolbarHeader);
    statusBar()->setVisible(p.Main.ToolbarStatus);
    Action(QStringLiteral("actToolbarStandard"))->setChecked(p.Main.ToolbarStandard);
    Action(QStringLiteral("actToolbarHeader"))->setChecked(p.Main.ToolbarHeader);
    Action(QStringLiteral("actToolbarStatus"))->setChecked(p.Main.ToolbarStatus);
    if (pnlMain_->currentWidget() == home_) lblHeader_->setText(windowTitle());
}

void TfrmMain::ApplySettings() {
    ApplyTitle();
    ApplyTheme(shell_.Program().Main.ThemeName);
    FillLanguageMenu();
    FillThemeMenu();
    if (shell_.Program().Main.FullScreen != isFullScreen())
        SetFullScreen(shell_.Program().Main.FullScreen);
    RefreshCommands();
}

void TfrmMain::SetFullScreen(bool on) {
    // No border, or a sizeable border; the window is maximised either way.
    shell_.Program().Main.FullScreen = on;
    Action(QStringLiteral("actFullScreen"))->setChecked(on);
    if (on)
        showFullScreen();
    else if (isVisible())
        showMaximized();
}

void TfrmMain::FillLanguageMenu() {
    mnuLanguage_->clear();
    auto* group = new QActionGroup(mnuLanguage_);
    QList<QPair<QString, QString>> languages{{QStringLiteral("English"), QString()}};
    for (const auto& f : TMessages::ListLanguageFiles(shell_.LanguageFolder()))
        languages.append({f.name, f.path});
    for (const auto& [name, path] : languages) {
        QAction* a = mnuLanguage_->addAction(name);
        a->setCheckable(true);
        a->setChecked(name.compare(shell_.Program().Main.Language, Qt::CaseInsensitive) == 0);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] {
            shell_.SetLanguage(name);
            shell_.Prompts().ShowMessage(
                QStringLiteral("The language is changed. Windows opened from now on use it."));
        });
    }
    mnuLanguage_->addSeparator();
    QAction* translate = mnuLanguage_->addAction(
        LookupMessage(735, QStringLiteral("Translate into your language...")));
    connect(translate, &QAction::triggered, this,
            [this] { shell_.Prompts().OpenUrl(web_addresses::kTranslate); });
}

void TfrmMain::FillThemeMenu() {
    mnuTheme_->clear();
    auto* group = new QActionGroup(mnuTheme_);
    for (const QString& name : TThemeManager(themeFolder_).Names()) {
        QAction* a = mnuTheme_->addAction(name);
        a->setCheckable(true);
        a->setChecked(name == shell_.Program().Main.ThemeName);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, name] {
            shell_.Program().Main.ThemeName = name;
            ApplyTheme(name);
        });
    }
}

void TfrmMain::ApplyTheme(const QString& name) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(TThemeManager(themeFolder_).StyleSheet(name));
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!firstShow_) return;
    firstShow_ = false;
    ShowOrderScreenAsItIs();
}

void TfrmMain::ShowOrderScreenAsItIs() {
    if (!session_.LoggedIn()) {
        ShowScreen(home_, windowTitle());
        return;
    }
    TSelling& s = Selling();
    ShowScreen(s.screen, LookupMessage(64, QStringLiteral("Order")));
    s.entry->ShowOrder(0, otSalesOrder, s.entry->TableId());
}

bool TfrmMain::ShowWelcome() {
    TfrmWelcome dlg(
        shell_.Prompts(),
        [this](bool on) {
            shell_.Program().Startup.DontShow = on;
            shell_.Settings().WriteBool(QStringLiteral("Welcome"), QStringLiteral("DontShow"), on);
        },
        this);
    return dlg.exec() == QDialog::Accepted;
}

bool TfrmMain::RunLogin() {
    return RunLoginDialog(TLoginMode::Start);
}

bool TfrmMain::RunLoginDialog(TLoginMode mode) {
    const TMainSettings& main = shell_.Program().Main;
    const TPrefs& prefs = shell_.Prefs();
    clockQuestions_.SetOptions(
        {main.AutoClockIn || main.AutoClockInOnLogon, main.AutoClockOutOnLogoff});
    TLoginFlow flow(shell_.DM(), shell_.Prompts(), session_);
    flow.SetClockQuestions(&clockQuestions_);
    if (schemaCheck_) flow.SetSchemaCheck(schemaCheck_);

    if (mode == TLoginMode::LogOff) {
        // The order window belongs to the leaving worker.
        ShowScreen(home_, windowTitle());
        ResetSelling();
        flow.BeforeLogOffLogin();
        session_.LogOff();
        shell_.DM().Disconnect();
        UpdateStatus();
        RefreshCommands();
    }

    TLoginDialogOptions options;
    options.showMoreForNonAdmins = main.ShowMoreForNonAdmins;
    options.passwordOnly = prefs.LoginByPasswordOnly;
    options.badgeLogin = prefs.UseBarcodeReader && prefs.LoginEmplBarcodeCard;
    options.cardLogin = prefs.UseMSR && prefs.LoginEmplSwipeCard;
    options.useTouchScreen = main.UseTouchScreen;
    TfrmLogin dlg(flow, shell_.Settings(), options, mode, this);
    RestoreFormGeometry(shell_.Settings(), dlg);
    openLogin_ = &dlg;
    bool ok = dlg.exec() == QDialog::Accepted;
    openLogin_ = nullptr;
    dlg.StoreSettings();
    if (ok) ok = flow.FinishLogin(dlg.Certificate()) == TLoginFlow::Outcome::LoggedIn;
    if (!ok) {
        session_.LogOff();
        shell_.RequestTerminate();
    }
    SaveFormGeometry(shell_.Settings(), dlg);
    shell_.Program().Startup.Alt_db =
        shell_.Settings().ReadString(QStringLiteral("Database"), QStringLiteral("Alt_db"), {});
    shell_.Permissions() = session_.permissions;
    UpdateStatus();
    RefreshCommands();
    return ok;
}

void TfrmMain::actWorkersExecute() {
    TWorkersFlow flow(shell_.DM().co, shell_.Prompts(), session_);
    TSecRolesFlow roles(shell_.DM().co, shell_.Prompts());
    const TPrefs& prefs = shell_.Prefs();
    TfrmWorkers::TOptions options;
    options.badgeScanning = prefs.UseBarcodeReader && prefs.LoginEmplBarcodeCard;
    options.cardSwiping = prefs.UseMSR && prefs.LoginEmplSwipeCard;
    try {
        TfrmWorkers dlg(flow, roles, options, this);
        RestoreFormGeometry(shell_.Settings(), dlg);
        openWorkers_ = &dlg;
        RunDialog(dlg);
        openWorkers_ = nullptr;
        SaveFormGeometry(shell_.Settings(), dlg);
    } catch (const EDatabaseError& e) {
        openWorkers_ = nullptr;
        shell_.Prompts().ShowError(e.Message());
    }
}

void TfrmMain::actSecRolesExecute() {
    TSecRolesFlow flow(shell_.DM().co, shell_.Prompts());
    try {
        TfrmSecRoles dlg(flow, this);
        RestoreFormGeometry(shell_.Settings(), dlg);
        RunDialog(dlg);
        SaveFormGeometry(shell_.Settings(), dlg);
    } catch (const EDatabaseError& e) {
        shell_.Prompts().ShowError(e.Message());
    }
}

void TfrmMain::actShiftsExecute() {
    TShiftsFlow flow(shell_.DM().co, shell_.Prompts(), session_, clock_,
                     shell_.Program().Main.OnlyAdminCanSeeAllShifts);
    try {
        TfrmShifts dlg(flow, shell_.Settings(), this);
        RestoreFormGeometry(shell_.Settings(), dlg);
        RunDialog(dlg);
        SaveFormGeometry(shell_.Settings(), dlg);
    } catch (const EDatabaseError& e) {
        shell_.Prompts().ShowError(e.Message());
    }
}

void TfrmMain::BarcodeScanned(const QString& barcode) {
    if (openLogin_)
        openLogin_->BarcodeScanned(barcode);
    else if (openWorkers_)
        openWorkers_->BarcodeScanned(barcode);
}

void TfrmMain::CardSwiped(const QString& track1, const QString& track2, const QString& track3) {
    if (openLogin_)
        openLogin_->CardSwiped(track1, track2, track3);
    else if (openWorkers_)
        openWorkers_->CardSwiped(track1, track2, track3);
}

void TfrmMain::UpdateStatus() {
    if (session_.LoggedIn()) {
        lblWelcome_->setText(
            QStringLiteral("Welcome, %1.\n\nWorkstation %2, stock location %3.")
                .arg(session_.workerName.isEmpty() ? session_.workerLogin : session_.workerName)
                .arg(session_.workstationId)
                .arg(session_.stockLocId));
        barStatus1_->setText(session_.workerLogin);
    } else {
        lblWelcome_->setText(QStringLiteral("Nobody is logged in."));
        barStatus1_->clear();
    }
}

void TfrmMain::BringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void TfrmMain::actBackupExecute() {
    QString archive, error;
    if (BackupLocalFiles(shell_.DataFolder(), clock_.Now(), &archive, &error) !=
        TBackupResult::Ok) {
        shell_.Prompts().ShowError(error);
        return;
    }
    shell_.Prompts().OpenUrl(shell_.DataFolder() + QStringLiteral("Backup"));
}

void TfrmMain::actLogOffExecute() {
    // A cancelled login after a log off ends the program.
    if (!RunLoginDialog(TLoginMode::LogOff)) {
        close();
        return;
    }
    ShowOrderScreenAsItIs();
}

void TfrmMain::actPreferencesExecute() {
    const TAutostart autostart;
    // Dialogs with scrolling pages are windows of their own: as children of the main window
    // they stayed unpainted on some X servers.
    TfrmPreferences dlg(shell_.Prefs(), shell_.Program().Main, autostart,
                        QApplication::applicationFilePath(), nullptr);
    dlg.setWindowModality(Qt::ApplicationModal);
    RunDialog(dlg);
    ApplyTitle();
    RefreshCommands();
}

void TfrmMain::actPropSettingsExecute() {
    TPropSettingsEditor editor(shell_.Prompts());
    editor.Load(shell_.Settings());
    TfrmPropSettings::TEntries states, countries;
    for (TfrmPropSettings::TEntries* list : {&states, &countries}) {
        TQuery q(shell_.DM().co,
                 list == &states
                     ? QStringLiteral("select stateid, name from State order by name")
                     : QStringLiteral("select countryid, name from Country order by name"));
        q.Open();
        for (; !q.Eof(); q.Next()) list->append({q.Field(0).AsInteger(), q.Field(1).AsString()});
    }
    TfrmPropSettings dlg(editor, shell_.Settings(), shell_.Program(), states, countries,
                         shell_.Prompts(), nullptr);
    dlg.setWindowModality(Qt::ApplicationModal);
    RunDialog(dlg);
    ApplyTitle();
}

void TfrmMain::actSqlConsoleExecute() {
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("frmSQLConsole"));
    dlg.setWindowTitle(QStringLiteral("SQL Console"));
    auto* layout = new QVBoxLayout(&dlg);
    auto* text = new QPlainTextEdit(&dlg);
    layout->addWidget(text, 1);
    auto* execute = new QPushButton(QStringLiteral("Execute"), &dlg);
    execute->setDefault(true);
    layout->addWidget(execute, 0, Qt::AlignRight);
    TServiceCommands service(shell_.DM().co, shell_.Prompts(), {}, {});
    connect(execute, &QPushButton::clicked, &dlg,
            [&service, text] { service.ExecuteSql(text->toPlainText()); });
    dlg.resize(700, 480);
    RunDialog(dlg);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    SettingsStore& s = shell_.Settings();
    if (!shell_.TerminateRequested() &&
        s.ReadBool(QStringLiteral("Main"), QStringLiteral("AskForFeedback"), false)) {
        QMessageBox box(
            QMessageBox::Question, windowTitle(),
            LookupMessage(519, QStringLiteral("You just tried our program. We need to know your "
                                              "feedback in order to improve quality of the "
                                              "program.\n\nWould you like to answer on few "
                                              "questions about using our program?")),
            QMessageBox::Yes | QMessageBox::No, this);
        auto* chk = new QCheckBox(QStringLiteral("Dont show me this message again"));
        box.setCheckBox(chk);
        if (box.exec() == QMessageBox::Yes) shell_.Prompts().OpenUrl(web_addresses::kFeedback);
        s.WriteBool(QStringLiteral("Main"), QStringLiteral("AskForFeedback"), !chk->isChecked());
    }
    // The order being entered is stored before the database is let go.
    if (selling_ && CurrentScreen() == selling_->screen) ShowScreen(home_, windowTitle());
    SaveFormGeometry(s, *this);
    shell_.MainWindowClose();
    event->accept();
}
