/*
 * Answers the prompts from a queue of answers shared by message boxes and questions. Each call
 * takes the next queued answer and appends a record of the question to asked_. An absent answer,
 * or an invalid one queued by AnswerCancel, becomes nullopt or Cancel/No. Check-box states come
 * from a queue of their own, so AnswerCheckBox calls are consumed apart from the others. Messages
 * and WasAsked only read those records.
 */
#include "support/scripted_prompts.h"

// An AnswerCancel entry comes back as an invalid QVariant, which callers treat like an empty
// queue.
std::optional<QVariant> TScriptedPrompts::Next() {
    if (answers_.empty()) return std::nullopt;
    QVariant v = answers_.front();
    answers_.pop_front();
    return v;
}

QStringList TScriptedPrompts::Messages() const {
    QStringList out;
    for (const auto& a : asked_)
        if (a.what == u"message") out << a.text;
    return out;
}

// Searches the text of every recorded question of any kind, not only message boxes.
bool TScriptedPrompts::WasAsked(const QString& textPart) const {
    for (const auto& a : asked_)
        if (a.text.contains(textPart)) return true;
    return false;
}

TModalResult TScriptedPrompts::ShowMessageDialog(const QString& text, TMsgDlgType kind,
                                                 TMsgDlgButtons buttons) {
    Asked a{QStringLiteral("message"), text, kind, false};
    TModalResult result = TModalResult::OK;
    // A box with OK alone takes nothing from the queue, so queued answers wait for a real
    // question. With YesNo and an empty queue the result is No and answered is false; with other
    // buttons it is Cancel.
    if (buttons != TMsgDlgButtons::OK) {
        const auto v = Next();
        a.answered = v.has_value() && v->isValid();
        if (a.answered)
            result = static_cast<TModalResult>(v->toInt());
        else
            result = buttons == TMsgDlgButtons::YesNo ? TModalResult::No : TModalResult::Cancel;
    } else {
        a.answered = true;
    }
    asked_.append(a);
    return result;
}

TModalResult TScriptedPrompts::ShowMessageDialogWithCheck(const QString& text, TMsgDlgType kind,
                                                          TMsgDlgButtons buttons,
                                                          const QString& checkText, bool& checked) {
    // Records the box in the state the caller passed, before a scripted state overwrites checked;
    // with none queued, checked stays as it came.
    checksShown_.append({checkText, checked});
    if (!checks_.empty()) {
        checked = checks_.front();
        checks_.pop_front();
    }
    return ShowMessageDialog(text, kind, buttons);
}

std::optional<QString> TScriptedPrompts::AskText(const QString&, const QString& prompt,
                                                 const QString&, bool) {
    const auto v = Next();
    asked_.append(
        {QStringLiteral("text"), prompt, TMsgDlgType::Information, v.has_value() && v->isValid()});
    // The initial value is not used: a cancel gives nullopt whatever the caller offered.
    if (!v || !v->isValid()) return std::nullopt;
    return v->toString();
}

std::optional<double> TScriptedPrompts::AskNumber(const QString&, const QString& prompt, double) {
    const auto v = Next();
    asked_.append({QStringLiteral("number"), prompt, TMsgDlgType::Information,
                   v.has_value() && v->isValid()});
    if (!v || !v->isValid()) return std::nullopt;
    return v->toDouble();
}

std::optional<int> TScriptedPrompts::AskChoice(const QString&, const QString& prompt,
                                               const QStringList&, int) {
    const auto v = Next();
    asked_.append({QStringLiteral("choice"), prompt, TMsgDlgType::Information,
                   v.has_value() && v->isValid()});
    if (!v || !v->isValid()) return std::nullopt;
    return v->toInt();
}

std::optional<QString> TScriptedPrompts::AskFileName(const QString& caption, const QString&, bool) {
    const auto v = Next();
    asked_.append(
        {QStringLiteral("file"), caption, TMsgDlgType::Information, v.has_value() && v->isValid()});
    if (!v || !v->isValid()) return std::nullopt;
    return v->toString();
}
