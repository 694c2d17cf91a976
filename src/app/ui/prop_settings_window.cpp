/*
 * Builds the property-settings dialog as two scrolling tabs of line edits, combo boxes and check
 * boxes, each bound to a field of the editor's form by a pair of closures. toControls_ copies form
 * values into the widgets and toForm_ copies them back; FormToControls and ControlsToForm run
 * these lists and also map the state and country combos to their ids. Any action that lets the
 * editor rewrite the form (picking a country or state, OK) first pulls the controls into the form,
 * then calls the editor, then pushes the form back. Typed characters in non-text fields are judged
 * by the editor's AcceptsChar, and OK closes only when the editor's Apply succeeds.
 */
#include "app/ui/prop_settings_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/web_addresses.h"
#include "core/prompts.h"

namespace {
// Refuses the keys a field does not take; the editor decides.
class TKeyFilter : public QObject {
public:
    // The filter is parented to the edit it watches (see Field), so it is deleted with that edit;
    // the editor it refers to must outlive the edit.
    TKeyFilter(TPropSettingsEditor& editor, TPropFieldKind kind, QObject* parent)
        : QObject(parent), editor_(editor), kind_(kind) {}
    // Returning true swallows the key press. The edit's text is passed as it was before the
    // character goes in; the cursor position and any selection are not passed.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys with no text (Shift, arrows) and control characters (Backspace, Tab) fall through
        // untouched, so only printable input is ever refused.
        if (text.isEmpty() || !text[0].isPrint()) return false;  // editing and navigation keys
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // A watched object that is not a QLineEdit is judged against an empty text.
        return !editor_.AcceptsChar(kind_, edit ? edit->text() : QString(), text[0]);
    }

private:
    TPropSettingsEditor& editor_;
    TPropFieldKind kind_;
};

// A page that scrolls when the screen is lower than the page (1024x768 tills).
QScrollArea* Scrolled(QWidget* page) {
    // With a resizable widget the page stretches to the viewport, so scroll bars appear only when
    // the page's minimum size exceeds the visible area.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

// Row 0 is always an empty entry with data 0, meaning none; each entry follows in the given order
// with its id as item data. For example, entries [(7, "Texas")] put "Texas" at index 1 with data
// 7.
void FillEntries(QComboBox* box, const TfrmPropSettings::TEntries& entries) {
    box->addItem(QString(), 0);
    for (const auto& e : entries) box->addItem(e.second, e.first);
}

// An id of 0 or less selects the empty row, and an id not among the entries (findData gives -1)
// also falls back to row 0; id 7 in the example above selects index 1.
void Select(QComboBox* box, int id) {
    const int i = id > 0 ? box->findData(id) : 0;
    box->setCurrentIndex(i < 0 ? 0 : i);
}
}  // namespace

// The target must stay valid for the dialog's whole life, since both closures dereference it on
// every push and pull. A MaxLength of 0 leaves the edit's default limit. Text fields get no key
// filter at all.
QLineEdit* TfrmPropSettings::Field(QString* target, TPropFieldKind kind,
                                   const QString& objectName) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    if (const int max = TPropSettingsEditor::MaxLength(kind)) edit->setMaxLength(max);
    if (kind != TPropFieldKind::Text) edit->installEventFilter(new TKeyFilter(editor_, kind, edit));
    toControls_.append([edit, target] { edit->setText(*target); });
    toForm_.append([edit, target] { *target = edit->text(); });
    return edit;
}

