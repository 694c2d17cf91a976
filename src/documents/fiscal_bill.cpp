/*
 * Sends an order's document data to a fiscal printer driver as one receipt. The steps are: an
 * invoice header for the TPrinterFijiSDC driver, BeginReceipt, the item lines or a single
 * discounted line, the discount, a tips line, Subtotal, each payment, and finally EndReceipt.
 * Every step stops at the first call the driver refuses. PaidInFull compares the summed payments
 * with the order total.
 */
#include "documents/fiscal_bill.h"

#include "core/money.h"
#include "devices/fiscal_server.h"

namespace {

// Only the first custom field (cfield[0]) and the four tax flags go to the driver with each item.
TItemRec TaxData(const TDocLine& line) {
    TItemRec r;
    r.taxId = line.vatId;
    for (int t = 0; t < 4; ++t) r.tax[t] = line.applyTax[t];
    r.nonTaxable = line.nonTaxable;
    r.cfield1 = line.cfield[0];
    return r;
}

bool Lines(TPOSFiscPrinter& fp, const TDocumentData& order, const TFiscalBillSettings& s) {
    const TOrderTotals& t = order.totals;
    // Lines carry the discount only when the order has one. For example, with ShowDiscountedPrices
    // and a DiscountRate of 0.1, a 20.00 line is sent at 18.00.
    const bool discounted = s.layout.ShowDiscountedPrices && t.Discount != 0;
    for (const TDocLine& line : order.lines) {
        const TItemRec rec = TaxData(line);
        const QString name = s.showName ? line.name : QString();
        const double price = discounted ? line.price * (1 - t.DiscountRate) : line.price;
        // A negative price is registered as a refund of its absolute value, so a line at -5.00
        // becomes RefundItem at 5.00.
        const bool ok = price >= 0 ? fp.SaleItem(name, rec, price, line.qty)
                                   : fp.RefundItem(name, rec, -price, line.qty);
        if (!ok) return false;
        for (const TDocModifier& m : line.modifiers) {
            // Modifiers priced at zero or less are not registered. Each of the others is indented
            // by three blanks and reuses its line's tax data, with quantity equal to line qty
            // times modifier count: 2 × 3 = 6.
            if (m.price <= 0) continue;
            if (!fp.SaleItem(QStringLiteral("   ") + m.name, rec, m.price, line.qty * m.count))
                return false;
        }
    }
    return true;
}

}  // namespace

bool SendFiscalReceipt(TPOSFiscPrinter& fp, const TDocumentData& order,
                       const TFiscalBillSettings& s, const TFiscalOrderRefs& refs) {
    // Only this driver type takes the invoice header and a media type for each payment. For it, a
    // negative total marks the whole receipt as a refund.
    auto* server = dynamic_cast<TPrinterFijiSDC*>(&fp);
    if (server) {
        TFiscalInvoiceInfo info;
        info.refund = order.totals.Total < 0;
        info.referenceNumber = refs.refNo.trimmed();
        info.taxFree = refs.taxFree;
        info.cashier = order.worker.lname;
        if (order.client) info.buyerVatId = order.client->vatId;
        info.invoiceNumber = QString::number(order.orderNo);
        server->SetInvoiceInfo(info);
    }
    if (!fp.BeginReceipt()) return false;
    const TOrderTotals& t = order.totals;
    if (s.layout.ShowMenuItems && !Lines(fp, order, s)) return false;
    // With discounted prices the lines already carry the discount; without lines the single
    // line below is the discounted subtotal.
    fp.SetDiscountAmount(s.layout.ShowMenuItems && !s.layout.ShowDiscountedPrices ? t.Discount : 0);
    if (!s.layout.ShowMenuItems && !fp.SaleItem(QString(), TItemRec(), t.AfterDiscount, 1))
        return false;
    // Tips go on their own line, marked not discountable, with the configured tax id. Zero or
    // negative tips are left out.
    if (t.Tips > 0) {
        TItemRec tips;
        tips.taxId = s.tipsVatId;
        tips.discountable = false;
        if (!fp.SaleItem(s.tipsName, tips, t.Tips, 1)) return false;
    }
    if (!fp.Subtotal()) return false;
    for (const TDocPayment& p : order.payments) {
        if (server) server->SetPaymentMediaType(p.mediaType);
        if (!fp.Payment(p.fiscName, p.paid)) return false;
    }
    return fp.EndReceipt();
}

bool PaidInFull(const TDocumentData& order, int currencyDecimals) {
    double paid = 0;
    // Change is not subtracted: only the paid amount of each payment is summed before the
    // comparison.
    for (const TDocPayment& p : order.payments) paid += p.paid;
    return R(paid, currencyDecimals) >= R(order.totals.Total, currencyDecimals);
}
