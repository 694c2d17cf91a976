#include "devices/fiscal_printer.h"

#include <cmath>

#include "core/money.h"
#include "devices/fiscal_fprint.h"
#include "devices/fiscal_opos.h"
#include "devices/fiscal_serial.h"
#include "devices/fiscal_server.h"
#include "devices/fiscal_slpfp.h"

namespace {

qint64 Scale(int decimals) {
    qint64 s = 1;
    for (int i = 0; i < decimals; ++i) s *= 10;
    return s;
}

}  // namespace

bool TPOSFiscPrinter::Fail(const QString& message) {
    error_ = message;
    return false;
}

bool TPOSFiscPrinter::InReceiptStep(bool ok) {
    if (ok) return true;
    failed_ = true;
    const QString why = error_;
    DoCancelReceipt();
    error_ = why;
    return false;
}

bool TPOSFiscPrinter::StepAllowed() {
    if (!inReceipt_) return Fail(QStringLiteral("No fiscal receipt is open."));
    return !failed_;
}

bool TPOSFiscPrinter::BeginReceipt() {
    error_.clear();
    if (settings_.trainingMode)
        return Fail(QStringLiteral("Fiscal printing is not possible in training mode."));
    inReceipt_ = true;
    failed_ = false;
    return InReceiptStep(DoBeginReceipt());
}

bool TPOSFiscPrinter::EndReceipt() {
    if (!StepAllowed()) return false;
    const bool ok = InReceiptStep(DoEndReceipt());
    inReceipt_ = false;
    return ok;
}

bool TPOSFiscPrinter::Item(const QString& name, const TItemRec& rec, double price, double quantity,
                           bool refund) {
    if (!StepAllowed()) return false;
    if (!std::isfinite(price) || !std::isfinite(quantity))
        return InReceiptStep(
            Fail(QStringLiteral("The line \"%1\" has no valid amount.").arg(name)));
    TLine line;
    line.name = name;
    line.rec = rec;
    line.price = MinorUnits(price);
    line.quantity = quantity;
    line.refund = refund;
    return InReceiptStep(DoItem(line));
}

bool TPOSFiscPrinter::SaleItem(const QString& name, const TItemRec& rec, double price,
                               double quantity) {
    return Item(name, rec, price, quantity, false);
}

bool TPOSFiscPrinter::RefundItem(const QString& name, const TItemRec& rec, double price,
                                 double quantity) {
    return Item(name, rec, std::fabs(price), quantity, true);
}

bool TPOSFiscPrinter::Subtotal() {
    if (!StepAllowed()) return false;
    return InReceiptStep(DoSubtotal(MinorUnits(discountAmount_)));
}

bool TPOSFiscPrinter::Payment(const QString& name, double amount) {
    if (!StepAllowed()) return false;
    if (!std::isfinite(amount))
        return InReceiptStep(
            Fail(QStringLiteral("The payment \"%1\" has no valid amount.").arg(name)));
    return InReceiptStep(DoPayment(name, MinorUnits(amount)));
}

bool TPOSFiscPrinter::Report(bool (TPOSFiscPrinter::*run)()) {
    error_.clear();
    inReceipt_ = false;
    if (settings_.trainingMode)
        return Fail(QStringLiteral("Fiscal printing is not possible in training mode."));
    return (this->*run)();
}

bool TPOSFiscPrinter::XReport() {
    return Report(&TPOSFiscPrinter::DoXReport);
}

bool TPOSFiscPrinter::ZReport() {
    return Report(&TPOSFiscPrinter::DoZReport);
}

qint64 TPOSFiscPrinter::MinorUnits(double amount) const {
    const int d = std::max(0, settings_.currencyDecimals);
    return std::llround(R(amount, d) * double(Scale(d)));
}

QString TPOSFiscPrinter::MinorText(qint64 minor) const {
    const int d = std::max(0, settings_.currencyDecimals);
    const qint64 scale = Scale(d);
    const qint64 a = minor < 0 ? -minor : minor;
    QString text = QString::number(a / scale);
    if (d > 0) text += u'.' + QStringLiteral("%1").arg(a % scale, d, 10, QChar(u'0'));
    return minor < 0 ? u'-' + text : text;
}

QString FiscalText(const QString& text, const QString& delimiters, int maxChars) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) continue;
        if (c.isSurrogate() || delimiters.contains(c)) continue;
        out += c;
    }
    return out.left(std::max(0, maxChars));
}

bool ExactQuantity(double quantity, int decimals, qint64* scaled) {
    if (!std::isfinite(quantity)) return false;
    const double s = quantity * double(Scale(decimals));
    if (std::fabs(s) > 1e15) return false;
    const double whole = std::nearbyint(s);
    if (std::fabs(s - whole) > 1e-6) return false;
    *scaled = qint64(whole);
    return true;
}

QStringList FiscalInterfaceNames() {
    return {QStringLiteral("OPOS"),     QStringLiteral("SlpFp"),    QStringLiteral("KubeFP"),
            QStringLiteral("QPrintFP"), QStringLiteral("SUP-80FP"), QStringLiteral("FPrint"),
            QStringLiteral("FijiSDC")};
}

void TFiscalPrinterHost::SetSlpFpFactory(std::function<std::unique_ptr<ISlpFpExchange>()> factory) {
    slpFpFactory_ = std::move(factory);
}

bool TFiscalPrinterHost::SetFiscalInterface(const QString& name, const TFiscalSettings& settings) {
    driver_.reset();
    error_.clear();
    TFiscalSettings s = settings;
    s.interfaceName = name;
    if (name.isEmpty()) return true;
    if (name == QLatin1String("KubeFP")) {
        driver_ = std::make_unique<TPrinterKubeFP>(s);
    } else if (name == QLatin1String("QPrintFP")) {
        driver_ = std::make_unique<TPrinterQPrintFP>(s);
    } else if (name == QLatin1String("SUP-80FP")) {
        driver_ = std::make_unique<TPrinterSUP80FP>(s);
    } else if (name == QLatin1String("FPrint")) {
        driver_ = std::make_unique<TPrinterFPrintFP>(s);
    } else if (name == QLatin1String("SlpFp")) {
        std::unique_ptr<ISlpFpExchange> exchange = slpFpFactory_ ? slpFpFactory_() : nullptr;
        if (!exchange) {
            error_ = QStringLiteral(
                "The fiscal printer interface \"SlpFp\" is not available on "
                "this platform.");
            return false;
        }
        driver_ = std::make_unique<TPrinterSplFp>(s, std::move(exchange));
    } else if (name == QLatin1String("FijiSDC")) {
        driver_ =
            std::make_unique<TPrinterFijiSDC>(s, std::make_unique<TCurlFiscalTransport>(s.caFile));
    } else if (name == QLatin1String("OPOS")) {
        if (!devices_) {
            error_ = QStringLiteral(
                "The fiscal printer interface \"OPOS\" needs the device layer of the "
                "workstation.");
            return false;
        }
        driver_ = std::make_unique<TPrinterCCOFP>(s, *devices_);
    } else if (FiscalInterfaceNames().contains(name)) {
        error_ =
            QStringLiteral("The fiscal printer interface \"%1\" is not supported yet.").arg(name);
        return false;
    } else {
        error_ = QStringLiteral("Unknown fiscal printer interface \"%1\".").arg(name);
        return false;
    }
    return true;
}
