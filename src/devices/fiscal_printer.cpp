/*
 * Runs the receipt sequence that every fiscal family shares and the host that picks the family.
 * Each public step checks the receipt state, turns doubles into cents and calls the family's Do*
 * hook. A failed hook marks the receipt failed, cancels it on the device and keeps the first
 * error, so the calls that follow fail at once. Item keeps the net of the discountable lines per
 * tax group, and Subtotal spreads the order discount over those groups when the family cannot take
 * it itself. The calls must come in order: BeginReceipt, the items, Subtotal, Payment and
 * EndReceipt; the X and Z reports run outside a receipt.
 */
#include "devices/fiscal_printer.h"

#include <algorithm>
#include <cmath>

#include "core/messages.h"
#include "core/money.h"
#include "devices/fiscal_fprint.h"
#include "devices/fiscal_opos.h"
#include "devices/fiscal_serial.h"
#include "devices/fiscal_server.h"
#include "devices/fiscal_slpfp.h"

namespace {

// 10 to the power decimals by repeated multiplication: Scale(3) is 1000, and zero or negative
// decimals give 1.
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

// The error is saved before DoCancelReceipt because a family's cancel may call Fail and overwrite
// it; the caller then sees why the step failed, not why the cancel did.
bool TPOSFiscPrinter::InReceiptStep(bool ok) {
    if (ok) return true;
    failed_ = true;
    const QString why = error_;
    DoCancelReceipt();
    error_ = why;
    return false;
}

// A failed receipt returns false without touching error_, so the first failure's text is the one
// reported.
bool TPOSFiscPrinter::StepAllowed() {
    if (!inReceipt_) return Fail(QStringLiteral("No fiscal receipt is open."));
    return !failed_;
}

// Training mode is refused before inReceipt_ is set, so no receipt counts as open. Clearing
// groups_ keeps the last receipt's amounts out of this receipt's discount.
bool TPOSFiscPrinter::BeginReceipt() {
    error_.clear();
    if (settings_.trainingMode)
        return Fail(QStringLiteral("Fiscal printing is not possible in training mode."));
    inReceipt_ = true;
    failed_ = false;
    groups_.clear();
    return InReceiptStep(DoBeginReceipt());
}

// inReceipt_ is cleared only after DoEndReceipt ran, whether or not it succeeded.
bool TPOSFiscPrinter::EndReceipt() {
    if (!StepAllowed()) return false;
    const bool ok = InReceiptStep(DoEndReceipt());
    inReceipt_ = false;
    return ok;
}

// Only a line the device took is added to its tax group, so a failed line never carries a share of
// the discount.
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
    if (!InReceiptStep(DoItem(line))) return false;
    if (rec.discountable) {
        qint64 milli = 0;
        // When the quantity is exact in thousandths, the amount is rounded half away from zero in
        // integers: 199 cents times 1.5 is (199 × 1500 + 500) / 1000 = 299. Any other quantity
        // falls back to llround of the double product.
        const qint64 amount = ExactQuantity(quantity, 3, &milli)
                                  ? (line.price * milli + (milli >= 0 ? 500 : -500)) / 1000
                                  : std::llround(double(line.price) * quantity);
        // Groups match on taxId, nonTaxable and all four tax flags; the article number is ignored
        // and cleared in the stored group, so the discount lines carry none.
        auto same = [&rec](const TGroup& g) {
            return g.rec.taxId == rec.taxId && g.rec.nonTaxable == rec.nonTaxable &&
                   std::equal(std::begin(g.rec.tax), std::end(g.rec.tax), std::begin(rec.tax));
        };
        auto it = std::find_if(groups_.begin(), groups_.end(), same);
        if (it == groups_.end()) {
            TGroup g;
            g.rec = rec;
            g.rec.cfield1.clear();
            it = groups_.insert(groups_.end(), g);
        }
        // Refund lines lower the group's net, so a group can end up negative or at zero.
        it->net += refund ? -amount : amount;
    }
    return true;
}

bool TPOSFiscPrinter::SaleItem(const QString& name, const TItemRec& rec, double price,
                               double quantity) {
    return Item(name, rec, price, quantity, false);
}

bool TPOSFiscPrinter::RefundItem(const QString& name, const TItemRec& rec, double price,
                                 double quantity) {
    // The sign of a refund travels in the refund flag only, so a negative price passed in still
    // registers as a refund of the same size.
    return Item(name, rec, std::fabs(price), quantity, true);
}

// With no discount, or a family that takes it itself, one DoSubtotal carries it. Otherwise the
// discount lines come first, and && skips DoSubtotal once they fail.
bool TPOSFiscPrinter::Subtotal() {
    if (!StepAllowed()) return false;
    const qint64 discount = MinorUnits(discountAmount_);
    if (discount == 0 || TakesSubtotalDiscount()) return InReceiptStep(DoSubtotal(discount));
    return InReceiptStep(DiscountLines(discount)) && InReceiptStep(DoSubtotal(0));
}

