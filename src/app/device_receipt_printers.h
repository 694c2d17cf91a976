#pragma once

// The device layer's receipt printers as the documents see them: bills and kitchen slips go to
// a printer by its logical device name, which stays open and claimed between prints (a kitchen
// printer prints every few minutes) until the worker logs off or the configuration stops naming
// it.

#include <map>
#include <memory>

#include "devices/device_service.h"
#include "documents/printer_ports.h"

class TDeviceReceiptPrinters : public IReceiptPrinters {
public:
    explicit TDeviceReceiptPrinters(TDeviceService& service);
    ~TDeviceReceiptPrinters() override;

    IReceiptPrinterPort* Open(const QString& ldn, QString* error) override;
    QStringList Names() const override;
    QStringList FiscalNames() const override;
    void Retain(const QStringList& names) override;
    // Releases and closes every printer opened so far.
    void CloseAll();

private:
    class TPort;
    TDeviceService& service_;
    std::map<QString, std::unique_ptr<TPort>> open_;
};
