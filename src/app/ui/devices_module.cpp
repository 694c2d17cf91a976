/*
 * Wires the workstation's counter devices into the till. One device service is shared by the
 * scanner, card reader, cash drawer, line display and receipt printers. The constructor hands
 * callbacks for the customer display, card reader and drawer to the root, to bill printing and to
 * the main window, and pushes the handlers that pass scans and swipes to the main window. The
 * login hooks run in order: LoggingIn reloads the registry and opens the input devices, LoggedIn
 * applies the display options and starts caller ID, and LoggingOff closes every device. Each
 * drawer kick rereads the bill configuration, so a saved change applies to the next kick.
 */
#include "app/ui/devices_module.h"

#include "app/documents_wiring.h"
#include "app/ui/main_window.h"
#include "app/ui/selling_module.h"
#include "core/log.h"
#include "core/trace.h"
#include "devices/pos_printer.h"
#include "devices/ui/caller_id_dialog.h"
#include "devices/ui/cash_drawer_options.h"
#include "devices/ui/pole_settings_window.h"
#include "orders/order_totals.h"
#include "orders/ui/order_window.h"
#include "settings/data_folder.h"
#include "settings/program_settings.h"

namespace {
const QString kBill = QStringLiteral("frmBillConfig");
}

// A reader switched on but with a blank or whitespace-only device name counts as not configured,
// so the payment window does not offer it.
bool TMsrCardReader::Configured() const {
    return prefs_.UseMSR && !prefs_.MSRLDN.trimmed().isEmpty();
}

void TMsrCardReader::Push(std::function<void(const TSwipe&)> swipe,
                          std::function<void(int code, int extended)> error) {
    // Push and Pop work as a pair on the reader's handler stack, so every Push needs a matching
    // Pop. Reader errors reach the caller with 0 as the extended code.
    msr_.PushHandler(
        [swipe](const TMSRData& d) {
            // Only track 1, the account number and the expiry are passed on. A four-character
            // expiry such as 2612 becomes "12/26": the last two characters, a slash, then the
            // first two. Any other length leaves the expiry as TSwipe builds it.
            TSwipe s;
            s.Track1 = d.Track1;
            s.AccountNumber = d.AccountNumber;
            // The reader gives YYMM.
            if (d.ExpirationDate.size() == 4)
                s.ExpirationDate = d.ExpirationDate.mid(2) + u'/' + d.ExpirationDate.left(2);
            swipe(s);
            // The callback gets the swipe only while it runs: once it returns, the local track 1
            // and account number are passed to WipeText, so the callback must copy anything it
            // keeps.
            WipeText(s.Track1);
            WipeText(s.AccountNumber);
        },
        [error](int code) { error(code, 0); });
}

