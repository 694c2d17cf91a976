#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

#include "settings/prop_settings_editor.h"

class QCheckBox;
class QPushButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QWidget;

// "Property settings": the shop's identity, currency and taxes. The window shows the editor's
// form and hands every action to it; OK applies in memory and to the settings store.
class TfrmPropSettings : public QDialog {
    Q_OBJECT
public:
    using TEntries = QList<QPair<int, QString>>;  // id, text as shown

    TfrmPropSettings(TPropSettingsEditor& editor, SettingsStore& store, TProgramSettings& inUse,
                     const TEntries& states, const TEntries& countries, IPrompts& prompts,
                     QWidget* parent = nullptr);

    QTabWidget* pgcMain = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtLogoPath = nullptr;
    QComboBox* cbxState = nullptr;
    QComboBox* cbxCountry = nullptr;
    QComboBox* cbxCurrencyAlign = nullptr;
    QLineEdit* edtCurrencySign = nullptr;
    QLineEdit* edtCurrencyFormat = nullptr;
    QLineEdit* edtDenominations = nullptr;
    QLineEdit* edtTaxRateFormat = nullptr;
    QPushButton* btnHelp = nullptr;  // hidden by the owner when ShowHelpButtons is off
    QCheckBox* chkCalcTax = nullptr;
    QLineEdit* edtTaxRate = nullptr;
    QCheckBox* chkCalcTax2 = nullptr;
    QWidget* pnlTax2 = nullptr;
    QLineEdit* edtTaxRate2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormToControls();
    void ControlsToForm();
    void UpdateEnabled();
    void btnOKClick();
    void btnLogoClick();
    void LoadLogoPreview();
    QLineEdit* Field(QString* target, TPropFieldKind kind, const QString& objectName);

    TPropSettingsEditor& editor_;
    SettingsStore& store_;
    TProgramSettings& inUse_;
    IPrompts& prompts_;
    QList<std::function<void()>> toControls_;
    QList<std::function<void()>> toForm_;
    QLabel* imgLogo_ = nullptr;
    QLineEdit* edtTaxName_ = nullptr;
    QWidget* pnlTax3_ = nullptr;
    QWidget* pnlTax4_ = nullptr;
    QCheckBox* chkCalcTax3_ = nullptr;
    QCheckBox* chkCalcTax4_ = nullptr;
    bool filling_ = false;
};
