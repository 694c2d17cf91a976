#pragma once

// The counter devices of the workstation, plugged in at the root: the device service with its
// registry, the scanner and card reader (listening from the login dialog on), the cash drawer,
// the customer display with its events, and the caller-ID unit.
//
// The registry file is "devices.conf" in the data folder unless the settings name another
// ("Main", "DeviceRegistry"); without the file no device name is known, and a device set in
// the settings fails with "not found" (a till without hardware names virtual devices in its
// registry). Devices are brought up when a worker logs in and let go at log off.

#include <memory>

#include "app/device_receipt_printers.h"
#include "app/till_root.h"
#include "devices/caller_id.h"
#include "devices/cash_drawer.h"
#include "devices/device_service.h"
#include "devices/display_events.h"
#include "devices/input_devices.h"
#include "devices/line_display.h"

class TfrmMain;
class TSellingModule;

// The card reader as the payment window reads a card with it.
class TMsrCardReader : public ICardReaderSource {
public:
    TMsrCardReader(TPOSMSR& msr, const TPrefs& prefs) : msr_(msr), prefs_(prefs) {}
    bool Configured() const override;
    void Push(std::function<void(const TSwipe&)> swipe,
              std::function<void(int code, int extended)> error) override;
    void Pop() override { msr_.PopHandler(); }

private:
    TPOSMSR& msr_;
    const TPrefs& prefs_;
};

class TDevicesModule : public ITillModule {
public:
    TDevicesModule(TTillRoot& root, TfrmMain& window, TSellingModule& selling);
    ~TDevicesModule() override;

    void LoggingIn(TTillRoot&) override;
    void LoggedIn(TTillRoot&) override;
    void LoggingOff(TTillRoot&) override;
    void SettingsChanged(TTillRoot&) override;

    // "Open Cash Drawer": with the bill configuration's drawer keys; a failure is shown and
    // the sale goes on.
    void OpenCashDrawerFromMain();
    // The same without a message: what the kick came to (for the bill, which reports it).
    TDeviceOutcome KickCashDrawer();

    QString RegistryPath() const;
    TDeviceService& Service() { return service_; }
    TPOSScanner& Scanner() { return scanner_; }
    TPOSMSR& Msr() { return msr_; }
    TPOSCashDrawer& Drawer() { return drawer_; }
    TPOSCallerID& CallerID() { return callerId_; }
    TDisplayEvents& DisplayEvents() { return displayEvents_; }

private:
    void LoadRegistry();
    void BringUpInputDevices();
    void ShowFailure(const TDeviceOutcome& outcome);
    void ApplyDisplayOptions();
    int PrintRawOnBillPrinter(const QByteArray& bytes);

    TTillRoot& root_;
    TfrmMain& window_;
    TSellingModule& selling_;
    TDeviceService service_;
    TPOSScanner scanner_;
    TPOSMSR msr_;
    TPOSCashDrawer drawer_;
    TPOSLineDisplay display_;
    TDisplayEvents displayEvents_;
    TPOSCallerID callerId_;
    TMsrCardReader cardReader_;
    TDeviceReceiptPrinters receiptPrinters_{service_};
};
