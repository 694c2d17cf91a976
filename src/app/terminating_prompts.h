#pragma once

#include "core/prompts.h"

// Once the program has been asked to terminate (a corrupted settings file, a cancelled login),
// every dialog opened afterwards closes at once as cancelled: a message box is not shown, a
// question gets Cancel / No / nothing. Before that, everything goes to the real prompts.
class TTerminatingPrompts : public IPrompts {
public:
    explicit TTerminatingPrompts(IPrompts& inner) : inner_(inner) {}

    void RequestTerminate() { terminating_ = true; }
    bool TerminateRequested() const { return terminating_; }

    TModalResult ShowMessageDialog(const QString& text, TMsgDlgType kind,
                                   TMsgDlgButtons buttons) override {
        if (terminating_)
            return buttons == TMsgDlgButtons::YesNo ? TModalResult::No : TModalResult::Cancel;
        return inner_.ShowMessageDialog(text, kind, buttons);
    }
    TModalResult ShowMessageDialogWithCheck(const QString& text, TMsgDlgType kind,
                                            TMsgDlgButtons buttons, const QString& checkText,
                                            bool& checked) override {
        if (terminating_)
            return buttons == TMsgDlgButtons::YesNo ? TModalResult::No : TModalResult::Cancel;
        return inner_.ShowMessageDialogWithCheck(text, kind, buttons, checkText, checked);
    }
    std::optional<QString> AskText(const QString& c, const QString& p, const QString& i,
                                   bool pw) override {
        if (terminating_) return std::nullopt;
        return inner_.AskText(c, p, i, pw);
    }
    std::optional<double> AskNumber(const QString& c, const QString& p, double i) override {
        if (terminating_) return std::nullopt;
        return inner_.AskNumber(c, p, i);
    }
    std::optional<int> AskChoice(const QString& c, const QString& p, const QStringList& items,
                                 int cur) override {
        if (terminating_) return std::nullopt;
        return inner_.AskChoice(c, p, items, cur);
    }
    std::optional<QString> AskFileName(const QString& c, const QString& f, bool s) override {
        if (terminating_) return std::nullopt;
        return inner_.AskFileName(c, f, s);
    }
    void OpenUrl(const QString& url) override {
        if (!terminating_) inner_.OpenUrl(url);
    }

private:
    IPrompts& inner_;
    bool terminating_ = false;
};
