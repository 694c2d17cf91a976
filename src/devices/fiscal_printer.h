#pragma once

// The fiscal printer driver: a receipt handed to a certified device line by line (open, one
// sale or refund per line, subtotal with the order discount, payments, close) and its X and Z
// reports. One subclass per device family; SetFiscalInterface on TFiscalPrinterHost picks it
// by the configured name.
//
// Every operation returns false with Error() set when the device did not take it. After a
// failure inside a receipt the receipt is stopped: it is cancelled on the device where the
// family has a way to do so, and every further operation of that receipt fails at once
// without touching the device, until the next BeginReceipt. The caller must not close the
// order then: it has no legal receipt.
//
// Amounts reach the device in cents (the amount times 100), taken from the amount as the
// program rounds it to cents (R), never from a second rounding of the double, whatever the
// number of decimals the money is shown with. A quantity the family cannot register exactly
// is refused, never rounded.
//
// The order discount given for the subtotal reaches the device in any case: a family that has
// no discount of its own gets it as discount lines, one per tax group of the lines before the
// subtotal, in proportion to their amounts, so that the registered sale is the amount due.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Tax data passed with every line.
struct TItemRec {
    int taxId = 0;  // the item's vatid: tax group or department on the device
    bool tax[4] = {true, true, true, true};
    bool nonTaxable = false;
    QString cfield1;           // article number (GTIN)
    bool discountable = true;  // false for a line the order discount does not reach (tips)
};

// The settings the drivers read; the operator password is a setting of its own, never the
// worker's login password, and no driver has built-in passwords.
struct TFiscalSettings {
    QString interfaceName;                     // FiscPrinterInterface
    QString comPort = QStringLiteral("COM1");  // COMn or a device path; the tool gets it too
    QString adminPassword;                     // AdminPassword
    QString operatorPassword;                  // FiscalOperatorPassword
    int currencyDecimals = 2;                  // decimals of CurrencyFormat
    int replyTimeoutMs = 2000;                 // how long a device that answers may take
    int serverTimeoutMs = 30000;               // how long the fiscal server may take to answer
    QString toolPath;                          // absolute path of the command-file tool
    QString dataFolder;                        // where the command file is written
    int toolTimeoutMs = 60000;                 // the tool's run must end within this
    bool trainingMode = false;                 // UseTrainingMode
    QString serverUrl;                         // ServerURL (https only)
    QString accessCode;                        // AccessCode
    QString caFile;  // authorities trusted for the fiscal server; empty: the system's
    QString ldn;     // BillPrinterName: the fiscal device of the device layer ("OPOS")
};

class TPOSFiscPrinter {
public:
    explicit TPOSFiscPrinter(const TFiscalSettings& settings) : settings_(settings) {}
    virtual ~TPOSFiscPrinter() = default;
    TPOSFiscPrinter(const TPOSFiscPrinter&) = delete;
    TPOSFiscPrinter& operator=(const TPOSFiscPrinter&) = delete;

    // The family name this driver speaks ("KubeFP", ...).
    virtual QString FamilyName() const = 0;

    bool BeginReceipt();
    bool EndReceipt();
    // price is the unit price (a refund passes its absolute value), quantity as on the line.
    bool SaleItem(const QString& name, const TItemRec& rec, double price, double quantity);
    bool RefundItem(const QString& name, const TItemRec& rec, double price, double quantity);
    bool Subtotal();
    bool Payment(const QString& name, double amount);
    bool XReport();
    bool ZReport();

    // The order discount applied at Subtotal (0 when the prices already carry it).
    void SetDiscountAmount(double amount) { discountAmount_ = amount; }
    double DiscountAmount() const { return discountAmount_; }
    void SetTrainingMode(bool on) { settings_.trainingMode = on; }
    bool TrainingMode() const { return settings_.trainingMode; }

    // Whether the family has the command for the X (z false) or Z report; XReport and ZReport
    // of a family without it fail, saying so, and send nothing.
    virtual bool HasReport(bool /*z*/) const { return false; }
    // Whether the family applies the subtotal's discount itself.
    virtual bool TakesSubtotalDiscount() const { return false; }

