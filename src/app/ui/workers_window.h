#pragma once

#include <QDialog>
#include <QVariantMap>

#include "app/workers_flow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TSecRolesFlow;

// The workers window: the list above the fields of the selected worker. "Add" starts a new
// worker, "Edit" (or a double click) edits the selected one, "Save" applies. The rules are
// TWorkersFlow's.
class TfrmWorkers : public QDialog {
    Q_OBJECT
public:
    struct TOptions {
        bool badgeScanning = false;  // "UseBarcodeReader" and "LoginEmplBarcodeCard"
        bool cardSwiping = false;    // "UseMSR" and "LoginEmplSwipeCard"
    };

    TfrmWorkers(TWorkersFlow& flow, TSecRolesFlow& roles, const TOptions& options,
                QWidget* parent = nullptr);

    // Device events while the window is shown: stored on the selected worker at once.
    void BarcodeScanned(const QString& barcode);
    void CardSwiped(const QString& track1, const QString& track2, const QString& track3);

    QTableWidget* grdWorkers = nullptr;
    QLineEdit* edtFName = nullptr;
    QLineEdit* edtLName = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtPhone = nullptr;
    QLineEdit* edtEmail = nullptr;
    QLineEdit* edtCity = nullptr;
    QCheckBox* chkIsAdmin = nullptr;
    QCheckBox* chkIsCashier = nullptr;
    QCheckBox* chkIsInvClerk = nullptr;
    QCheckBox* chkIsPurchMan = nullptr;
    QComboBox* cbxSecRole = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnImport = nullptr;  // "Import...": workers from a delimited text file

    int SelectedWorker() const;

private:
    void FillList(int selectWorkerId);
    void AppendRows();
    void ListScrolled(int value);
    void ShowSelected();
    void SetEditing(bool on);
    void btnAddClick();
    void btnEditClick();
    void btnSaveClick();
    void btnDeleteClick();

    TWorkersFlow& flow_;
    TSecRolesFlow& roles_;
    TOptions options_;
    QVariantMap row_;
    bool editing_ = false;
};
