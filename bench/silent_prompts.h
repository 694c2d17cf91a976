#pragma once

// Prompts for the benchmarks: nobody is there to answer, every question is cancelled and every
// message passes.

#include "core/prompts.h"

class TSilentPrompts : public IPrompts {
public:
    TModalResult ShowMessageDialog(const QString&, TMsgDlgType, TMsgDlgButtons) override {
        return TModalResult::OK;
    }
    std::optional<QString> AskText(const QString&, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    std::optional<double> AskNumber(const QString&, const QString&, double) override {
        return std::nullopt;
    }
    std::optional<int> AskChoice(const QString&, const QString&, const QStringList&, int) override {
        return std::nullopt;
    }
    std::optional<QString> AskFileName(const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    void OpenUrl(const QString&) override {}
};
