#pragma once

#include <QWidget>
#include <functional>

#include "purchasing/vendor_documents.h"

class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class IPrompts;

// What the document windows need from the program besides the documents themselves.
struct TVoucherWindowHooks {
    // The documents, with the ledger at the workstation's stock location and the preferences
    // as they are now.
    std::function<TVendorDocuments&()> documents;
    // The item chooser on a search text; 0 when cancelled.
    std::function<int(const QString&)> chooseItem;
    // The vendor list to choose from (positioned on current); 0 when cancelled.
    std::function<int(int current)> chooseVendor;
    // A serial number / expiration date for a new line of item with the change type (nullopt:
    // cancelled).
    std::function<std::optional<QString>(int itemId, TChangeType type)> askSerial;
    std::function<std::optional<QDateTime>(int itemId, TChangeType type)> askExpDate;
    // Prints the HTML with the title.
    std::function<void(const QString& html, const QString& title)> print;
    // Shows the document window for a document (from the list).
    std::function<void(TVoucherKind, int id)> openDocument;
    // Shows the list of a kind again.
    std::function<void(TVoucherKind)> openList;
    int moneyDecimals = 2;
};

// The documents of one kind: Code, Status, Date, Vendor, Total; New, Open, Delete.
class TfrmVOrders : public QWidget {
    Q_OBJECT
public:
    TfrmVOrders(TVoucherKind kind, TVoucherWindowHooks hooks, IPrompts& prompts,
                QWidget* parent = nullptr);
    void Reload();
    int CurrentId() const;

    QTableWidget* grdOrders = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnDelete = nullptr;

private:
    TVoucherKind kind_;
    TVoucherWindowHooks hooks_;
    IPrompts& prompts_;
    QList<TVoucherHeader> rows_;
};

// One vendor document: header, lines and amounts; Close, Delete, Print, Import.
class TfrmVOrder : public QWidget {
    Q_OBJECT
public:
    TfrmVOrder(TVoucherKind kind, TVoucherWindowHooks hooks, IPrompts& prompts,
               QWidget* parent = nullptr);

    TVoucherKind Kind() const { return kind_; }
    int DocumentId() const { return id_; }
    bool IsOpenDocument() const { return id_ > 0 && !doc_.header.Closed(); }
    // Shows a document (read again from the database).
    void Load(int id);
    // Adds an item as "Add" or a scan does: asks for serial number or date when needed.
    bool AddItem(int itemId);
    // Imports lines from a file; the person accepts the rest when some lines cannot be taken.
    void ImportFile(const QString& fileName, TSeparator separator);

    QLabel* lblCode = nullptr;
    QDateEdit* edtDate = nullptr;
    QLabel* lblVendor = nullptr;
    QPushButton* btnVendor = nullptr;
    QPlainTextEdit* mmoNotes = nullptr;
    QLineEdit* edtSearch = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDeleteLine = nullptr;
    QPushButton* btnImport = nullptr;
    QTableWidget* grdLines = nullptr;
    QLabel* lblSubtotal = nullptr;
    QDoubleSpinBox* edtDiscPerc = nullptr;
    QDoubleSpinBox* edtDiscount = nullptr;
    QDoubleSpinBox* edtFreight = nullptr;
    QDoubleSpinBox* edtFee = nullptr;
    QLabel* lblTotal = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnList = nullptr;

private:
    void Show();
    // Shows the outcome of a change: a refusal says why; then the document is read again.
    void Apply(const TVoucherResult& r);
    void CellEdited(int row, int column);
    TVendorDocuments& Docs() { return hooks_.documents(); }

    TVoucherKind kind_;
    TVoucherWindowHooks hooks_;
    IPrompts& prompts_;
    int id_ = 0;
    TVoucher doc_;
    bool showing_ = false;
};