TfrmPropSettings::TfrmPropSettings(TPropSettingsEditor& editor, SettingsStore& store,
                                   TProgramSettings& inUse, const TEntries& states,
                                   const TEntries& countries, IPrompts& prompts, QWidget* parent)
    : QDialog(parent), editor_(editor), store_(store), inUse_(inUse), prompts_(prompts) {
    setObjectName(QStringLiteral("frmPropSettings"));
    setWindowTitle(QStringLiteral("Property settings"));
    // f refers into the editor's form; the closures below capture it and pointers into it, so the
    // editor must outlive this dialog.
    TPropSettingsForm& f = editor_.form;
    auto* layout = new QVBoxLayout(this);
    pgcMain = new QTabWidget(this);
    layout->addWidget(pgcMain);

    // Page "General".
    auto* general = new QWidget;
    auto* g = new QFormLayout(general);
    edtName = Field(&f.Name, TPropFieldKind::Text, QStringLiteral("edtName"));
    g->addRow(QStringLiteral("Property Name:"), edtName);
    auto* logoRow = new QHBoxLayout;
    edtLogoPath = Field(&f.LogoPath, TPropFieldKind::Text, QStringLiteral("edtLogoPath"));
    auto* btnLogo = new QPushButton(QStringLiteral("..."), this);
    btnLogo->setObjectName(QStringLiteral("btnLogo"));
    logoRow->addWidget(edtLogoPath, 1);
    logoRow->addWidget(btnLogo);
    g->addRow(QStringLiteral("Property Logo Path:"), logoRow);
    // The fixed height matches the 64-pixel scaling done in LoadLogoPreview.
    imgLogo_ = new QLabel(this);
    imgLogo_->setFixedHeight(64);
    g->addRow(QStringLiteral("Preview:"), imgLogo_);
    g->addRow(QStringLiteral("Property Address:"),
              Field(&f.Adr, TPropFieldKind::Text, QStringLiteral("edtAdr")));
    g->addRow(QStringLiteral("Property ZIP:"),
              Field(&f.ZIP, TPropFieldKind::Text, QStringLiteral("edtZIP")));
    g->addRow(QStringLiteral("Property City:"),
              Field(&f.City, TPropFieldKind::Text, QStringLiteral("edtCity")));
    cbxState = new QComboBox(this);
    cbxState->setObjectName(QStringLiteral("cbxState"));
    FillEntries(cbxState, states);
    g->addRow(QStringLiteral("State (USA and Canada):"), cbxState);
    cbxCountry = new QComboBox(this);
    cbxCountry->setObjectName(QStringLiteral("cbxCountry"));
    FillEntries(cbxCountry, countries);
    g->addRow(QStringLiteral("Property Country:"), cbxCountry);
    g->addRow(QStringLiteral("Property Phone:"),
              Field(&f.Phone, TPropFieldKind::Text, QStringLiteral("edtPhone")));
    g->addRow(QStringLiteral("Property Fax:"),
              Field(&f.Fax, TPropFieldKind::Text, QStringLiteral("edtFax")));
    edtCurrencySign =
        Field(&f.CurrencySign, TPropFieldKind::Text, QStringLiteral("edtCurrencySign"));
    g->addRow(QStringLiteral("Currency Sign:"), edtCurrencySign);
    cbxCurrencyAlign = new QComboBox(this);
    cbxCurrencyAlign->setObjectName(QStringLiteral("cbxCurrencyAlign"));
    cbxCurrencyAlign->addItems({QStringLiteral("Right"), QStringLiteral("Left")});
    // CurrencyAlign is stored as the item index, so the item order fixes the meaning: 0 is Right,
    // 1 is Left.
    toControls_.append([this, &f] { cbxCurrencyAlign->setCurrentIndex(f.CurrencyAlign); });
    toForm_.append([this, &f] { f.CurrencyAlign = cbxCurrencyAlign->currentIndex(); });
    g->addRow(QStringLiteral("Currency Align:"), cbxCurrencyAlign);
    edtCurrencyFormat =
        Field(&f.CurrencyFormat, TPropFieldKind::Format, QStringLiteral("edtCurrencyFormat"));
    g->addRow(QStringLiteral("Currency Format:"), edtCurrencyFormat);
    edtDenominations = Field(&f.CurrencyDenominations, TPropFieldKind::Denominations,
                             QStringLiteral("edtDenominations"));
    g->addRow(QStringLiteral("Currency Denominations"), edtDenominations);
    g->addRow(QStringLiteral("Second Currency Sign:"),
              Field(&f.SecondCurrencySign, TPropFieldKind::Text, QStringLiteral("edtSecondSign")));
    g->addRow(QStringLiteral("Second Currency Rate:"),
              Field(&f.SecondCurrencyRate, TPropFieldKind::Rate, QStringLiteral("edtSecondRate")));
    edtTaxRateFormat =
        Field(&f.TaxRateFormat, TPropFieldKind::Format, QStringLiteral("edtTaxRateFormat"));
    g->addRow(QStringLiteral("Tax Rate Format:"), edtTaxRateFormat);
    pgcMain->addTab(Scrolled(general), QStringLiteral("General"));

    // Page "Taxes And Tips".
    auto* taxes = new QWidget;
    auto* t = new QVBoxLayout(taxes);
    auto* note = new QLabel(
        QStringLiteral("Set corresponding to your state or country sales tax rate and tips. If you "
                       "don't use sales tax or tips uncheck calculate sales tax  or service charge "
                       "fields."),
        taxes);
    note->setWordWrap(true);
    t->addWidget(note);
    // Each check box is bound like a Field. Its toggled signal also fires while FormToControls
    // sets it, so filling_ skips the recalculation there and FormToControls runs UpdateEnabled
    // once at the end.
    auto check = [this](bool* target, const QString& caption, const QString& name) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(name);
        toControls_.append([box, target] { box->setChecked(*target); });
        toForm_.append([box, target] { *target = box->isChecked(); });
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!filling_) UpdateEnabled();
        });
        return box;
    };
    chkCalcTax =
        check(&f.CalcTax, QStringLiteral("Calculate sales tax"), QStringLiteral("chkCalcTax"));
    t->addWidget(chkCalcTax);
    auto* tax1 = new QFormLayout;
    edtTaxName_ = Field(&f.TaxName, TPropFieldKind::Text, QStringLiteral("edtTaxName"));
    edtTaxRate = Field(&f.TaxRate, TPropFieldKind::Rate, QStringLiteral("edtTaxRate"));
    tax1->addRow(QStringLiteral("Tax Name:"), edtTaxName_);
    tax1->addRow(QStringLiteral("Tax rate, %"), edtTaxRate);
    t->addLayout(tax1);
    t->addWidget(check(&f.TaxesAreIncluded, QStringLiteral("Taxes are included into prices"),
                       QStringLiteral("chkIncluded")));
    t->addWidget(check(&f.IncludedOnSubtotal, QStringLiteral("Included tax is based on subtotal"),
                       QStringLiteral("chkIncludedOnSubtotal")));

    // Builds a check box and a panel with name, rate and exemption limit for tax n; n also
    // suffixes the object names. Only tax 2 gets the formula combo and exposes its rate edit. The
    // lambda captures locals by reference and is used only while the constructor runs.
    auto taxPanel = [&](bool* calc, const QString& caption, QString* name, QString* rate,
                        QString* limit, int n, QCheckBox** box) {
        *box = check(calc, caption, QStringLiteral("chkCalcTax%1").arg(n));
        t->addWidget(*box);
        auto* panel = new QWidget(taxes);
        auto* form = new QFormLayout(panel);
        form->addRow(QStringLiteral("Tax Name:"),
                     Field(name, TPropFieldKind::Text, QStringLiteral("edtTaxName%1").arg(n)));
        auto* rateEdit = Field(rate, TPropFieldKind::Rate, QStringLiteral("edtTaxRate%1").arg(n));
        form->addRow(QStringLiteral("Tax rate, %"), rateEdit);
        if (n == 2) {
            edtTaxRate2 = rateEdit;
            auto* formula = new QComboBox(panel);
            formula->setObjectName(QStringLiteral("cbxTaxFormula2"));
            // TaxFormula2 is stored as the index into this list, so the order defines the stored
            // value: 0 is SubTotal*TaxRate2 and 4 is SubTotal.
            formula->addItems({QStringLiteral("SubTotal*TaxRate2"),
                               QStringLiteral("(SubTotal+TaxTotal1)*TaxRate2"),
                               QStringLiteral("Flat Tax"), QStringLiteral("TaxTotal1*TaxRate2"),
                               QStringLiteral("SubTotal")});
            toControls_.append([formula, &f] { formula->setCurrentIndex(f.TaxFormula2); });
            toForm_.append([formula, &f] { f.TaxFormula2 = formula->currentIndex(); });
            form->addRow(QStringLiteral("Calc formula:"), formula);
        }
        form->addRow(QStringLiteral("Exemption limit"),
                     Field(limit, TPropFieldKind::Limit, QStringLiteral("edtExemLimit%1").arg(n)));
        t->addWidget(panel);
        return panel;
    };
    pnlTax2 = taxPanel(&f.CalcTax2, QStringLiteral("Calculate state/province tax"), &f.TaxName2,
                       &f.TaxRate2, &f.ExemLimit2, 2, &chkCalcTax2);
    pnlTax3_ = taxPanel(&f.CalcTax3, QStringLiteral("Calculate tax 3"), &f.TaxName3, &f.TaxRate3,
                        &f.ExemLimit3, 3, &chkCalcTax3_);
    pnlTax4_ = taxPanel(&f.CalcTax4, QStringLiteral("Calculate tax 4"), &f.TaxName4, &f.TaxRate4,
                        &f.ExemLimit4, 4, &chkCalcTax4_);
    // The stretch keeps the rows packed at the top when panels are hidden.
    t->addStretch();
    pgcMain->addTab(Scrolled(taxes), QStringLiteral("Taxes And Tips"));
    // The service-charge group is not shown: its values pass through OK unchanged.

    auto* buttons = new QHBoxLayout;
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    auto* btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto* btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmPropSettings::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        prompts_.OpenUrl(web_addresses::HelpTopic(QStringLiteral("propertysettings")));
    });
    connect(btnLogo, &QPushButton::clicked, this, &TfrmPropSettings::btnLogoClick);

    // Picking an entry offers its tax preset; the country also brings its denominations.
    connect(cbxCountry, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // The controls are pulled first so that edits made so far survive the editor's rewrite of
        // the form. Choosing the empty row (id 0) skips the editor, but the pull has already
        // stored CountryId 0 and the push reselects row 0.
        ControlsToForm();
        const int id = cbxCountry->itemData(index).toInt();
        if (id > 0) editor_.PickCountry(id, cbxCountry->itemText(index));
        FormToControls();
    });
    connect(cbxState, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        ControlsToForm();
        const int id = cbxState->itemData(index).toInt();
        if (id > 0) editor_.PickState(id, cbxState->itemText(index));
        FormToControls();
    });
    // The dialog filters its own combos so that Del can be handled in eventFilter.
    cbxCountry->installEventFilter(this);
    cbxState->installEventFilter(this);

    // The first push must precede the preview, which reads the path from edtLogoPath.
    FormToControls();
    LoadLogoPreview();
    setMinimumWidth(560);
}

