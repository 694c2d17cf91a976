#pragma once

#include <QString>
#include <memory>

#include "purchasing/physical_inventory.h"
#include "purchasing/vendor_documents.h"

class TfrmMain;
class TTillRoot;
class TfrmVOrders;
class TfrmVOrder;
class TfrmPhysicalInventory;

// Purchasing and the physical inventory in the till: the commands "Purchase Orders...",
// "Receive Vouchers...", "Return Vouchers..." and "Vendors..." (administrators and purchasing
// managers) and "Physical Inventory..." (administrators and inventory clerks), their screens,
// and the scanner on an open document (a scanned item is added as "Add" adds it).
class TPurchasingModule {
public:
    TPurchasingModule(TTillRoot& root, TfrmMain& window);
    ~TPurchasingModule();

    // The screens for the window tests.
    TfrmVOrder* DocumentWindow(TVoucherKind kind) const { return documents_[Index(kind)]; }
    TfrmVOrders* ListWindow(TVoucherKind kind) const { return lists_[Index(kind)]; }
    TfrmPhysicalInventory* InventoryWindow() const { return inventory_; }

private:
    static int Index(TVoucherKind kind) { return static_cast<int>(kind); }
    bool MayPurchase();
    bool MayCount();
    TVendorDocuments& Documents();
    TPhysicalInventory& Inventory();
    void OpenList(TVoucherKind kind);
    void OpenDocument(TVoucherKind kind, int id);
    void OpenVendors();
    void OpenPhysicalInventory();
    void Print(const QString& html, const QString& title);
    bool Scanned(const QString& code);

    TTillRoot& root_;
    TfrmMain& window_;
    std::unique_ptr<TVendorDocuments> docs_;
    std::unique_ptr<TPhysicalInventory> inv_;
    TfrmVOrders* lists_[3] = {nullptr, nullptr, nullptr};
    TfrmVOrder* documents_[3] = {nullptr, nullptr, nullptr};
    TfrmPhysicalInventory* inventory_ = nullptr;
};
