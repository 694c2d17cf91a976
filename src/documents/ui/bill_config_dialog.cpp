/*
 * Builds the bill configuration dialog: a template editor beside a live preview, then scrolling
 * pages for layout, printer, and drawer, pole and fiscal settings. After building the pages, the
 * constructor runs Load, which fills every widget from the template file in the data folder and
 * from the settings store. Load keeps the loaded TBillConfig so that Collect can start from it and
 * preserve fields no widget shows. Pairs of checkbox and member pointer in layoutChecks_ and
 * printerChecks_ let Load and Collect move every flag in one loop each. Save writes the template
 * file first, then the settings, and stops at the first failure.
 */
#include "documents/ui/bill_config_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/prompts.h"
#include "devices/fiscal_printer.h"
#include "documents/document_printer.h"
#include "settings/config_file.h"
#include "settings/program_settings.h"
#include "widgets/touch.h"

namespace {

// A fixed-width font, so that template and preview columns line up the way characters do on
// receipt paper.
QFont Mono() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(11);
    return f;
}

// A sample order for the preview: a few lines in two categories with a modifier.
TDocumentData SampleOrder(const TDocumentData& property, const TRenderSettings& rs) {
    // Starts from the property data, so the name, address, worker and `now` of the context reach
    // the sample bill.
    TDocumentData d = property;
    d.orderNo = 1024;
    d.tableNo = QStringLiteral("5");
    d.couverts = QStringLiteral("2");
    d.startTime = d.now;
    const auto line = [](int id, const char* name, double qty, double price, int cat,
                         const char* catName) {
        TDocLine l;
        l.menuItemId = id;
        l.name = QString::fromLatin1(name);
        l.qty = qty;
        l.price = price;
        l.itemCatId = cat;
        l.catName = QString::fromLatin1(catName);
        // Every sample line is taxed by the first tax flag only.
        l.applyTax = {true, false, false, false};
        return l;
    };
    d.lines = {line(1, "Orange Juice 1 l", 2, 2.49, 1, "Beverages"),
               line(2, "Croissant", 3, 0.79, 2, "Bakery"),
               line(3, "Whole Wheat Bread", 1, 2.49, 2, "Bakery")};
    // Butter is one at 0.30 on the Croissant line.
    d.lines[1].modifiers = {{QStringLiteral("Butter"), 1, 0.30}};
    // Its totals as an open order with these lines would have them.
    TTotalsInput input;
    // Each line's modifier total is the sum of count × price. For the Croissant that is 1 × 0.30 =
    // 0.30, and the other lines get 0.
    for (const TDocLine& l : d.lines) {
        TTotalsLine t;
        t.Price = l.price;
        t.Qty = l.qty;
        for (const TDocModifier& m : l.modifiers) t.ModTotal += m.count * m.price;
        t.ApplyTax = l.applyTax;
        input.Lines.append(t);
    }
    TTotalsSettings settings;
    settings.Taxes = rs.taxes;
    settings.Currency = rs.currency;
    // Tax and currency come from the render settings, so the preview's totals follow the
    // configured tax rate.
    d.totals = CalcTotal(input, settings);
    return d;
}

}  // namespace