    bool InReceipt() const { return inReceipt_; }
    // True once an operation of the open receipt failed: the receipt is void.
    bool ReceiptFailed() const { return failed_; }
    QString Error() const { return error_; }
    // What went to the device and came back, one line each ("sent 10 02 ...", "answer 06"),
    // secrets left out; for the administration tool. Every family records a line before it
    // hands anything to the device, so an empty list after a failure means the device was
    // never reached.
    const QStringList& Exchanges() const { return exchanges_; }
    void ClearExchanges() { exchanges_.clear(); }

    // The amount in cents, from R(amount) at two decimals.
    qint64 MinorUnits(double amount) const;
    // Cents as a decimal text with "." ("-5.00" for -500).
    QString MinorText(qint64 minor) const;

protected:
    struct TLine {
        QString name;  // as given; each family cleans it with its own delimiters
        TItemRec rec;
        qint64 price = 0;  // minor units, negative for a refund where the family signs it
        double quantity = 0;
        bool refund = false;
    };

    virtual bool DoBeginReceipt() { return true; }
    virtual bool DoEndReceipt() { return true; }
    virtual bool DoItem(const TLine&) { return true; }
    virtual bool DoSubtotal(qint64 /*discount*/) { return true; }
    virtual bool DoPayment(const QString& /*name*/, qint64 /*amount*/) { return true; }
    virtual bool DoXReport() { return true; }
    virtual bool DoZReport() { return true; }
    // Voids the open receipt on the device, where the family has a command for it.
    virtual void DoCancelReceipt() {}

    void Record(const QString& line) { exchanges_ << line; }
    // Sets the error text and returns false.
    bool Fail(const QString& message);
    const TFiscalSettings& Settings() const { return settings_; }

private:
    // Whether a step of the open receipt may go to the device: false (with the error set) when
    // no receipt is open, false (its error kept) when the receipt already failed.
    bool StepAllowed();
    bool InReceiptStep(bool ok);
    // An X or Z report: closes any receipt state, refused in training mode.
    bool Report(bool z, bool (TPOSFiscPrinter::*run)());
    bool Item(const QString& name, const TItemRec& rec, double price, double quantity, bool refund);
    // The discount as lines of the tax groups seen in the receipt.
    bool DiscountLines(qint64 discount);

    // A tax group of the open receipt and the net of its discountable lines in cents.
    struct TGroup {
        TItemRec rec;
        qint64 net = 0;
    };

    TFiscalSettings settings_;
    double discountAmount_ = 0;
    QList<TGroup> groups_;
    bool inReceipt_ = false;
    bool failed_ = false;
    QString error_;
    QStringList exchanges_;
};

// Text cleaned for a device field: control characters (below 0x20, 0x7F and the C1 range)
// and the family's delimiters removed, then cut to maxChars characters.
QString FiscalText(const QString& text, const QString& delimiters, int maxChars);

// Whether quantity × 10^decimals is a whole number (a quantity the device can take at that
// many decimals), and that number.
bool ExactQuantity(double quantity, int decimals, qint64* scaled);

// The names of the families SetFiscalInterface knows.
QStringList FiscalInterfaceNames();

class ISlpFpExchange;
class TDeviceService;

// Owns the driver of the configured family.
class TFiscalPrinterHost {
public:
    // Creates the driver for the named family; false with Error() for an unknown name or a
    // family that this platform cannot drive. An empty name removes the driver.
    bool SetFiscalInterface(const QString& name, const TFiscalSettings& settings);
    TPOSFiscPrinter* Driver() const { return driver_.get(); }
    QString Error() const { return error_; }

    // The automation object of the "SlpFp" family, supplied where the platform has one.
    void SetSlpFpFactory(std::function<std::unique_ptr<ISlpFpExchange>()> factory);
    // The device layer that "OPOS" opens its LDN through (not owned).
    void SetDeviceService(TDeviceService* service) { devices_ = service; }

private:
    std::unique_ptr<TPOSFiscPrinter> driver_;
    std::function<std::unique_ptr<ISlpFpExchange>()> slpFpFactory_;
    TDeviceService* devices_ = nullptr;
    QString error_;
};
