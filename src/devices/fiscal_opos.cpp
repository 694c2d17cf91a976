/*
 * Connects fiscal printer families to the OPOS device layer. TFiscalPrinterDevice is an OPOS
 * fiscal printer whose calls drive the family driver its TFiscalPrinterHost picks at claim time
 * from the registry entry's family option. TPrinterCCOFP is a family driver that sends each
 * receipt step as OPOS calls to control_, opened under ldn_. Amounts cross these calls as
 * integers: TPrinterCCOFP::Currency multiplies by 100 and FromCurrency divides by 10000.
 */
#include "devices/fiscal_opos.h"

#include "core/log.h"
#include "core/messages.h"
#include "devices/fiscal_serial.h"

namespace {

constexpr qint64 kCurrencyScale = 10000;  // four decimals

double FromCurrency(qint64 value) {
    // 123400 becomes 12.34.
    return double(value) / double(kCurrencyScale);
}

}  // namespace

TFiscalPrinterDevice::TFiscalPrinterDevice(TDeviceService& service)
    : TOposDevice(service, TDeviceClass::FiscalPrinter) {}

TFiscalPrinterDevice::~TFiscalPrinterDevice() {
    Close();
}

QStringList TFiscalPrinterDevice::CarrierFamilies() {
    return {QStringLiteral("KubeFP"), QStringLiteral("QPrintFP"), QStringLiteral("SUP-80FP"),
            QStringLiteral("FPrint")};
}

// An entry is accepted only if its backend is "fiscal" and its family option is one of
// CarrierFamilies; anything else is refused as no service.
int TFiscalPrinterDevice::CheckEntry(const TDeviceEntry& entry) const {
    if (entry.backend != QLatin1String("fiscal")) {
        qCWarning(lcDevices) << entry.name << "is a" << entry.backend
                             << "device and cannot register fiscal receipts";
        return OPOS_E_NOSERVICE;
    }
    if (!CarrierFamilies().contains(entry.Option(QStringLiteral("family")))) {
        qCWarning(lcDevices) << entry.name << "names no fiscal family that can carry it:"
                             << entry.Option(QStringLiteral("family"));
        return OPOS_E_NOSERVICE;
    }
    return OPOS_SUCCESS;
}

int TFiscalPrinterDevice::AfterClaim() {
    // The stored settings are copied, so the port option and the training flag apply only to this
    // claim.
    TFiscalSettings s = settings_;
    const QString port = Entry().Option(QStringLiteral("port"));
    if (!port.isEmpty()) s.comPort = port;
    s.trainingMode = false;  // the receipt that asked for the device was checked for it
    const QString family = Entry().Option(QStringLiteral("family"));
    if (!host_.SetFiscalInterface(family, s)) {
        errorText_ = host_.Error();
        return OPOS_E_NOSERVICE;
    }
    // A serial family reaches its line now, so that a missing device is told at opening.
    if (auto* serial = dynamic_cast<TPrinterSerialFP*>(host_.Driver());
        serial && !serial->OpenSerialPort()) {
        // The host is reset with an empty interface name, as at release, before the failure is
        // returned.
        errorText_ = serial->Error();
        host_.SetFiscalInterface(QString(), s);
        return OPOS_E_NOHARDWARE;
    }
    subtotalPending_ = false;
    return OPOS_SUCCESS;
}

void TFiscalPrinterDevice::BeforeRelease() {
    host_.SetFiscalInterface(QString(), settings_);
    subtotalPending_ = false;
}

QString TFiscalPrinterDevice::Family() const {
    return host_.Driver() ? host_.Driver()->FamilyName() : QString();
}

// Hands over the protocol lines gathered since the last call and clears them, so each line is
// taken once.
QStringList TFiscalPrinterDevice::TakeExchanges() {
    if (!host_.Driver()) return {};
    const QStringList out = host_.Driver()->Exchanges();
    host_.Driver()->ClearExchanges();
    return out;
}

// Every receipt and report call starts here. Without an enabled device and a driver, it sets the
// result to OPOS_E_ILLEGAL and the caller returns that code.
TPOSFiscPrinter* TFiscalPrinterDevice::Ready() {
    errorText_.clear();
    if (!DeviceEnabled() || !host_.Driver()) {
        errorText_ = EnableFailureMessage(Word());
        Result(OPOS_E_ILLEGAL);
        return nullptr;
    }
    return host_.Driver();
}