TfrmBillConfig::TfrmBillConfig(TBillConfigContext context, QWidget* parent)
    : QDialog(parent), c_(std::move(context)) {
    setObjectName(QStringLiteral("frmBillConfig"));
    // The title comes from the message table and falls back to the given text.
    setWindowTitle(LookupMessage(37, QStringLiteral("Bill Configuration")));
    resize(900, 680);
    auto* root = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    root->addWidget(tabs);

    // Template and preview side by side: what is typed shows at once as the bill.
    auto* templPage = new QWidget;
    auto* templRow = new QHBoxLayout(templPage);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Bill template")));
    edtTemplate = new QPlainTextEdit;
    edtTemplate->setObjectName(QStringLiteral("edtTemplate"));
    edtTemplate->setFont(Mono());
    edtTemplate->setLineWrapMode(QPlainTextEdit::NoWrap);
    left->addWidget(edtTemplate);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Preview (a sample order)")));
    edtPreview = new QPlainTextEdit;
    edtPreview->setObjectName(QStringLiteral("edtPreview"));
    edtPreview->setReadOnly(true);
    edtPreview->setFont(Mono());
    edtPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A light, paper-like background, so the preview reads as a printed slip.
    edtPreview->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #fffef8; color: #111; }"));
    right->addWidget(edtPreview);
    // Equal stretch, so editor and preview each take half the width.
    templRow->addLayout(left, 1);
    templRow->addLayout(right, 1);
    tabs->addTab(templPage, QStringLiteral("Template"));
    // The long pages scroll, so that the dialog fits the counter's screen.
    const auto scrolled = [](QWidget* page) {
        // Fields as tall as a finger needs, so that the page scrolls instead of squeezing them.
        for (QWidget* w : page->findChildren<QWidget*>())
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QCheckBox*>(w) ||
                qobject_cast<QRadioButton*>(w))
                w->setMinimumHeight(touch::kMinimum);
        // The scroll area takes the page as its widget. widgetResizable lets the page follow the
        // area's width and scroll only vertically.
        auto* area = new QScrollArea;
        area->setWidget(page);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        return area;
    };
    // Tab order fixes the indices: 0 template, 1 layout, 2 printer, 3 devices. Code that switches
    // tabs by index relies on them.
    tabs->addTab(scrolled(LayoutPage()), QStringLiteral("Layout"));
    tabs->addTab(scrolled(PrinterPage()), QStringLiteral("Printer"));
    tabs->addTab(scrolled(DevicesPage()), QStringLiteral("Drawer, Pole and Fiscal"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnSave = TouchButton(QStringLiteral("Save"), QStringLiteral("btnSave"), this, touch::kButton);
    btnCancel =
        TouchButton(QStringLiteral("Cancel"), QStringLiteral("btnCancel"), this, touch::kButton);
    // Both buttons share one minimum width, so they line up.
    for (QPushButton* b : {btnSave, btnCancel}) {
        b->setMinimumWidth(140);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    // The dialog closes only on a successful save. A failed Save has already shown its error and
    // leaves the dialog open.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        if (Save()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Load runs before the preview connections below exist, so filling the widgets starts no
    // previews. The single UpdatePreview at the end renders once.
    Load();
    // The preview follows typing once a key has not been pressed for a moment: a template's
    // script runs for each preview (bounded in time, but not to be run at every key).
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    // Each key restarts the single-shot timer. Five keys 100 ms apart give one render, 300 ms
    // after the last key.
    previewTimer_->setInterval(300);
    connect(previewTimer_, &QTimer::timeout, this, [this] { UpdatePreview(); });
    connect(edtTemplate, &QPlainTextEdit::textChanged, previewTimer_, qOverload<>(&QTimer::start));
    // Layout checkboxes and the two widths update the preview at once, without waiting for the
    // timer.
    for (const auto& [box, member] : layoutChecks_)
        connect(box, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
    for (QSpinBox* s : {edtCharsCount, edtMaxName_})
        connect(s, &QSpinBox::valueChanged, this, [this] { UpdatePreview(); });
    UpdatePreview();
}

QWidget* TfrmBillConfig::LayoutPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // Member pointers into TDocumentLayout, so one loop can both read and write each flag.
    const QList<std::pair<const char*, bool TDocumentLayout::*>> checks = {
        {"Show categories", &TDocumentLayout::ShowCategories},
        {"Show items", &TDocumentLayout::ShowMenuItems},
        {"Show quantity", &TDocumentLayout::ShowQuantity},
        {"Show price", &TDocumentLayout::ShowPrice},
        {"Quantities in category totals", &TDocumentLayout::CalcQtyForCats},
        {"Wrap long item names", &TDocumentLayout::WrapItemNames},
        {"Show alternative names", &TDocumentLayout::ShowAltName},
        {"Show item notes", &TDocumentLayout::ShowNote},
        {"Show line notes", &TDocumentLayout::ShowNotesForItems},
        {"Show time added", &TDocumentLayout::ShowTimeAdded},
        {"Show free modifiers", &TDocumentLayout::ShowFreeModifiers},
        {"Show tax names", &TDocumentLayout::ShowTaxName},
        {"Show item pictures", &TDocumentLayout::ShowMenuItemIcons},
        {"Discounted prices (fiscal)", &TDocumentLayout::ShowDiscountedPrices},
        {"Print as HTML", &TDocumentLayout::UseHTMLPrnModule},
    };
    int row = 0;
    for (const auto& [text, member] : checks) {
        auto* box = new QCheckBox(QString::fromLatin1(text));
        box->setMinimumHeight(touch::kMinimum);
        // Two checkboxes per row. The 15th box (row = 14) lands in grid row 7, column 0.
        grid->addWidget(box, row / 2, row % 2);
        // Recorded for Load and Collect; the same box-and-member pairs serve both.
        layoutChecks_.append({box, member});
        ++row;
    }
    auto* form = new QFormLayout;
    edtCharsCount = new QSpinBox;
    edtCharsCount->setObjectName(QStringLiteral("edtCharsCount"));
    edtCharsCount->setRange(10, 200);
    edtMaxName_ = new QSpinBox;
    edtMaxName_->setRange(1, 200);
    form->addRow(QStringLiteral("Paper width (characters)"), edtCharsCount);
    form->addRow(QStringLiteral("Item name width in item rows"), edtMaxName_);
    // With 15 boxes the form goes in row (15 + 1) / 2 = 8 across both columns. The stretch in row
    // 9 keeps everything pushed to the top.
    grid->addLayout(form, (row + 1) / 2, 0, 1, 2);
    grid->setRowStretch((row + 1) / 2 + 1, 1);
    return page;
}

QWidget* TfrmBillConfig::PrinterPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    // Both radio buttons end up in the same parent page, so checking one unchecks the other.
    rbSystem = new QRadioButton(QStringLiteral("Windows Driver"));
    rbReceipt = new QRadioButton(QStringLiteral("OPOS Driver"));
    cbxPrinter = new QComboBox;
    cbxPrinter->setObjectName(QStringLiteral("cbxPrinter"));
    // Editable, so a name not in the list, such as a PDF: name, can be typed.
    cbxPrinter->setEditable(true);
    cbxPrinter->setToolTip(QStringLiteral(
        "A printer of this computer, or PDF:file.pdf (written into the PDF folder)"));
    // The system printing service is optional; without it, the list stays empty.
    if (c_.system) cbxPrinter->addItems(c_.system->PrinterNames());
    btnChoose = TouchButton(QStringLiteral("Choose"), QStringLiteral("btnChoose"), page);
    cbxLDN = new QComboBox;
    cbxLDN->setObjectName(QStringLiteral("cbxLDN"));
    cbxLDN->setEditable(true);
    // Filled from the device registry when there is one.
    if (c_.receipts) cbxLDN->addItems(c_.receipts->Names());
    grid->addWidget(rbSystem, 0, 0);
    grid->addWidget(cbxPrinter, 0, 1);
    grid->addWidget(btnChoose, 0, 2);
    grid->addWidget(rbReceipt, 1, 0);
    grid->addWidget(cbxLDN, 1, 1, 1, 2);
    // "PDF:" printers (bills and kitchen slips) write only into this folder of the workstation.
    edtPdfFolder = new QLineEdit;
    edtPdfFolder->setObjectName(QStringLiteral("edtPdfFolder"));
    edtPdfFolder->setPlaceholderText(QStringLiteral("no PDF output"));
    grid->addWidget(new QLabel(QStringLiteral("PDF folder")), 2, 0);
    grid->addWidget(edtPdfFolder, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    // Chooser for a system printer. Printing to a file is split into a "PDF:" name and a folder;
    // any other choice keeps the printer name. Either choice selects the system radio button,
    // because the result is a system printer.
    connect(btnChoose, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        // Opens the chooser on the printer already typed, if any.
        if (!cbxPrinter->currentText().isEmpty()) printer.setPrinterName(cbxPrinter->currentText());
        QPrintDialog dlg(&printer, this);
        if (dlg.exec() == QDialog::Accepted) {
            if (printer.outputFormat() == QPrinter::PdfFormat) {
                const QFileInfo file(printer.outputFileName());
                cbxPrinter->setCurrentText(QLatin1String(kPdfPrinterPrefix) + file.fileName());
                edtPdfFolder->setText(file.absolutePath());
            } else {
                cbxPrinter->setCurrentText(printer.printerName());
            }
            rbSystem->setChecked(true);
        }
    });

    auto* form = new QFormLayout;
    edtCopies = new QSpinBox;
    // At least one copy.
    edtCopies->setRange(1, 20);
    form->addRow(QStringLiteral("Copies"), edtCopies);
    edtCutting_ = new QSpinBox;
    edtCutting_->setRange(0, 100);
    form->addRow(QStringLiteral("Cutting rate (%)"), edtCutting_);
    edtIconScale_ = new QSpinBox;
    edtIconScale_->setRange(1, 400);
    form->addRow(QStringLiteral("Item picture scale (%)"), edtIconScale_);
    // The order is top, left, bottom, right. Load and Collect use the same indices 0 to 3.
    const char* margins[4] = {"Top margin", "Left margin", "Bottom margin", "Right margin"};
    for (int i = 0; i < 4; ++i) {
        edtMargins_[i] = new QDoubleSpinBox;
        edtMargins_[i]->setRange(0, 100);
        edtMargins_[i]->setDecimals(1);
        form->addRow(QString::fromLatin1(margins[i]), edtMargins_[i]);
    }
    v->addLayout(form);
    auto* checks = new QGridLayout;
    // Printer flags, paired with TBillPrinterSettings members the same way as the layout flags.
    const QList<std::pair<const char*, bool TBillPrinterSettings::*>> list = {
        {"Print in centre", &TBillPrinterSettings::PrintInCenter},
        {"Show logo", &TBillPrinterSettings::ShowLogo},
        {"Stretch logo", &TBillPrinterSettings::StretchLogo},
        {"Cut after each copy", &TBillPrinterSettings::AutocutBill},
        {"Print through the report engine", &TBillPrinterSettings::UseAltPrnModule},
    };
    int i = 0;
    for (const auto& [text, member] : list) {
        auto* box = new QCheckBox(QString::fromLatin1(text));
        box->setMinimumHeight(touch::kMinimum);
        checks->addWidget(box, i / 2, i % 2);
        printerChecks_.append({box, member});
        ++i;
    }
    v->addLayout(checks);
    v->addStretch();
    return page;
}

QWidget* TfrmBillConfig::DevicesPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* drawer = new QGroupBox(QStringLiteral("Cash drawer"));
    auto* df = new QFormLayout(drawer);
    auto* useDrawer = new QCheckBox(QStringLiteral("Use a cash drawer"));
    // Only the pair is kept. Load and Collect handle this box together with the printer
    // checkboxes.
    printerChecks_.append({useDrawer, &TBillPrinterSettings::UseCashDrawer});
    df->addRow(useDrawer);
    cbxDrawerLDN_ = new QComboBox;
    cbxDrawerLDN_->setEditable(true);
    df->addRow(QStringLiteral("Drawer"), cbxDrawerLDN_);
    cbxDrawerMode_ = new QComboBox;
    // The position in this list is stored as CashDrawerMode, so the order of the three entries
    // must not change.
    cbxDrawerMode_->addItems({QStringLiteral("before printing of the bill"),
                              QStringLiteral("after printing of the bill"),
                              QStringLiteral("on pressing Close Order")});
    df->addRow(QStringLiteral("Open"), cbxDrawerMode_);
    // The button exists only when the context supplies the callback.
    if (c_.showCashDrawerOptions) {
        auto* btnDrawerOptions = new QPushButton(QStringLiteral("Cash Drawer Options..."));
        btnDrawerOptions->setObjectName(QStringLiteral("btnCashDrawerOptions"));
        btnDrawerOptions->setMinimumHeight(touch::kMinimum);
        connect(btnDrawerOptions, &QPushButton::clicked, this,
                [this] { c_.showCashDrawerOptions(); });
        df->addRow(btnDrawerOptions);
    }
    v->addWidget(drawer);

    auto* pole = new QGroupBox(QStringLiteral("Pole display"));
    auto* pf = new QFormLayout(pole);
    chkUsePole_ = new QCheckBox(QStringLiteral("Use a pole display"));
    pf->addRow(chkUsePole_);
    cbxPoleMethod_ = new QComboBox;
    cbxPoleMethod_->addItems({QStringLiteral("opos"), QStringLiteral("com")});
    pf->addRow(QStringLiteral("Connection"), cbxPoleMethod_);
    edtPoleLDN_ = new QLineEdit;
    pf->addRow(QStringLiteral("Display"), edtPoleLDN_);
    edtPoleCOM_ = new QLineEdit;
    pf->addRow(QStringLiteral("Serial port"), edtPoleCOM_);
    cbxPoleCommands_ = new QComboBox;
    cbxPoleCommands_->addItems(
        {QStringLiteral("CD5220"), QStringLiteral("DSP800"), QStringLiteral("DM-D210")});
    pf->addRow(QStringLiteral("Command set"), cbxPoleCommands_);
    chkPoleFlagged_ = new QCheckBox(QStringLiteral("Show only flagged events"));
    pf->addRow(chkPoleFlagged_);
    // The same rule holds for the pole settings button.
    if (c_.showPoleSettings) {
        auto* btnPoleSettings = new QPushButton(QStringLiteral("Pole Settings..."));
        btnPoleSettings->setObjectName(QStringLiteral("btnPoleSettings"));
        btnPoleSettings->setMinimumHeight(touch::kMinimum);
        connect(btnPoleSettings, &QPushButton::clicked, this, [this] { c_.showPoleSettings(); });
        pf->addRow(btnPoleSettings);
    }
    v->addWidget(pole);

    chkFiscal = new QCheckBox(QStringLiteral("Is Fiscal Printer"));
    chkFiscal->setObjectName(QStringLiteral("chkFiscal"));
    v->addWidget(chkFiscal);
    pnlFiscal = new QGroupBox(QStringLiteral("Fiscal printer"));
    auto* ff = new QFormLayout(pnlFiscal);
    cbxFiscInterface_ = new QComboBox;
    cbxFiscInterface_->setObjectName(QStringLiteral("cbxFiscInterface"));
    cbxFiscInterface_->addItems(FiscalInterfaceNames());
    ff->addRow(QStringLiteral("Interface"), cbxFiscInterface_);
    // "OPOS" reaches its device by the bill printer's logical name: a fiscal LDN of the
    // device registry.
    cbxFiscalLDN_ = new QComboBox;
    cbxFiscalLDN_->setObjectName(QStringLiteral("cbxFiscalLDN"));
    cbxFiscalLDN_->setEditable(true);
    // Only the registry's fiscal names are listed. Any other LDN can still be typed.
    if (c_.receipts) cbxFiscalLDN_->addItems(c_.receipts->FiscalNames());
    ff->addRow(QStringLiteral("Fiscal device (LDN)"), cbxFiscalLDN_);
    auto* training = new QCheckBox(QStringLiteral("Training mode"));
    // These two fiscal flags also go through printerChecks_.
    printerChecks_.append({training, &TBillPrinterSettings::UseTrainingMode});
    ff->addRow(training);
    auto* showName = new QCheckBox(QStringLiteral("Register item names"));
    printerChecks_.append({showName, &TBillPrinterSettings::ShowName});
    ff->addRow(showName);
    edtCOMPort_ = new QLineEdit;
    ff->addRow(QStringLiteral("Serial port"), edtCOMPort_);
    edtAdminPassword = new QLineEdit;
    edtAdminPassword->setObjectName(QStringLiteral("edtAdminPassword"));
    edtAdminPassword->setEchoMode(QLineEdit::Password);
    ff->addRow(QStringLiteral("Password"), edtAdminPassword);
    edtOperatorPassword_ = new QLineEdit;
    edtOperatorPassword_->setObjectName(QStringLiteral("edtOperatorPassword"));
    edtOperatorPassword_->setEchoMode(QLineEdit::Password);
    ff->addRow(QStringLiteral("Operator password"), edtOperatorPassword_);
    edtToolPath_ = new QLineEdit;
    edtToolPath_->setObjectName(QStringLiteral("edtToolPath"));
    edtToolPath_->setPlaceholderText(QStringLiteral("absolute path of the printing tool"));
    ff->addRow(QStringLiteral("Printing tool"), edtToolPath_);
    edtServerURL_ = new QLineEdit;
    ff->addRow(QStringLiteral("Server"), edtServerURL_);
    edtAccessCode_ = new QLineEdit;
    edtAccessCode_->setEchoMode(QLineEdit::Password);
    ff->addRow(QStringLiteral("Access code"), edtAccessCode_);
    v->addWidget(pnlFiscal);
    v->addStretch();
    // Shows the panel only while the checkbox is on, and shows each row by interface family.
    // FijiSDC gets server and access code and hides the serial port. OPOS gets the LDN and hides
    // the serial port. FPrint gets the serial port and the tool path.
    const auto fiscalShown = [this, ff] {
        pnlFiscal->setVisible(chkFiscal->isChecked());
        const QString family = cbxFiscInterface_->currentText();
        const bool server = family == u"FijiSDC";
        // The OPOS family reaches its device by the bill printer's logical name.
        ff->setRowVisible(edtCOMPort_, !server && family != u"OPOS");
        ff->setRowVisible(cbxFiscalLDN_, family == u"OPOS");
        ff->setRowVisible(edtToolPath_, family == u"FPrint");
        ff->setRowVisible(edtServerURL_, server);
        ff->setRowVisible(edtAccessCode_, server);
    };
    // Also runs on the family change below.
    connect(chkFiscal, &QCheckBox::toggled, this, fiscalShown);
    // The panel opens below the fold of its page: bring it into view when it is asked for.
    connect(chkFiscal, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) return;
        for (QWidget* w = pnlFiscal->parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                QMetaObject::invokeMethod(
                    area,
                    [area, panel = pnlFiscal] {
                        // Once more after the page has grown by the panel.
                        QMetaObject::invokeMethod(
                            area, [area, panel] { area->ensureWidgetVisible(panel, 0, 0); },
                            Qt::QueuedConnection);
                    },
                    Qt::QueuedConnection);
                break;
            }
        }
    });
    connect(cbxFiscInterface_, &QComboBox::currentTextChanged, this, fiscalShown);
    // Sets the rows for the initial family. Load's setCurrentText runs this again whenever the
    // family changes.
    fiscalShown();
    return page;
}

