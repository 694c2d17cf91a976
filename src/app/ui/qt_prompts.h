#pragma once

#include "core/prompts.h"

class QWidget;

// Real dialogs for the prompts interface. Boxes are modal and centred on the screen (or on the
// parent window when one is given); touch-friendly sizes come from the theme.
class TQtPrompts : public IPrompts {
public:
    explicit TQtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    TModalResult ShowMessageDialog(const QString& text, TMsgDlgType kind,
                                   TMsgDlgButtons buttons) override;
    TModalResult ShowMessageDialogWithCheck(const QString& text, TMsgDlgType kind,
                                            TMsgDlgButtons buttons, const QString& checkText,
                                            bool& checked) override;
    std::optional<QString> AskText(const QString& caption, const QString& prompt,
                                   const QString& initial, bool password) override;
    std::optional<double> AskNumber(const QString& caption, const QString& prompt,
                                    double initial) override;
    std::optional<int> AskChoice(const QString& caption, const QString& prompt,
                                 const QStringList& items, int current) override;
    std::optional<QString> AskFileName(const QString& caption, const QString& filter,
                                       bool forSaving) override;
    void OpenUrl(const QString& url) override;

private:
    QWidget* parent_;
};
