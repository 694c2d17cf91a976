#pragma once

// "Cash Drawer Options": how the drawer is opened (section "CashDrawer" of the workstation's
// settings file): through a drawer device ("OPOS Driver"), straight to a serial port ("Direct
// connection via COM port") or as raw bytes on the bill printer ("Direct connection to
// Printer"), with the command bytes and their format. OK checks the settings and keeps the
// dialog open with "Error in Cash Drawer setup. Please correct Params." when they cannot open
// a drawer; otherwise they are stored and the settings file is written at once.

#include <QDialog>
#include <functional>

#include "devices/cash_drawer.h"

class IPrompts;
class QComboBox;
class QLineEdit;
class QPushButton;
class SettingsStore;

struct TCashDrawerOptionsContext {
    SettingsStore* store = nullptr;
    QString configPath;       // the settings file written at OK (none when empty)
    QStringList drawerNames;  // the drawer devices of the registry
    QString defaultLDN;       // offered while the section names no device
    IPrompts* prompts = nullptr;
    std::function<void()> saved;
};

class TfrmCashDrawerOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCashDrawerOptions(TCashDrawerOptionsContext context, QWidget* parent = nullptr);

    // The settings as the controls show them.
    TCashDrawerSettings Collect() const;
    // Checks, stores and writes the settings; false (with the message shown) when they cannot
    // open a drawer or the file cannot be written.
    bool Save();

    QComboBox* cbxConMethod = nullptr;
    QLineEdit* edtCommand = nullptr;
    QComboBox* cbxFormat = nullptr;
    QComboBox* cbxLDN = nullptr;
    QComboBox* cbxComPort = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void MethodChanged();

    TCashDrawerOptionsContext c_;
};

void ShowCashDrawerOptions(TCashDrawerOptionsContext context, QWidget* parent);
