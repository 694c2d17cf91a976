/*
 * Edits the cash drawer section of the settings store through a dialog whose controls are filled
 * from stored values, enabled by the chosen connection method and read back together. The
 * constructor reads five keys, falling back to the defaults of a fresh TCashDrawerSettings and,
 * for a blank device name, to the context's default. OK runs Save, which collects the controls,
 * validates them with CheckDrawerSettings, writes the store, optionally writes the settings file
 * and then calls the saved callback; any failure shows a message and leaves the dialog open. The
 * context's store must be non-null, since it is dereferenced without a check.
 */
#include "devices/ui/cash_drawer_options.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/prompts.h"
#include "settings/config_file.h"
#include "settings/settings_store.h"
#include "widgets/touch.h"

namespace {

// Every key this dialog reads or writes lives in this one section.
const QString kSection = QStringLiteral("CashDrawer");

// The choices as the dialog words them, with the values stored.
const QList<QPair<QString, QString>>& Methods() {
    // Function-local static, built on first call and shared by every dialog; the stored value sits
    // in each item's data, so stored settings do not depend on the label wording.
    static const QList<QPair<QString, QString>> m = {
        {QStringLiteral("OPOS Driver"), QStringLiteral("opos")},
        {QStringLiteral("Direct connection via COM port"), QStringLiteral("com")},
        {QStringLiteral("Direct connection to Printer"), QStringLiteral("winprinter")}};
    return m;
}

const QList<QPair<QString, QString>>& Formats() {
    static const QList<QPair<QString, QString>> f = {
        {QStringLiteral("Decimal"), QStringLiteral("dec")},
        {QStringLiteral("Hexadecimal"), QStringLiteral("hex")},
        {QStringLiteral("ANSI"), QStringLiteral("ansi")}};
    return f;
}

// Only current is lowered, and the stored values are lowercase, so "COM" becomes "com" and selects
// the second item; an unknown or empty value selects the first item.
void Fill(QComboBox* box, const QList<QPair<QString, QString>>& items, const QString& current) {
    for (const auto& [text, value] : items) box->addItem(text, value);
    const int at = box->findData(current.toLower());
    box->setCurrentIndex(at >= 0 ? at : 0);
}

}  // namespace

