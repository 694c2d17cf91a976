#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Everything a workflow asks the person at the counter goes through this interface. The Qt
// implementation (app/ui/qt_prompts) shows real dialogs; tests give scripted answers
// (tests/support/scripted_prompts) and check what was asked.

enum class TMsgDlgType { Warning, Error, Information, Confirmation };
enum class TMsgDlgButtons { OK, OKCancel, YesNo };
enum class TModalResult { None, OK, Cancel, Yes, No };

class IPrompts {
public:
    virtual ~IPrompts() = default;

    // Modal message box centred on the screen.
    virtual TModalResult ShowMessageDialog(const QString& text, TMsgDlgType kind,
                                           TMsgDlgButtons buttons) = 0;
    // The message box with a check box below its text (checkText: "Dont show me this message
    // again"). checked is the box's state when shown and receives it when the box closes. An
    // implementation without check boxes shows the plain message and leaves checked as it is.
    virtual TModalResult ShowMessageDialogWithCheck(const QString& text, TMsgDlgType kind,
                                                    TMsgDlgButtons buttons,
                                                    const QString& checkText, bool& checked) {
        Q_UNUSED(checkText);
        Q_UNUSED(checked);
        return ShowMessageDialog(text, kind, buttons);
    }
    // A line of text; nullopt when cancelled.
    virtual std::optional<QString> AskText(const QString& caption, const QString& prompt,
                                           const QString& initial = {}, bool password = false) = 0;
    // A number; nullopt when cancelled.
    virtual std::optional<double> AskNumber(const QString& caption, const QString& prompt,
                                            double initial = 0) = 0;
    // One entry of a list (its index); nullopt when cancelled.
    virtual std::optional<int> AskChoice(const QString& caption, const QString& prompt,
                                         const QStringList& items, int current = 0) = 0;
    // A file name to open or to save; nullopt when cancelled.
    virtual std::optional<QString> AskFileName(const QString& caption, const QString& filter,
                                               bool forSaving) = 0;
    // Opens a web address or a folder with the system's handler.
    virtual void OpenUrl(const QString& url) = 0;

    // Shorthands used all over the program.
    void ShowMessage(const QString& text) {
        ShowMessageDialog(text, TMsgDlgType::Information, TMsgDlgButtons::OK);
    }
    void ShowError(const QString& text) {
        ShowMessageDialog(text, TMsgDlgType::Error, TMsgDlgButtons::OK);
    }
    bool AskYesNo(const QString& text) {
        return ShowMessageDialog(text, TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo) ==
               TModalResult::Yes;
    }
};
