#pragma once

// The windows of the till sessions: "Enter Cash" (begin cash), "Media Count" (the bill and coin
// calculator), "Media Totals" (the count of one payment method) and "End of Day Process". They
// show the forms of TCashSessions and hand back what was typed; the rules stay there.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <optional>

#include "payments/cash_sessions.h"

// An amount field: digits and one decimal separator ("." or ","); empty reads as 0.
QLineEdit* AmountEdit(const QString& name, QWidget* parent);
double AmountOf(const QLineEdit* edit);
QString AmountText(double v, int decimals);

class TfrmMediaCount : public QDialog {
    Q_OBJECT
public:
    TfrmMediaCount(const QList<double>& denominations, int decimals, QWidget* parent = nullptr);
    double Total() const { return count_.Total(); }

    QTableWidget* grdCount = nullptr;
    QLabel* lblTotal = nullptr;
    QPushButton* btnOK = nullptr;

private:
    void CountEdited(int row, int column);
    TMediaCount count_;
    int decimals_;
    bool filling_ = false;
};

// "Media Count" as a function: the total, or nullopt when cancelled.
std::optional<double> CountMedia(const QList<double>& denominations, int decimals, QWidget* parent);

class TfrmEnterCash : public QDialog {
    Q_OBJECT
public:
    TfrmEnterCash(std::optional<double> prefill, const QList<double>& denominations, int decimals,
                  QWidget* parent = nullptr);
    double Amount() const { return AmountOf(edtAmount); }

    QLineEdit* edtAmount = nullptr;
    QPushButton* btnCount = nullptr;
    QPushButton* btnOK = nullptr;
};

class TfrmMediaTotals : public QDialog {
    Q_OBJECT
public:
    TfrmMediaTotals(TMediaTotals& form, std::function<bool(const TMediaTotals&)> accept,
                    const QList<double>& denominations, int decimals, QWidget* parent = nullptr);

    QLabel* lblMethod = nullptr;
    QLineEdit* edtBegin = nullptr;
    QLineEdit* edtLeave = nullptr;
    QLineEdit* edtCount = nullptr;
    QLineEdit* edtNote = nullptr;
    QLabel* lblDeposit = nullptr;
    QPushButton* btnCount = nullptr;
    QPushButton* btnOK = nullptr;

private:
    void Read();
    TMediaTotals& form_;
    std::function<bool(const TMediaTotals&)> accept_;
    int decimals_;
};

class TfrmEndOfDay : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEndOfDay(TEndOfDayChoice& choice, QWidget* parent = nullptr);

    QCheckBox* cbxBackup = nullptr;
    QCheckBox* cbxUpload = nullptr;
    QCheckBox* cbxZOut = nullptr;
    QPushButton* btnOK = nullptr;
};

// The windows of TCashSessions, parented to the main window.
TCashWindows QtCashWindows(std::function<TCashSettings()> settings, QWidget* parent);