bool TPOSFiscPrinter::DiscountLines(qint64 discount) {
    // The groups that carry the sale's sign share the discount by their amounts; the last one
    // takes what rounding left, so the lines add up to the discount to the cent.
    qint64 total = 0;
    // Example: nets 1000 and 3000 with a discount of 100 give base 4000; the first share is
    // llround(100 × 1000 / 4000) = 25, and the last takes the 75 left.
    for (const TGroup& g : groups_) total += g.net;
    QList<TGroup> shares;
    qint64 base = 0;
    for (const TGroup& g : groups_) {
        // A group whose sign is opposite to the total, or whose net is zero, takes no share; a
        // total of zero leaves no shares at all.
        if (total != 0 && (g.net > 0) == (total > 0) && g.net != 0) {
            shares << g;
            base += g.net < 0 ? -g.net : g.net;
        }
    }
    if (shares.isEmpty())
        return Fail(
            QStringLiteral("The order discount cannot be registered: the receipt has no "
                           "amount to take it from."));
    const QString name = LookupMessage(217, QStringLiteral("Discount"));
    qint64 left = discount;
    for (int i = 0; i < shares.size(); ++i) {
        const qint64 weight = shares[i].net < 0 ? -shares[i].net : shares[i].net;
        const qint64 part = i + 1 == shares.size()
                                ? left
                                : std::llround(double(discount) * double(weight) / double(base));
        left -= part;
        // A share that rounds to zero sends no line, but the last share still takes whatever is
        // left.
        if (part == 0) continue;
        TLine line;
        line.name = name;
        line.rec = shares[i].rec;
        line.quantity = 1;
        // The discount is taken off the sale: a positive one is a refund line; on a refund
        // order it is negative and becomes a sale line that makes the refund smaller.
        line.refund = part > 0;
        line.price = part < 0 ? -part : part;
        // A failed line returns at once with the lines before it already sent; Subtotal's
        // InReceiptStep then cancels the receipt.
        if (!DoItem(line)) return false;
    }
    return true;
}

bool TPOSFiscPrinter::Payment(const QString& name, double amount) {
    if (!StepAllowed()) return false;
    if (!std::isfinite(amount))
        return InReceiptStep(
            Fail(QStringLiteral("The payment \"%1\" has no valid amount.").arg(name)));
    return InReceiptStep(DoPayment(name, MinorUnits(amount)));
}

// Receipt state is dropped without DoCancelReceipt. The training and HasReport checks come before
// the member pointer picks DoXReport or DoZReport, so a refused report sends nothing.
bool TPOSFiscPrinter::Report(bool z, bool (TPOSFiscPrinter::*run)()) {
    error_.clear();
    inReceipt_ = false;
    if (settings_.trainingMode)
        return Fail(QStringLiteral("Fiscal printing is not possible in training mode."));
    if (!HasReport(z))
        return Fail(QStringLiteral("The %1 fiscal printer cannot print the %2 report: nothing was "
                                   "sent to it.")
                        .arg(FamilyName(), z ? QStringLiteral("Z") : QStringLiteral("X")));
    return (this->*run)();
}

bool TPOSFiscPrinter::XReport() {
    return Report(false, &TPOSFiscPrinter::DoXReport);
}

bool TPOSFiscPrinter::ZReport() {
    return Report(true, &TPOSFiscPrinter::DoZReport);
}

// The scaled value is passed through llround so that binary error in the multiplication cannot cut
// a cent: 12.34 gives 1234.
qint64 TPOSFiscPrinter::MinorUnits(double amount) const {
    return std::llround(R(amount, 2) * 100.0);
}

// The sign is set aside and the magnitude is split into whole and fraction, zero-padded to two
// digits: -505 gives "5.05" and then "-5.05".
QString TPOSFiscPrinter::MinorText(qint64 minor) const {
    const int d = 2;
    const qint64 scale = Scale(d);
    const qint64 a = minor < 0 ? -minor : minor;
    QString text = QString::number(a / scale);
    if (d > 0) text += u'.' + QStringLiteral("%1").arg(a % scale, d, 10, QChar(u'0'));
    return minor < 0 ? u'-' + text : text;
}

// Both halves of a surrogate pair are dropped, so characters outside the Basic Multilingual Plane
// vanish whole. The cut comes after cleaning, and a negative maxChars gives an empty text.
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

// The 1e-6 tolerance absorbs binary error such as 0.1 × 1000, while 0.1234 at three decimals is
// 123.4 and is refused. The 1e15 cap keeps the value within the doubles that hold whole numbers
// exactly.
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

// The old driver is destroyed first, so a failed call leaves no driver at all. "OPOS" needs
// SetDeviceService before this call, and "SlpFp" needs a factory that returns an exchange.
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