void TfrmBillConfig::Load() {
    // A new install has no "billtemp.cfg" yet: the dialog starts from the default template.
    QFile f(c_.dataFolder + QLatin1String(kBillTemplateFile));
    // A missing or unreadable file gives the default template.
    edtTemplate->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll())
                                                          : DefaultBillTemplate());
    // Kept so that Collect starts from it and fields without a widget survive a save.
    loaded_ = LoadBillConfig(*c_.store);
    const TDocumentLayout& l = loaded_.layout;
    const TBillPrinterSettings& p = loaded_.printer;
    // Copies each flag through its member pointer, so adding a pair to the lists is enough to load
    // it.
    for (const auto& [box, member] : layoutChecks_) box->setChecked(l.*member);
    for (const auto& [box, member] : printerChecks_) box->setChecked(p.*member);
    edtCharsCount->setValue(l.CharsCount);
    edtMaxName_->setValue(l.MaxItemNameLen);
    // The saved name goes to the combo for the saved printer type.
    const bool receipt = p.PrinterType == kPrinterReceipt;
    rbReceipt->setChecked(receipt);
    rbSystem->setChecked(!receipt);
    (receipt ? cbxLDN : cbxPrinter)->setCurrentText(p.BillPrinterName);
    edtCopies->setValue(p.BillCopies);
    edtCutting_->setValue(p.CuttingRate);
    edtIconScale_->setValue(p.IconScaleFactor);
    const double margins[4] = {p.MarginTop, p.MarginLeft, p.MarginBottom, p.MarginRight};
    for (int i = 0; i < 4; ++i) edtMargins_[i]->setValue(margins[i]);
    // The PDF folder lives in the "Main" section and is empty when unset.
    edtPdfFolder->setText(
        c_.store->ReadString(QStringLiteral("Main"), QLatin1String(kPdfFolderKey), {}));
    cbxDrawerLDN_->setCurrentText(p.CashDrawerLDN);
    // Held to the three entries of the combo; a stored 5 shows as index 2, "on pressing Close
    // Order".
    cbxDrawerMode_->setCurrentIndex(std::clamp(p.CashDrawerMode, 0, 2));
    TCustomerDisplaySettings pole;
    LoadKeys(*c_.store, pole, TCustomerDisplaySettings::Keys());
    chkUsePole_->setChecked(pole.UsePole);
    cbxPoleMethod_->setCurrentText(pole.PoleConMethod);
    edtPoleLDN_->setText(pole.PoleLDN);
    edtPoleCOM_->setText(pole.PoleCOMPort);
    cbxPoleCommands_->setCurrentText(pole.PoleCommandGroup);
    chkPoleFlagged_->setChecked(pole.PoleOnFlagged);
    chkFiscal->setChecked(p.IsFiscalPrinter);
    cbxFiscInterface_->setCurrentText(p.FiscPrinterInterface);
    // OPOS uses the bill printer name as its fiscal LDN, so the same name is shown here.
    cbxFiscalLDN_->setCurrentText(p.BillPrinterName);
    edtCOMPort_->setText(p.COMPort);
    edtAdminPassword->setText(p.AdminPassword);
    edtServerURL_->setText(p.ServerURL);
    edtAccessCode_->setText(p.AccessCode);
    edtOperatorPassword_->setText(p.FiscalOperatorPassword);
    edtToolPath_->setText(p.FiscalToolPath);
    // Set directly, because setChecked emits toggled only when the state changes.
    pnlFiscal->setVisible(p.IsFiscalPrinter);
}