// On Del the editor clears its value and the combo is reset to the empty row directly, without a
// full push. Returning true keeps the key from reaching the combo; every other event goes to the
// base class.
bool TfrmPropSettings::eventFilter(QObject* watched, QEvent* event) {
    // Del clears the selection of the state or country list, without asking.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (watched == cbxCountry) {
            editor_.ClearCountry();
            cbxCountry->setCurrentIndex(0);
            return true;
        }
        if (watched == cbxState) {
            editor_.ClearState();
            cbxState->setCurrentIndex(0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Every time the dialog is shown, it starts on the General tab.
void TfrmPropSettings::showEvent(QShowEvent* event) {
    pgcMain->setCurrentIndex(0);
    QDialog::showEvent(event);
}

// The combos are set after the closures because they are not in toControls_; filling_ is cleared
// before the single UpdateEnabled call.
void TfrmPropSettings::FormToControls() {
    filling_ = true;
    for (const auto& f : toControls_) f();
    Select(cbxState, editor_.form.StateId);
    Select(cbxCountry, editor_.form.CountryId);
    filling_ = false;
    UpdateEnabled();
}

// The empty row carries data 0, so no selection is stored as id 0.
void TfrmPropSettings::ControlsToForm() {
    for (const auto& f : toForm_) f();
    editor_.form.StateId = cbxState->currentData().toInt();
    editor_.form.CountryId = cbxCountry->currentData().toInt();
}

// The main tax only disables its fields, while taxes 2 to 4 hide their whole panel when unchecked.
void TfrmPropSettings::UpdateEnabled() {
    edtTaxName_->setEnabled(chkCalcTax->isChecked());
    edtTaxRate->setEnabled(chkCalcTax->isChecked());
    pnlTax2->setVisible(chkCalcTax2->isChecked());
    pnlTax3_->setVisible(chkCalcTax3_->isChecked());
    pnlTax4_->setVisible(chkCalcTax4_->isChecked());
}

// The old picture is cleared first so it never outlives a changed path. A missing file keeps the
// path with an empty preview. A file that exists but does not load as a picture empties the edit,
// and the form sees that on the next pull.
void TfrmPropSettings::LoadLogoPreview() {
    const QString path = edtLogoPath->text();
    imgLogo_->clear();
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    QPixmap picture(path);
    if (picture.isNull()) {
        edtLogoPath->clear();
        return;
    }
    imgLogo_->setPixmap(picture.scaledToHeight(64, Qt::SmoothTransformation));
}

// A cancelled file dialog returns an empty string and leaves the path unchanged; the current path
// seeds the dialog's start location.
void TfrmPropSettings::btnLogoClick() {
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Property Logo"), edtLogoPath->text(),
                                     QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (file.isEmpty()) return;
    edtLogoPath->setText(file);
    LoadLogoPreview();
}

// When Apply fails the dialog stays open, and the form already holds the user's entries from the
// pull.
void TfrmPropSettings::btnOKClick() {
    ControlsToForm();
    if (editor_.Apply(store_, inUse_)) accept();
}
