#pragma once

// The clients window, shown in the main work area: the search field (with its history), the
// clients found, the selected client's form and the pages Orders, Account, Loyalty and Files.
// Mode 0 is administration ("New Order" starts an order for the client); mode 1 chooses a
// client for the order being entered ("Choose for Order"). What leaves the window (orders,
// deposits, printing, scanning, export and import) goes through the hooks its owner sets.

#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "clients/client_files.h"
#include "clients/client_records.h"
#include "clients/page_scanner.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

struct TClientsWindowOptions {
    TClientRights rights;
    bool useClientAccounts = false;  // the Account page
    bool cardReaderOn = false;       // card texts typed or swiped into the search field
    double defaultAccountLimit = 0;
    QString currencySign;
};

struct TClientsWindowHooks {
    std::function<void(int clientId)> newOrder;        // mode 0
    std::function<void(int clientId)> chooseForOrder;  // mode 1
    std::function<void(int orderId)> showOrder;
    std::function<void(int clientId)> takeDeposit;
    std::function<void(int clientAccountId)> deleteDeposit;
    std::function<void(int clientId)> printForm;
    std::function<void()> exportClients;
    std::function<void()> importClients;
    // The client type chooser from the form (the key chosen, nullopt when cancelled).
    std::function<std::optional<int>(int current)> chooseClientType;
    // Opens a file written for viewing with the system's program for its kind.
    std::function<void(const QString& path)> openFile;
};

class TfrmClients : public QWidget {
    Q_OBJECT
public:
    TfrmClients(TFbConnection& co, IPrompts& prompts, IPageScanner& scanner,
                TClientsWindowOptions options, TClientsWindowHooks hooks,
                QWidget* parent = nullptr);
    ~TfrmClients() override;

    // ShowClients: mode 0 administration, 1 choosing for orderId; clientId (not 0) selected.
    void ShowClients(int mode, int orderId, int clientId);
    int Mode() const { return mode_; }
    int OrderId() const { return orderId_; }
    void SetOptions(const TClientsWindowOptions& options);

    // Find Now on the search field's text; a scanned barcode or a swiped card's track 2.
    void FindNow();
    void SearchFor(const QString& text, bool fromDevice);
    // The list again with the same text (after an import, a deposit).
    void Reload();

    int SelectedClient() const;
    // Saves the client being edited; false when refused (the reason was shown).
    bool SaveIfEditing();
    bool Editing() const { return editing_; }

    QComboBox* cmbSearch = nullptr;
    QPushButton *btnFind = nullptr, *btnClear = nullptr, *btnNew = nullptr, *btnEdit = nullptr,
                *btnSave = nullptr, *btnDelete = nullptr, *btnImport = nullptr,
                *btnExport = nullptr, *btnMode = nullptr, *btnShowOrder = nullptr,
                *btnDeposit = nullptr, *btnDeleteDeposit = nullptr, *btnPrintForm = nullptr,
                *btnAddFile = nullptr, *btnViewFile = nullptr, *btnSaveFile = nullptr,
                *btnDeleteFile = nullptr, *btnScan = nullptr, *btnClientType = nullptr;
    QTableWidget *grdClients = nullptr, *grdOrders = nullptr, *grdAccount = nullptr,
                 *grdLoyalty = nullptr, *grdFiles = nullptr;
    QTabWidget* pages = nullptr;
    QLabel* lblPoints = nullptr;
    QLabel* lblBalance = nullptr;
    // The form's editors by column name.
    QHash<QString, QWidget*> fields;

private:
    void BuildForm(QWidget* page);
    void ApplyRights();
    void ShowList(int selectClient);
    void ClientChanged();
    void LoadForm(int clientId);
    TClientFields FormValues() const;
    void SetEditing(bool on);
    void NewClient();
    bool SaveClient();
    void DeleteClient();
    void ModeCommand();
    void ShowOrder();
    void DeleteDeposit();
    void AddFile();
    void ViewFile();
    void SaveFile();
    void DeleteFile();
    void Scan();
    void ChooseType();
    void LoadPages();
    int SelectedFile() const;
    void Guard(const std::function<void()>& step);

    TClientRecords records_;
    IPrompts& prompts_;
    IPageScanner& scanner_;
    TClientsWindowOptions options_;
    TClientsWindowHooks hooks_;
    TFileViewFolders viewFolders_;
    int mode_ = 0;
    int orderId_ = 0;
    int formClient_ = 0;  // the client the form shows (0: a new one)
    QVariant clientTypeId_;
    bool editing_ = false;
    bool loading_ = false;
    QString lastSearch_;
    bool lastFromCard_ = false;  // the last search was a card's text
};

// "Client Types": the list, New, Edit (the fields), Save and Delete.
class TfrmClientTypes : public QWidget {
    Q_OBJECT
public:
    TfrmClientTypes(TFbConnection& co, IPrompts& prompts, TClientRights rights,
                    QWidget* parent = nullptr);
    QTableWidget* grdTypes = nullptr;
    QPushButton *btnNew = nullptr, *btnSave = nullptr, *btnDelete = nullptr;
    class QLineEdit *edtName = nullptr, *edtCode = nullptr;
    class QCheckBox* chkCalcCom = nullptr;
    void Reload(int select = 0);

private:
    void Selected();
    TClientRecords records_;
    IPrompts& prompts_;
    int current_ = 0;
};

// "Choose Client Type": the client types as tiles, the current one selected; OK returns the key
// of the one chosen (nullopt when cancelled or none).
std::optional<int> ChooseClientType(TFbConnection& co, int selected, QWidget* parent = nullptr);
