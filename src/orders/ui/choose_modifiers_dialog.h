#pragma once

// "Modifiers": the modifiers of the line's category on the left (with their price in force),
// the line's chosen modifiers on the right. Add (or a double click) adds one, Delete takes one
// away, a barcode typed or scanned into the barcode field adds its modifier. Each step is
// stored at once; "Done" closes.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class IPrompts;
class TModifierChoice;
struct TCurrencySettings;

class TfrmChooseModifiers : public QDialog {
    Q_OBJECT
public:
    TfrmChooseModifiers(TModifierChoice& choice, const TCurrencySettings& currency,
                        IPrompts& prompts, QWidget* parent = nullptr);

    QListWidget* lstModifiers = nullptr;
    QListWidget* lstChosen = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QLineEdit* edtBarcode = nullptr;
    QPushButton* btnDone = nullptr;

private:
    void FillChosen();
    void btnAddClick();
    void btnDeleteClick();
    void edtBarcodeReturnPressed();

    TModifierChoice& choice_;
    const TCurrencySettings& currency_;
    IPrompts& prompts_;
};