int TFiscalPrinterDevice::Outcome(bool ok) {
    if (ok) return Result(OPOS_SUCCESS);
    // On failure the driver's error replaces the message; with no driver, the earlier text stays.
    errorText_ = host_.Driver() ? host_.Driver()->Error() : errorText_;
    return Result(OPOS_E_FAILURE);
}

// A held subtotal is sent with no discount before whatever call comes next, so it still reaches
// the driver when no adjustment follows. The flag is cleared first, so a failed subtotal is not
// sent again.
bool TFiscalPrinterDevice::FlushSubtotal() {
    if (!subtotalPending_) return true;
    subtotalPending_ = false;
    host_.Driver()->SetDiscountAmount(0);
    return host_.Driver()->Subtotal();
}

int TFiscalPrinterDevice::BeginFiscalReceipt(bool) {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    subtotalPending_ = false;
    fp->SetDiscountAmount(0);
    return Outcome(fp->BeginReceipt());
}

int TFiscalPrinterDevice::PrintRecItem(const QString& description, qint64, qint64 quantity,
                                       int vatInfo, qint64 unitPrice, const QString&) {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    TItemRec rec;
    rec.taxId = vatInfo;
    // The quantity arrives in thousandths, so 1500 registers 1.5; the unitPrice argument is
    // registered, not the first amount.
    return Outcome(FlushSubtotal() && fp->SaleItem(description, rec, FromCurrency(unitPrice),
                                                   double(quantity) / 1000.0));
}

int TFiscalPrinterDevice::PrintRecVoidItem(const QString& description, qint64 amount,
                                           qint64 quantity, int adjustmentType, qint64 adjustment,
                                           int vatInfo) {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    // Only adjustment type 1 with a zero adjustment is accepted; the amount is then registered as
    // a refund line.
    if (adjustmentType != 1 || adjustment != 0) {
        errorText_ = QStringLiteral("A voided line with an adjustment is not supported.");
        return Result(OPOS_E_ILLEGAL);
    }
    TItemRec rec;
    rec.taxId = vatInfo;
    return Outcome(FlushSubtotal() && fp->RefundItem(description, rec, FromCurrency(amount),
                                                     double(quantity) / 1000.0));
}

int TFiscalPrinterDevice::PrintRecSubtotal(qint64) {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    if (!fp->InReceipt()) return Outcome(fp->Subtotal());  // the driver says why
    // Held until it is known whether an adjustment follows: the family takes the discount
    // with its subtotal.
    subtotalPending_ = true;
    return Result(OPOS_SUCCESS);
}

int TFiscalPrinterDevice::PrintRecSubtotalAdjustment(int adjustmentType, const QString&,
                                                     qint64 amount) {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    // A discount is taken only right after PrintRecSubtotal and only as type 1; it then goes out
    // together with the held subtotal.
    if (!subtotalPending_ || adjustmentType != 1) {
        errorText_ = QStringLiteral(
            "A subtotal adjustment must follow the subtotal and be an "
            "amount discount.");
        return Result(OPOS_E_ILLEGAL);
    }
    subtotalPending_ = false;
    fp->SetDiscountAmount(FromCurrency(amount));
    return Outcome(fp->Subtotal());
}

int TFiscalPrinterDevice::PrintRecTotal(qint64, qint64 payment, const QString& description) {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    return Outcome(FlushSubtotal() && fp->Payment(description, FromCurrency(payment)));
}

int TFiscalPrinterDevice::EndFiscalReceipt(bool) {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    return Outcome(FlushSubtotal() && fp->EndReceipt());
}

int TFiscalPrinterDevice::PrintXReport() {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    // Reports drop any held subtotal.
    subtotalPending_ = false;
    return Outcome(fp->XReport());
}

int TFiscalPrinterDevice::PrintZReport() {
    TPOSFiscPrinter* fp = Ready();
    if (!fp) return ResultCode();
    subtotalPending_ = false;
    return Outcome(fp->ZReport());
}

