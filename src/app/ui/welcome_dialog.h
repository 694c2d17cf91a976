#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;
class IPrompts;

// First-start dialog: the user name to log in with, the reminder to change the administrator's
// password, "Don't show this message again." (stored at once through dontShowChanged), "OK"
// and "Help". Accepted with OK; closing the window cancels.
class TfrmWelcome : public QDialog {
    Q_OBJECT
public:
    TfrmWelcome(IPrompts& prompts, std::function<void(bool)> dontShowChanged,
                QWidget* parent = nullptr);

    QCheckBox* chkDontShow = nullptr;
    QPushButton* btnHelp = nullptr;  // hidden by the owner when ShowHelpButtons is off

private:
    void btnHelpClick();
    IPrompts& prompts_;
};