TfrmCashDrawerOptions::TfrmCashDrawerOptions(TCashDrawerOptionsContext context, QWidget* parent)
    : QDialog(parent), c_(std::move(context)) {
    setWindowTitle(QStringLiteral("Cash Drawer Options"));
    setObjectName(QStringLiteral("frmCashDrawerOptions"));
    TCashDrawerSettings s;
    const SettingsStore& store = *c_.store;
    s.ConMethod = store.ReadString(kSection, QStringLiteral("ConMethod"), s.ConMethod);
    s.CommandText = store.ReadString(kSection, QStringLiteral("CommandText"), s.CommandText);
    s.CommandFormat = store.ReadString(kSection, QStringLiteral("CommandFormat"), s.CommandFormat);
    s.LDN = store.ReadString(kSection, QStringLiteral("LDN"), s.LDN);
    s.ComPort = store.ReadString(kSection, QStringLiteral("ComPort"), s.ComPort);
    // A blank or whitespace-only device name is replaced with the context default, so the editable
    // box starts with a usable name.
    if (s.LDN.trimmed().isEmpty()) s.LDN = c_.defaultLDN;

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbxConMethod = new QComboBox(this);
    cbxConMethod->setObjectName(QStringLiteral("cbxConMethod"));
    cbxConMethod->setMinimumHeight(touch::kMinimum);
    Fill(cbxConMethod, Methods(), s.ConMethod);
    form->addRow(QStringLiteral("Connection"), cbxConMethod);
    cbxLDN = new QComboBox(this);
    cbxLDN->setObjectName(QStringLiteral("cbxLDN"));
    cbxLDN->setEditable(true);
    cbxLDN->addItems(c_.drawerNames);
    // On an editable combo box this shows the text even when it is not among the listed drawer
    // names.
    cbxLDN->setCurrentText(s.LDN);
    form->addRow(QStringLiteral("Drawer device"), cbxLDN);
    cbxComPort = new QComboBox(this);
    cbxComPort->setObjectName(QStringLiteral("cbxComPort"));
    cbxComPort->setEditable(true);  // a device path (/dev/ttyUSB0) as well
    // Only COM1 to COM9 are listed; any other stored port still shows because the box is editable.
    for (int i = 1; i <= 9; ++i) cbxComPort->addItem(QStringLiteral("COM%1").arg(i));
    cbxComPort->setCurrentText(s.ComPort);
    form->addRow(QStringLiteral("Serial port"), cbxComPort);
    edtCommand = new QLineEdit(s.CommandText, this);
    edtCommand->setObjectName(QStringLiteral("edtCommand"));
    form->addRow(QStringLiteral("Command"), edtCommand);
    cbxFormat = new QComboBox(this);
    cbxFormat->setObjectName(QStringLiteral("cbxFormat"));
    Fill(cbxFormat, Formats(), s.CommandFormat);
    form->addRow(QStringLiteral("Command format"), cbxFormat);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = TouchButton(QStringLiteral("OK"), QStringLiteral("btnOK"), this);
    btnCancel = TouchButton(QStringLiteral("Cancel"), QStringLiteral("btnCancel"), this);
    btnOK->setDefault(true);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Save shows its own error message; returning false keeps the dialog open for correction.
        if (Save()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The connection is made after Fill, so the initial selection did not fire MethodChanged; the
    // explicit call below sets the first enabled state.
    connect(cbxConMethod, &QComboBox::currentIndexChanged, this, [this] { MethodChanged(); });
    MethodChanged();
}

void TfrmCashDrawerOptions::MethodChanged() {
    // "opos" enables only the device name; "com" enables the port, command and format;
    // "winprinter" enables the command and format.
    const QString m = cbxConMethod->currentData().toString();
    cbxLDN->setEnabled(m == QLatin1String("opos"));
    cbxComPort->setEnabled(m == QLatin1String("com"));
    edtCommand->setEnabled(m != QLatin1String("opos"));
    cbxFormat->setEnabled(m != QLatin1String("opos"));
}

TCashDrawerSettings TfrmCashDrawerOptions::Collect() const {
    TCashDrawerSettings s;
    // Every control is read, disabled ones included, so values belonging to other methods are
    // saved unchanged alongside.
    s.ConMethod = cbxConMethod->currentData().toString();
    s.CommandText = edtCommand->text().trimmed();
    s.CommandFormat = cbxFormat->currentData().toString();
    s.LDN = cbxLDN->currentText().trimmed();
    s.ComPort = cbxComPort->currentText().trimmed();
    return s;
}

bool TfrmCashDrawerOptions::Save() {
    const TCashDrawerSettings s = Collect();
    QString why;
    // why receives the reason, which is shown below the looked-up message; that message falls back
    // to the given English text.
    if (!CheckDrawerSettings(s, &why)) {
        if (c_.prompts)
            c_.prompts->ShowError(
                LookupMessage(
                    456, QStringLiteral("Error in Cash Drawer setup. Please correct Params.")) +
                QStringLiteral("\n\n") + why);
        return false;
    }
    SettingsStore& store = *c_.store;
    store.WriteString(kSection, QStringLiteral("ConMethod"), s.ConMethod);
    store.WriteString(kSection, QStringLiteral("CommandText"), s.CommandText);
    store.WriteString(kSection, QStringLiteral("CommandFormat"), s.CommandFormat);
    store.WriteString(kSection, QStringLiteral("LDN"), s.LDN);
    store.WriteString(kSection, QStringLiteral("ComPort"), s.ComPort);
    // An empty config path keeps the values in the store only; otherwise the whole store is
    // written, and a write error is shown and returns false before saved runs.
    if (!c_.configPath.isEmpty()) {
        const TConfigFileResult r = SaveConfigFile(c_.configPath, store);
        if (!r.Ok()) {
            if (c_.prompts) c_.prompts->ShowError(r.Message());
            return false;
        }
    }
    // saved runs only once validation and both writes have succeeded.
    if (c_.saved) c_.saved();
    return true;
}

void ShowCashDrawerOptions(TCashDrawerOptionsContext context, QWidget* parent) {
    TfrmCashDrawerOptions dlg(std::move(context), parent);
    dlg.exec();
}
