/*
 * Wires the store's administrative commands into the main window. The constructor binds each
 * command name to a handler. Each handler either opens a screen through the window's OpenScreen,
 * with a factory that builds it from the root's connection, settings and prompts, or runs one of
 * the four dialogs below. Those dialogs run through the window's RunDialog. Preferences and
 * property settings then tell the root its settings changed and refresh the window's title.
 */
#include "app/ui/admin_module.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backup.h"
#include "app/service_commands.h"
#include "app/till_root.h"
#include "app/ui/main_window.h"
#include "app/ui/preferences_window.h"
#include "app/ui/prop_settings_window.h"
#include "data/ui/locations_window.h"
#include "inventory/ui/choose_inv_change_dialog.h"
#include "orders/ui/catalogue_screens.h"
#include "orders/ui/items_window.h"
#include "orders/ui/modifiers_window.h"
#include "settings/prop_settings_editor.h"

TAdminModule::TAdminModule(TTillRoot& root, TfrmMain& window) : root_(root), window_(window) {
    // Converts the Latin-1 command name to a QString and hands the handler to the window; every
    // handler captures this, so it reads root_ and window_ when the command runs, not when it is
    // bound.
    const auto Bind = [this](const char* name, std::function<void()> handler) {
        window_.RegisterCommand(QString::fromLatin1(name), std::move(handler));
    };
    Bind(Cmd::actPreferences, [this] { actPreferencesExecute(); });
    Bind(Cmd::actShowPropSettings, [this] { actPropSettingsExecute(); });
    Bind(Cmd::mniSQLConsole, [this] { actSqlConsoleExecute(); });
    Bind(Cmd::mniBackup, [this] { actBackupExecute(); });
    Bind(Cmd::actWorkstations, [this] {
        window_.OpenScreen(QStringLiteral("Workstations"), QStringLiteral("Workstations"), [this] {
            return new TfrmLocations(TLocationScreen::Kind::Workstations, root_.Co(),
                                     root_.Settings(), root_.Prompts());
        });
    });
    Bind(Cmd::actSalesLocations, [this] {
        window_.OpenScreen(
            QStringLiteral("SalesLocations"), QStringLiteral("Sales Locations"), [this] {
                // Only the sales-locations screen gets this callback; the workstation and stock
                // screens are built without one, so choosing a row there sets no current location.
                return new TfrmLocations(TLocationScreen::Kind::SalesLocations, root_.Co(),
                                         root_.Settings(), root_.Prompts(),
                                         [this](int sales, int stock) {
                                             // The next sale sells and posts there.
                                             root_.SetCurrentLocations(sales, stock);
                                         });
            });
    });
    Bind(Cmd::actStockLocations, [this] {
        window_.OpenScreen(
            QStringLiteral("StockLocations"), QStringLiteral("Stock Locations"), [this] {
                return new TfrmLocations(TLocationScreen::Kind::StockLocations, root_.Co(),
                                         root_.Settings(), root_.Prompts());
            });
    });
    // Reads the main settings on each call, so an edited icon size reaches the next screen built;
    // a width or height of zero or less falls back to 64, e.g. width 0 and height 48 give 64x48.
    const auto iconSize = [this] {
        const TMainSettings& m = root_.Program().Main;
        return QSize(m.ItemIconWidth > 0 ? m.ItemIconWidth : 64,
                     m.ItemIconHeight > 0 ? m.ItemIconHeight : 64);
    };
    Bind(Cmd::actShowMenuItems, [this, iconSize] {
        window_.OpenScreen(QStringLiteral("Items"), QStringLiteral("Menu Items"), [this, iconSize] {
            const TTaxSettings& t = root_.Program().Taxes;
            const TPrefs& p = root_.Prefs();
            TItemsFormats formats;
            formats.invQtyFormat = p.InvQtyFormat;
            formats.currency = root_.Program().Currency;
            // The four tax flags and nine custom field names go in a fixed order, tax 1 to 4 and
            // field 1 to 9; the icons folder is the data folder with "Icons" appended directly.
            return new TfrmItems(root_.Co(), root_.Settings(), root_.Prompts(), root_.Ledger(),
                                 {t.CalcTax, t.CalcTax2, t.CalcTax3, t.CalcTax4},
                                 {p.ItemCField1Name, p.ItemCField2Name, p.ItemCField3Name,
                                  p.ItemCField4Name, p.ItemCField5Name, p.ItemCField6Name,
                                  p.ItemCField7Name, p.ItemCField8Name, p.ItemCField9Name},
                                 root_.Shell().DataFolder() + QStringLiteral("Icons"), iconSize(),
                                 formats,
                                 [this](const QString& caption) -> std::optional<TInvChangeEntry> {
                                     // The inventory-change dialog is modal on the main window; a
                                     // cancel yields nullopt, otherwise its quantity and cost
                                     // become the entry.
                                     TfrmChooseInvChange d(&window_);
                                     d.SetCaption(caption);
                                     d.SetHeader(caption);
                                     if (d.exec() != QDialog::Accepted) return std::nullopt;
                                     return TInvChangeEntry{d.Qty(), d.Cost()};
                                 });
        });
    });
    Bind(Cmd::actMenuItemModifiers, [this] {
        window_.OpenScreen(
            QStringLiteral("ItemMods"), QStringLiteral("Menu Item Modifiers"), [this] {
                // The quantity format is passed as a function, so the modifiers screen reads the
                // preference as it is at each call rather than at opening.
                return new TfrmModifiers(root_.Co(), root_.Settings(), root_.Prompts(),
                                         [this] { return root_.Prefs().InvQtyFormat; });
            });
    });
    Bind(Cmd::actShowMenuItemCats, [this, iconSize] {
        window_.OpenScreen(QStringLiteral("ItemCats"), QStringLiteral("Menu Item Categories"),
                           [this, iconSize] {
                               // The factory returns a unique_ptr; release() hands over a raw
                               // pointer, the same form as the screens built with new above.
                               return MakeCategoriesScreen(root_.Co(), root_.Settings(),
                                                           root_.Prompts(), iconSize())
                                   .release();
                           });
    });
    Bind(Cmd::actOrderTypes, [this] {
        window_.OpenScreen(QStringLiteral("OrderTypes"), QStringLiteral("Order Types"), [this] {
            return MakeOrderTypesScreen(root_.Co(), root_.Settings(), root_.Prompts()).release();
        });
    });
    Bind(Cmd::actOrderTags, [this] {
        window_.OpenScreen(QStringLiteral("OrderTags"), QStringLiteral("Order Tags"), [this] {
            return MakeOrderTagsScreen(root_.Co(), root_.Settings(), root_.Prompts()).release();
        });
    });
}

