#pragma once

// The fiscal printer as a device of the device layer, and the "OPOS" family that drives it.
//
// A FiscalPrinter LDN of the registry names the family that carries it and the family's
// settings ("backend=fiscal", "family=SUP-80FP", "port=/dev/ttyUSB0"): the control takes the
// fiscal receipt calls and hands them to that family's driver, so the bytes on the line are the
// family's own. An LDN whose backend is a plain printer cannot register a fiscal receipt and is
// refused at Open (OPOS_E_NOSERVICE), never printed on.
//
// Currency values cross the control as fixed point with four decimals (1.25 is 12500);
// quantities as thousandths (1.5 is 1500).

#include <QString>
#include <QStringList>
#include <memory>

#include "devices/fiscal_printer.h"
#include "devices/opos_device.h"

class TFiscalPrinterDevice : public TOposDevice {
public:
    explicit TFiscalPrinterDevice(TDeviceService& service);
    ~TFiscalPrinterDevice() override;

    // The settings the family's driver starts from (decimals, timeouts, tool, folder); the
    // registry entry's port replaces the port. Taken at the next claim.
    void SetFamilySettings(const TFiscalSettings& settings) { settings_ = settings; }

    int BeginFiscalReceipt(bool printHeader);
    int PrintRecItem(const QString& description, qint64 price, qint64 quantity, int vatInfo,
                     qint64 unitPrice, const QString& unitName);
    int PrintRecVoidItem(const QString& description, qint64 amount, qint64 quantity,
                         int adjustmentType, qint64 adjustment, int vatInfo);
    int PrintRecSubtotal(qint64 amount);
    // adjustmentType 1: an amount discount on the subtotal.
    int PrintRecSubtotalAdjustment(int adjustmentType, const QString& description, qint64 amount);
    int PrintRecTotal(qint64 total, qint64 payment, const QString& description);
    int EndFiscalReceipt(bool printHeader);
    int PrintXReport();
    int PrintZReport();

    // Why the last call failed, in the device's words.
    QString ErrorText() const { return errorText_; }
    // The family that carries the device while claimed ("SUP-80FP"); empty otherwise.
    QString Family() const;
    // The family's driver while claimed (the administration tool shows its state).
    const TPOSFiscPrinter* Carrier() const { return host_.Driver(); }
    // What went to the device since the last call, moved out.
    QStringList TakeExchanges();

    // The families a fiscal LDN may name: those that register the receipt on the device itself.
    static QStringList CarrierFamilies();

protected:
    int CheckEntry(const TDeviceEntry& entry) const override;
    int AfterClaim() override;
    void BeforeRelease() override;

private:
    // The family's driver, when the device is claimed and enabled.
    TPOSFiscPrinter* Ready();
    int Outcome(bool ok);
    // A subtotal without an adjustment goes to the device before the next step.
    bool FlushSubtotal();

    TFiscalSettings settings_;
    TFiscalPrinterHost host_;
    bool subtotalPending_ = false;
    QString errorText_;
};

// "OPOS": the receipt through a fiscal LDN of the device layer (LDN = BillPrinterName).
class TPrinterCCOFP : public TPOSFiscPrinter {
public:
    TPrinterCCOFP(const TFiscalSettings& settings, TDeviceService& service);
    ~TPrinterCCOFP() override;
    QString FamilyName() const override { return QStringLiteral("OPOS"); }
    bool HasReport(bool) const override { return true; }
    // The control takes the discount as a subtotal adjustment.
    bool TakesSubtotalDiscount() const override { return true; }

    // A new name closes the device opened under the old one; the next call opens it again.
    void SetLDN(const QString& ldn);
    QString LDN() const { return ldn_; }
    bool DeviceOpen() const { return control_.DeviceEnabled(); }

    // Cents as the control's fixed point with four decimals.
    bool Currency(qint64 cents, qint64* out) const;

protected:
    bool DoBeginReceipt() override;
    bool DoEndReceipt() override;
    bool DoItem(const TLine& line) override;
    bool DoSubtotal(qint64 discount) override;
    bool DoPayment(const QString& name, qint64 amount) override;
    bool DoXReport() override;
    bool DoZReport() override;

private:
    bool EnsureOpen();
    bool Done(int code);

    TFiscalPrinterDevice control_;
    QString ldn_;
};
