#pragma once

// "Bill Configuration": the bill template, the layout of bills, the bill printer, the cash
// drawer and pole display, the fiscal printer, and a preview of a bill. Save writes the
// template to "billtemp.cfg" and the keys to the settings file at once.

#include <QDialog>
#include <functional>

#include "documents/bill_config.h"
#include "documents/document_data.h"
#include "documents/printer_ports.h"
#include "documents/template_renderer.h"
#include "settings/settings_store.h"

class IPrompts;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;

struct TBillConfigContext {
    SettingsStore* store = nullptr;
    QString configPath;  // the settings file written at Save
    QString dataFolder;  // where "billtemp.cfg" is; ends with a separator
    ISystemPrinting* system = nullptr;
    IReceiptPrinters* receipts = nullptr;
    IPrompts* prompts = nullptr;
    TRenderSettings render;
    TDocumentData property;  // the shop's address block, for the preview
    std::function<void()> saved;
    // The pole display's events and messages ("Pole Settings..."); no button without it.
    std::function<void()> showPoleSettings;
    // How the cash drawer is opened ("Cash Drawer Options..."); no button without it.
    std::function<void()> showCashDrawerOptions;
};

class TfrmBillConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBillConfig(TBillConfigContext context, QWidget* parent = nullptr);

    // Writes the template and the keys; false (with a message) when the files cannot be written.
    bool Save();
    // The preview's text for the controls as they are now.
    QString PreviewText() const;

    QTabWidget* tabs = nullptr;
    QPlainTextEdit* edtTemplate = nullptr;
    QPlainTextEdit* edtPreview = nullptr;
    QRadioButton* rbSystem = nullptr;
    QRadioButton* rbReceipt = nullptr;
    QComboBox* cbxPrinter = nullptr;
    QComboBox* cbxLDN = nullptr;
    QPushButton* btnChoose = nullptr;
    QLineEdit* edtPdfFolder = nullptr;
    QSpinBox* edtCopies = nullptr;
    QSpinBox* edtCharsCount = nullptr;
    QCheckBox* chkFiscal = nullptr;
    QGroupBox* pnlFiscal = nullptr;
    QComboBox* cbxFiscalLDN_ = nullptr;
    QLineEdit* edtAdminPassword = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void Load();
    TBillConfig Collect() const;
    void UpdatePreview();
    QWidget* LayoutPage();
    QWidget* PrinterPage();
    QWidget* DevicesPage();

    TBillConfigContext c_;
    TBillConfig loaded_;
    QList<QPair<QCheckBox*, bool TDocumentLayout::*>> layoutChecks_;
    QList<QPair<QCheckBox*, bool TBillPrinterSettings::*>> printerChecks_;
    QSpinBox* edtMaxName_ = nullptr;
    QSpinBox* edtCutting_ = nullptr;
    QSpinBox* edtIconScale_ = nullptr;
    QDoubleSpinBox* edtMargins_[4] = {};
    QComboBox* cbxDrawerMode_ = nullptr;
    QComboBox* cbxDrawerLDN_ = nullptr;
    QCheckBox* chkUsePole_ = nullptr;
    QComboBox* cbxPoleMethod_ = nullptr;
    QLineEdit* edtPoleLDN_ = nullptr;
    QLineEdit* edtPoleCOM_ = nullptr;
    QComboBox* cbxPoleCommands_ = nullptr;
    QCheckBox* chkPoleFlagged_ = nullptr;
    QComboBox* cbxFiscInterface_ = nullptr;
    QLineEdit* edtCOMPort_ = nullptr;
    QLineEdit* edtServerURL_ = nullptr;
    QLineEdit* edtAccessCode_ = nullptr;
    QLineEdit* edtOperatorPassword_ = nullptr;
    QLineEdit* edtToolPath_ = nullptr;
    QTimer* previewTimer_ = nullptr;
};