// Members are built in their declaration order in the header. service_ comes before the devices
// that take it, msr_ comes before cardReader_, and displayEvents_ comes after display_.
TDevicesModule::TDevicesModule(TTillRoot& root, TfrmMain& window, TSellingModule& selling)
    : root_(root),
      window_(window),
      selling_(selling),
      scanner_(service_),
      msr_(service_),
      drawer_(service_),
      display_(service_),
      displayEvents_(root.Co(), root.Clock(), display_),
      cardReader_(msr_, root.Prefs()) {
    // Collects the callbacks that the root hands to the selling screens. It holds pointers to this
    // module's members, so it is only valid while the module lives.
    TCounterDevices counter;
    counter.display = &displayEvents_;
    counter.cardReader = &cardReader_;
    counter.openCashDrawer = [this] { OpenCashDrawerFromMain(); };
    counter.paymentAdded = [this](const TPaymentDisplay& f, double due) {
        const TCurrencySettings& c = root_.Program().Currency;
        TDisplayFigures figures;
        figures.paid = FormatMoney(f.Paid, c);
        figures.change = FormatMoney(f.Change, c);
        figures.net = FormatMoney(f.Net, c);
        figures.totalPaid = FormatMoney(f.TotalPaid, c);
        figures.totalChange = FormatMoney(f.TotalChange, c);
        figures.totalNet = FormatMoney(f.TotalNet, c);
        // A negative amount due, for example -2.50 after overpaying, is shown as 0.00. The change
        // figures carry the difference.
        figures.amountDue = FormatMoney(qMax(0.0, due), c);
        displayEvents_.SetFigures(figures);
        // Figures are set before the event fires, so the display text built for "OnAddPayment"
        // sees this payment's amounts.
        displayEvents_.FireDisplayEvent(QStringLiteral("OnAddPayment"), {});
    };
    // Outside the payment window the display's totals are those of the order on the screen,
    // as stored with its lines at that moment.
    displayEvents_.SetOrderFigures([this](int orderId) {
        TDisplayFigures f;
        TSelling* s = root_.SellingIfMade();
        if (!s) return f;
        // The order window learns a new order's id only once its first line is in.
        if (orderId == 0) orderId = s->entry.OrderId();
        // Still no id means there is no order yet, and the display gets empty figures.
        if (orderId == 0) return f;
        try {
            const auto loaded =
                LoadTotalsInput(root_.Co(), orderId, root_.Session().workerId, s->totalsSettings);
            // If the totals input could not be loaded, the figures stay empty. Only a database
            // exception takes the logged path below.
            if (!loaded) return f;
            const TOrderTotals t = CalcTotal(loaded->Input, s->totalsSettings);
            f.total = FormatMoney(t.Total, root_.Program().Currency);
            f.totalNet = FormatMoney(t.Net, root_.Program().Currency);
        } catch (const EDatabaseError& e) {
            // The display goes without a total; the sale that raised the event goes on.
            qCWarning(lcDevices).noquote()
                << "pole: the order's total was not read:" << e.Message();
        }
        return f;
    });
    // PoleOnFlagged: the texts also show on the order window's panel.
    displayEvents_.SetFlaggedPanel([this](const QString& text) {
        // Does nothing when no order window exists yet.
        if (TfrmOrder* order = selling_.OrderScreen()) order->ShowDisplayText(text);
    });
    counter.showPoleSettings = [this] { ShowPoleSettings(root_.Co(), displayEvents_, &window_); };
    counter.showCashDrawerOptions = [this] {
        TCashDrawerOptionsContext c;
        c.store = &root_.Settings();
        c.configPath = root_.Shell().ConfigPath();
        c.drawerNames = service_.Registry().Names(TDeviceClass::CashDrawer);
        c.defaultLDN = root_.Settings().ReadString(kBill, QStringLiteral("CashDrawerLDN"), {});
        c.prompts = &root_.Prompts();
        c.saved = [this] { root_.SettingsChanged(); };
        ShowCashDrawerOptions(std::move(c), &window_);
    };
    root_.SetCounterDevices(counter);
    // Bills and kitchen slips on the receipt printers of the registry; the drawer opens after
    // the bill printed.
    TBillPrinting& printing = root_.Documents().Printing();
    printing.SetReceiptPrinters(&receiptPrinters_);
    printing.SetDeviceService(&service_);
    printing.SetDisplay(&displayEvents_);
    printing.SetOpenDrawer([this]() -> TPrintResult {
        // A successful kick maps to a default TPrintResult. A failure carries the drawer's
        // message, which the bill then reports.
        const TDeviceOutcome outcome = KickCashDrawer();
        return outcome.Ok() ? TPrintResult{} : TPrintResult::Failed(outcome.message);
    });
    // A drawer that is driven through the printer sends its bytes to the bill printer, with the
    // OPOS result code handed back.
    drawer_.SetRawPrinter([this](const QByteArray& bytes) { return PrintRawOnBillPrinter(bytes); });
    // The main window takes every scan and swipe (and hands them to the login dialog while it
    // is open); the devices themselves are opened at login.
    scanner_.PushHandler([this](const QString& code) { window_.BarcodeScanned(code); });
    msr_.PushHandler(
        [this](const TMSRData& d) { window_.CardSwiped(d.Track1, d.Track2, d.Track3); });
    // A call is ignored unless a worker is logged in. Choosing a client in the dialog starts a new
    // order for that client, and any exception is caught by the window's guard.
    callerId_.SetHandler([this](const TCallerIDData& call) {
        window_.Guarded([&] {
            if (!root_.Session().LoggedIn()) return;
            ShowIncomingCall(root_.Co(), call, &window_,
                             [this](int clientId) { selling_.NewOrderForClient(clientId); });
        });
    });
}

// Caller ID is stopped first so that no call arrives while the other devices are being closed.
TDevicesModule::~TDevicesModule() {
    callerId_.Stop();
    scanner_.Close();
    msr_.Close();
    drawer_.Close();
}

// The default is "devices.conf" appended straight to DataFolder(), with no separator added here.
QString TDevicesModule::RegistryPath() const {
    const QString configured =
        root_.Settings().ReadString(QStringLiteral("Main"), QStringLiteral("DeviceRegistry"), {});
    return configured.isEmpty() ? root_.Shell().DataFolder() + QStringLiteral("devices.conf")
                                : configured;
}

// Runs at each login, so edits to the registry file take effect at the next login without a
// restart.
void TDevicesModule::LoadRegistry() {
    QString error;
    service_.LoadRegistry(RegistryPath(), &error);
}

// Does nothing on success. The device's own message is preferred, and the code's text is used only
// when that message is empty. The registry note is added only for "no service" and "does not
// exist", the results of a name the registry does not know.
void TDevicesModule::ShowFailure(const TDeviceOutcome& outcome) {
    if (outcome.Ok()) return;
    QString text = outcome.message.isEmpty() ? ResultText(outcome.code) : outcome.message;
    const QString note = service_.RegistryNote();
    if ((outcome.code == OPOS_E_NOSERVICE || outcome.code == OPOS_E_NOEXIST) && !note.isEmpty())
        text += QStringLiteral("\n\n") + note;
    root_.Prompts().ShowError(text);
}

