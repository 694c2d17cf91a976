#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>
#include <deque>

#include "core/prompts.h"

// Prompts with answers given in advance. Every question is recorded (kind and text) so that a
// test can check what the person at the counter was asked. A question with no answer queued
// gets the "cancel" answer (Cancel / No / nullopt) and is marked unanswered.
class TScriptedPrompts : public IPrompts {
public:
    struct Asked {
        QString what;  // "message", "text", "number", "choice", "file", "url"
        QString text;  // message text or prompt
        TMsgDlgType kind = TMsgDlgType::Information;
        bool answered = false;
    };

    // Queue answers, consumed in order by whatever is asked next.
    void Answer(TModalResult r) { answers_.push_back(QVariant::fromValue(static_cast<int>(r))); }
    void AnswerText(const QString& s) { answers_.push_back(s); }
    void AnswerNumber(double d) { answers_.push_back(d); }
    void AnswerChoice(int index) { answers_.push_back(index); }
    void AnswerCancel() { answers_.push_back(QVariant()); }
    // The state the person leaves the next check box in (else it stays as shown).
    void AnswerCheckBox(bool ticked) { checks_.push_back(ticked); }
    // The check boxes shown with messages: their text and the state they were shown in.
    QList<QPair<QString, bool>> CheckBoxesShown() const { return checksShown_; }

    const QList<Asked>& Questions() const { return asked_; }
    QStringList Messages() const;  // texts of every message box, in order
    bool WasAsked(const QString& textPart) const;
    int PendingAnswers() const { return static_cast<int>(answers_.size()); }
    void Reset() {
        asked_.clear();
        answers_.clear();
        urls_.clear();
        checks_.clear();
        checksShown_.clear();
    }
    const QStringList& OpenedUrls() const { return urls_; }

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
    void OpenUrl(const QString& url) override { urls_.append(url); }

private:
    std::optional<QVariant> Next();
    std::deque<QVariant> answers_;
    QList<Asked> asked_;
    QStringList urls_;
    std::deque<bool> checks_;
    QList<QPair<QString, bool>> checksShown_;
};