void TAdminModule::actBackupExecute() {
    QString archive, error;
    // Any result other than Ok, NothingToBackUp included, shows the error text and skips opening
    // the folder; on success the "Backup" folder under the data folder is opened.
    if (BackupLocalFiles(root_.Shell().DataFolder(), root_.Clock().Now(), &archive, &error) !=
        TBackupResult::Ok) {
        root_.Prompts().ShowError(error);
        return;
    }
    root_.Prompts().OpenUrl(root_.Shell().DataFolder() + QStringLiteral("Backup"));
}

void TAdminModule::actPreferencesExecute() {
    const TAutostart autostart;
    // Dialogs with scrolling pages are windows of their own: as children of the main window
    // they stayed unpainted on some X servers.
    TfrmPreferences dlg(root_.Prefs(), root_.Program().Main, autostart,
                        QApplication::applicationFilePath(), nullptr);
    // With no parent, application modality is what blocks the main window while the dialog is
    // open.
    dlg.setWindowModality(Qt::ApplicationModal);
    window_.RunDialog(dlg);
    // Costing method, inventory and every other preference count from the next sale on.
    root_.SettingsChanged();
    // Title and commands are refreshed whether the dialog was accepted or cancelled, since
    // RunDialog's result isn't checked.
    window_.ApplyTitle();
    window_.RefreshCommands();
}

void TAdminModule::actPropSettingsExecute() {
    TPropSettingsEditor editor(root_.Prompts());
    editor.Load(root_.Settings());
    TfrmPropSettings::TEntries states, countries;
    // One pass per list: the pointer comparison picks the state query for states and the country
    // query for countries, each row appended as (id, name) in name order.
    for (TfrmPropSettings::TEntries* list : {&states, &countries}) {
        TQuery q(root_.Co(),
                 list == &states
                     ? QStringLiteral("select stateid, name from State order by name")
                     : QStringLiteral("select countryid, name from Country order by name"));
        q.Open();
        for (; !q.Eof(); q.Next()) list->append({q.Field(0).AsInteger(), q.Field(1).AsString()});
    }
    TfrmPropSettings dlg(editor, root_.Settings(), root_.Program(), states, countries,
                         root_.Prompts(), nullptr);
    dlg.btnHelp->setVisible(root_.Prefs().ShowHelpButtons);
    dlg.setWindowModality(Qt::ApplicationModal);
    window_.RunDialog(dlg);
    // As with preferences, the settings are announced changed whatever the dialog returned.
    root_.SettingsChanged();
    window_.ApplyTitle();
}

void TAdminModule::actSqlConsoleExecute() {
    QDialog dlg(&window_);
    dlg.setObjectName(QStringLiteral("frmSQLConsole"));
    dlg.setWindowTitle(QStringLiteral("SQL Console"));
    auto* layout = new QVBoxLayout(&dlg);
    auto* text = new QPlainTextEdit(&dlg);
    layout->addWidget(text, 1);
    auto* execute = new QPushButton(QStringLiteral("Execute"), &dlg);
    execute->setDefault(true);
    layout->addWidget(execute, 0, Qt::AlignRight);
    // service is a local captured by reference in the click handler, so it serves the Execute
    // button only while this call is still inside RunDialog; the statement text is read from the
    // editor at each click.
    TServiceCommands service(root_.Co(), root_.Prompts(), {}, {});
    QObject::connect(execute, &QPushButton::clicked, &dlg,
                     [&service, text] { service.ExecuteSql(text->toPlainText()); });
    dlg.resize(700, 480);
    window_.RunDialog(dlg);
}