// Each device is set up on its own: a device that is switched on is opened under its configured
// name, and one that is switched off is closed. Two failing devices give two separate error
// messages.
void TDevicesModule::BringUpInputDevices() {
    const TPrefs& p = root_.Prefs();
    if (p.UseBarcodeReader) {
        scanner_.SetLDN(p.BarcodeReaderLDN);
        ShowFailure(scanner_.Enable());
    } else {
        scanner_.Close();
    }
    if (p.UseMSR) {
        msr_.SetLDN(p.MSRLDN);
        ShowFailure(msr_.Enable());
    } else {
        msr_.Close();
    }
}

// The registry is loaded before the devices are enabled because their names are looked up in it.
// This runs before the login dialog opens, so a badge or card can log a worker in.
void TDevicesModule::LoggingIn(TTillRoot&) {
    LoadRegistry();
    BringUpInputDevices();
}

void TDevicesModule::ApplyDisplayOptions() {
    const TCustomerDisplaySettings& d = root_.Program().Display;
    TDisplayEventOptions o;
    o.usePole = d.UsePole;
    o.poleOnFlagged = d.PoleOnFlagged;
    o.conMethod = d.PoleConMethod;
    o.ldn = d.PoleLDN;
    o.comPort = d.PoleCOMPort;
    o.commandGroup = d.PoleCommandGroup;
    displayEvents_.SetOptions(o);
}

// Caller ID starts only if it is not already running. LoggingOff stops it, so each new login
// starts it again with the current settings.
void TDevicesModule::LoggedIn(TTillRoot&) {
    ApplyDisplayOptions();
    const TPrefs& p = root_.Prefs();
    if (p.UseCallerID && !callerId_.Started()) {
        TCallerIDSettings s;
        s.comPort = p.CallerIDComPort;
        s.speed = p.CallerIDComSpeed;
        s.device = p.CallerIDDevice;
        s.initCmd = p.CallerIDInitCmd;
        callerId_.SetSettings(s);
        QString message;
        if (!callerId_.Start(&message)) root_.Prompts().ShowError(message);
    }
}

// Everything opened since login is released here, including the receipt printers claimed for
// bills.
void TDevicesModule::LoggingOff(TTillRoot&) {
    receiptPrinters_.CloseAll();
    scanner_.Close();
    msr_.Close();
    drawer_.Close();
    display_.Close();
    callerId_.Stop();
}

// While nobody is logged in, the input devices are left alone; the next LoggingIn opens them with
// the new settings.
void TDevicesModule::SettingsChanged(TTillRoot&) {
    ApplyDisplayOptions();
    if (root_.Session().LoggedIn()) BringUpInputDevices();
}

// Returns an OPOS result code. With PrinterType 2 the bytes go through the registry's receipt
// printer. Otherwise they go to the named system print queue, and an empty name fails with "does
// not exist".
int TDevicesModule::PrintRawOnBillPrinter(const QByteArray& bytes) {
    const QString name = root_.Settings().ReadString(kBill, QStringLiteral("BillPrinterName"), {});
    if (root_.Settings().ReadInteger(kBill, QStringLiteral("PrinterType"), 1) == 2) {
        // The bill printer the documents keep claimed: a second claim of it would wait for
        // the first.
        QString error;
        IReceiptPrinterPort* port = receiptPrinters_.Open(name, &error);
        if (!port) return OPOS_E_NOEXIST;
        return port->PrintRawBytes(bytes);
    }
    if (name.isEmpty()) return OPOS_E_NOEXIST;  // never the default printer
    TCupsChannel queue(name);
    // Write runs only if Open succeeded, so the code returned is the first failure or the write's
    // own result.
    int code = queue.Open();
    if (code == OPOS_SUCCESS) code = queue.Write(bytes);
    return code;
}

void TDevicesModule::OpenCashDrawerFromMain() {
    TraceCheckpoint(QStringLiteral("inside ocd"));
    const TDeviceOutcome outcome = KickCashDrawer();
    if (!outcome.Ok()) ShowFailure(outcome);
    TraceCheckpoint(QStringLiteral("exiting ocd"));
}

// With "UseCashDrawer" off, this returns a default-built outcome without touching the drawer.
// Otherwise the drawer settings and device name are reloaded from the bill configuration on every
// kick. Settings that fail the check give OPOS_E_ILLEGAL with the check's reason, and the drawer
// is not opened.
TDeviceOutcome TDevicesModule::KickCashDrawer() {
    SettingsStore& s = root_.Settings();
    const bool use = s.ReadBool(kBill, QStringLiteral("UseCashDrawer"), false);
    TraceCheckpoint(QStringLiteral("ucd: ") + (use ? u'1' : u'0'));
    if (!use) return {};
    drawer_.LoadSettings(s);
    drawer_.SetLDN(s.ReadString(kBill, QStringLiteral("CashDrawerLDN"), {}));
    QString why;
    if (!drawer_.CheckSettings(&why)) return {OPOS_E_ILLEGAL, why};
    TraceCheckpoint(QStringLiteral("cd.open"));
    return drawer_.OpenDrawer();
}
