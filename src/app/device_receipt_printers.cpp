/*
 * Opens receipt printers by logical device name through the device service and keeps each open
 * port in a map until it is dropped. A cached port is reused while its device is still enabled;
 * otherwise it is replaced by a freshly opened one. Removing a port from the map destroys it, and
 * its destructor closes the device, so Retain and CloseAll release printers just by erasing
 * entries.
 */
#include "app/device_receipt_printers.h"

#include "devices/opos.h"
#include "devices/opos_device.h"
#include "devices/pos_printer.h"

class TDeviceReceiptPrinters::TPort : public IReceiptPrinterPort {
public:
    explicit TPort(TDeviceService& service) : printer(service) {}
    // Closing here ties the device's lifetime to the map entry that owns this port.
    ~TPort() override { CloseOposDevice(printer); }

    // One copy as one job: the lines and the cut go to the printer together, so two tills
    // sharing a kitchen printer never interleave their slips.
    int PrintLines(const QStringList& lines, bool cut, int cutPercent) override {
        // The first failure stops the remaining lines and the cut, but the transaction is still
        // ended below.
        int code = printer.TransactionPrint(true);
        for (int i = 0; code == OPOS_SUCCESS && i < lines.size(); ++i)
            code = printer.PrintNormal(lines[i]);
        if (code == OPOS_SUCCESS && cut) code = printer.CutPaper(cutPercent);
        const int sent = printer.TransactionPrint(false);
        // A print error takes precedence; otherwise the result of ending the transaction is
        // returned, since that is when the job is sent.
        return code == OPOS_SUCCESS ? sent : code;
    }
    int PrintRawBytes(const QByteArray& bytes) override { return printer.PrintRaw(bytes); }
    QString ResultText(int code) const override { return ::ResultText(code); }

    TPOSPrinter printer;
};

TDeviceReceiptPrinters::TDeviceReceiptPrinters(TDeviceService& service) : service_(service) {}

TDeviceReceiptPrinters::~TDeviceReceiptPrinters() = default;

IReceiptPrinterPort* TDeviceReceiptPrinters::Open(const QString& ldn, QString* error) {
    auto it = open_.find(ldn);
    // A port whose device is no longer enabled is not reused.
    if (it != open_.end() && it->second->printer.DeviceEnabled()) return it->second.get();
    // Erasing the stale port closes its device before a new one is opened under the same name.
    if (it != open_.end()) open_.erase(it);
    auto port = std::make_unique<TPort>(service_);
    const TDeviceOutcome outcome = OpenOposDevice(port->printer, ldn);
    if (!outcome.Ok()) {
        if (error) {
            *error = outcome.message;
            const QString note = service_.RegistryNote();
            // The registry note is added only when the device or its service is missing, where it
            // may explain why.
            if ((outcome.code == OPOS_E_NOEXIST || outcome.code == OPOS_E_NOSERVICE) &&
                !note.isEmpty())
                *error += u'\n' + note;
        }
        return nullptr;
    }
    // A port that failed to open is never stored, so the next call tries again.
    return open_.emplace(ldn, std::move(port)).first->second.get();
}

QStringList TDeviceReceiptPrinters::Names() const {
    return service_.Registry().Names(TDeviceClass::POSPrinter);
}

QStringList TDeviceReceiptPrinters::FiscalNames() const {
    return service_.Registry().Names(TDeviceClass::FiscalPrinter);
}

void TDeviceReceiptPrinters::Retain(const QStringList& names) {
    // Every open printer not in names is erased, which closes it; an empty list closes all of
    // them.
    for (auto it = open_.begin(); it != open_.end();) {
        if (names.contains(it->first))
            ++it;
        else
            it = open_.erase(it);
    }
}

void TDeviceReceiptPrinters::CloseAll() {
    open_.clear();
}