TPrinterCCOFP::TPrinterCCOFP(const TFiscalSettings& settings, TDeviceService& service)
    : TPOSFiscPrinter(settings), control_(service), ldn_(settings.ldn.trimmed()) {}

TPrinterCCOFP::~TPrinterCCOFP() {
    CloseOposDevice(control_);
}

void TPrinterCCOFP::SetLDN(const QString& ldn) {
    const QString name = ldn.trimmed();
    // A different name closes the open control, so the next EnsureOpen opens the new device; names
    // that differ only by case keep it open.
    if (name.compare(ldn_, Qt::CaseInsensitive) != 0 && control_.IsOpen())
        CloseOposDevice(control_);
    ldn_ = name;
}

bool TPrinterCCOFP::Currency(qint64 cents, qint64* out) const {
    *out = cents * 100;
    return true;
}

bool TPrinterCCOFP::EnsureOpen() {
    // An enabled control is reused; otherwise the family settings are passed to it before it is
    // opened.
    if (control_.DeviceEnabled()) return true;
    control_.SetFamilySettings(Settings());
    const TDeviceOutcome opened = OpenOposDevice(control_, ldn_, 1000);
    if (opened.Ok()) return true;
    QString message = opened.message;
    // The control's own error text is appended on a second line to the message of the open result.
    if (!control_.ErrorText().isEmpty()) message += u'\n' + control_.ErrorText();
    return Fail(message);
}

// Protocol lines are recorded whether the call succeeded or not. A failure reports the control's
// error text, or the text of the result code when there is none.
bool TPrinterCCOFP::Done(int code) {
    for (const QString& line : control_.TakeExchanges()) Record(line);
    if (code == OPOS_SUCCESS) return true;
    const QString why = control_.ErrorText();
    return Fail(why.isEmpty() ? ResultText(code) : why);
}

bool TPrinterCCOFP::DoBeginReceipt() {
    // Only receipt start and the reports open the device; the later receipt steps call the control
    // without opening it.
    return EnsureOpen() && Done(control_.BeginFiscalReceipt(true));
}

bool TPrinterCCOFP::DoEndReceipt() {
    return Done(control_.EndFiscalReceipt(true));
}

bool TPrinterCCOFP::DoItem(const TLine& line) {
    qint64 price = 0;
    if (!Currency(line.price, &price))
        return Fail(
            QStringLiteral("The currency has more decimals than the fiscal printer takes."));
    qint64 thousandths = 0;
    if (!ExactQuantity(line.quantity, 3, &thousandths))
        return Fail(QStringLiteral("The quantity %1 cannot be registered on this fiscal printer: "
                                   "it takes at most three decimals.")
                        .arg(line.quantity));
    const QString name = FiscalText(line.name, QString(), 255);
    if (line.refund)
        return Done(control_.PrintRecVoidItem(name, price, thousandths, 1, 0, line.rec.taxId));
    // The price is passed both as the price and as the unit price.
    return Done(control_.PrintRecItem(name, price, thousandths, line.rec.taxId, price, QString()));
}

bool TPrinterCCOFP::DoSubtotal(qint64 discount) {
    // The adjustment is sent only for a non-zero discount, after the subtotal. Its text is message
    // 217, "Discount" by default.
    if (!Done(control_.PrintRecSubtotal(0))) return false;
    if (discount == 0) return true;
    qint64 amount = 0;
    if (!Currency(discount, &amount))
        return Fail(
            QStringLiteral("The currency has more decimals than the fiscal printer takes."));
    return Done(control_.PrintRecSubtotalAdjustment(
        1, LookupMessage(217, QStringLiteral("Discount")), amount));
}

bool TPrinterCCOFP::DoPayment(const QString& name, qint64 amount) {
    qint64 value = 0;
    if (!Currency(amount, &value))
        return Fail(
            QStringLiteral("The currency has more decimals than the fiscal printer takes."));
    // The amount is passed as both the total and the payment.
    return Done(control_.PrintRecTotal(value, value, FiscalText(name, QString(), 255)));
}

bool TPrinterCCOFP::DoXReport() {
    return EnsureOpen() && Done(control_.PrintXReport());
}

bool TPrinterCCOFP::DoZReport() {
    return EnsureOpen() && Done(control_.PrintZReport());
}