TBillConfig TfrmBillConfig::Collect() const {
    // Fields with no widget keep their loaded values.
    TBillConfig c = loaded_;
    for (const auto& [box, member] : layoutChecks_) c.layout.*member = box->isChecked();
    for (const auto& [box, member] : printerChecks_) c.printer.*member = box->isChecked();
    c.layout.CharsCount = edtCharsCount->value();
    c.layout.MaxItemNameLen = edtMaxName_->value();
    c.printer.PrinterType = rbReceipt->isChecked() ? kPrinterReceipt : kPrinterSystem;
    // The name comes from whichever combo matches the chosen printer type, trimmed.
    c.printer.BillPrinterName =
        (rbReceipt->isChecked() ? cbxLDN : cbxPrinter)->currentText().trimmed();
    c.printer.BillCopies = edtCopies->value();
    c.printer.CuttingRate = edtCutting_->value();
    c.printer.IconScaleFactor = edtIconScale_->value();
    c.printer.MarginTop = edtMargins_[0]->value();
    c.printer.MarginLeft = edtMargins_[1]->value();
    c.printer.MarginBottom = edtMargins_[2]->value();
    c.printer.MarginRight = edtMargins_[3]->value();
    c.printer.CashDrawerLDN = cbxDrawerLDN_->currentText().trimmed();
    c.printer.CashDrawerMode = cbxDrawerMode_->currentIndex();
    c.printer.IsFiscalPrinter = chkFiscal->isChecked();
    c.printer.FiscPrinterInterface = cbxFiscInterface_->currentText();
    // The fiscal device stands in the bill printer's place: its LDN is the bill printer's.
    if (c.printer.IsFiscalPrinter && c.printer.FiscPrinterInterface == u"OPOS")
        c.printer.BillPrinterName = cbxFiscalLDN_->currentText().trimmed();
    c.printer.COMPort = edtCOMPort_->text().trimmed();
    // Passwords and the access code keep their spaces; paths, port and server URL are trimmed.
    c.printer.AdminPassword = edtAdminPassword->text();
    c.printer.ServerURL = edtServerURL_->text().trimmed();
    c.printer.AccessCode = edtAccessCode_->text();
    c.printer.FiscalOperatorPassword = edtOperatorPassword_->text();
    c.printer.FiscalToolPath = edtToolPath_->text().trimmed();
    return c;
}

