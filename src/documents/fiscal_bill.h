#pragma once

// An order's sale as a fiscal receipt: the lines, modifiers, discount, tips and payments of the
// bill handed to the fiscal printer driver in the order the device expects them.

#include <QString>

#include "devices/fiscal_printer.h"
#include "documents/bill_config.h"
#include "documents/document_data.h"

struct TFiscalBillSettings {
    TDocumentLayout layout;  // ShowMenuItems, ShowDiscountedPrices
    bool showName = true;    // ShowName: lines registered with their names
    QString tipsName;        // TipsName
    int tipsVatId = 0;       // TipsVATID
};

// What the server family needs of the order row besides the document data.
struct TFiscalOrderRefs {
    QString refNo;         // the order's refno: the document a refund refers to
    bool taxFree = false;  // the order's istaxfree
};

// Runs the whole receipt (BeginReceipt ... EndReceipt) on the driver. False at the first step
// the device did not take, with the driver's Error(); the driver has then stopped the receipt.
bool SendFiscalReceipt(TPOSFiscPrinter& fp, const TDocumentData& order,
                       const TFiscalBillSettings& settings, const TFiscalOrderRefs& refs = {});

// Whether the order's payments cover its total (a fiscal receipt is registered only then).
bool PaidInFull(const TDocumentData& order, int currencyDecimals);