QString TfrmBillConfig::PreviewText() const {
    // Uses the current widgets, so unsaved layout changes show in the preview.
    const TBillConfig c = Collect();
    const TRenderedDocument doc =
        RenderDocument(edtTemplate->toPlainText(), SampleOrder(c_.property, c_.render),
                       TDocKind::Bill, c.layout, c_.render);
    // A failing script shows its error in place of the bill.
    if (!doc.Ok()) return QStringLiteral("The template's script fails: ") + doc.scriptError;
    return doc.text;
}

void TfrmBillConfig::UpdatePreview() {
    edtPreview->setPlainText(PreviewText());
}

bool TfrmBillConfig::Save() {
    // QSaveFile replaces the file only on commit. A failed write leaves the old template in place,
    // and nothing is written to the store.
    QSaveFile f(c_.dataFolder + QLatin1String(kBillTemplateFile));
    if (!f.open(QIODevice::WriteOnly) || f.write(edtTemplate->toPlainText().toUtf8()) < 0 ||
        !f.commit()) {
        if (c_.prompts)
            c_.prompts->ShowError(QStringLiteral("The bill template could not be saved: ") +
                                  f.errorString());
        return false;
    }
    // Settings are written only after the template has been saved.
    SaveBillConfig(*c_.store, Collect());
    c_.store->WriteString(QStringLiteral("Main"), QLatin1String(kPdfFolderKey),
                          edtPdfFolder->text().trimmed());
    TCustomerDisplaySettings pole;
    pole.UsePole = chkUsePole_->isChecked();
    pole.PoleConMethod = cbxPoleMethod_->currentText();
    pole.PoleLDN = edtPoleLDN_->text().trimmed();
    pole.PoleCOMPort = edtPoleCOM_->text().trimmed();
    pole.PoleCommandGroup = cbxPoleCommands_->currentText();
    pole.PoleOnFlagged = chkPoleFlagged_->isChecked();
    SaveKeys(*c_.store, pole, TCustomerDisplaySettings::Keys());
    // With no config path, the settings stay in the store only.
    if (!c_.configPath.isEmpty()) {
        const TConfigFileResult r = SaveConfigFile(c_.configPath, *c_.store);
        if (!r.Ok()) {
            if (c_.prompts) c_.prompts->ShowError(r.Message());
            return false;
        }
    }
    // The caller is told only after every step has succeeded.
    if (c_.saved) c_.saved();
    return true;
}
