#pragma once

// The card windows of the payment window: "Reading Card" (a swipe on the card reader, or the
// characters of a keyboard-type reader), "Enter Card Data" (typed by the cashier) and
// "Processing Card" (the gateway's progress). Card data is never shown: the reader's field
// hides what it receives, and only a masked number appears anywhere.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>

#include "payments/card_payments.h"

class TfrmReadingCard : public QDialog {
    Q_OBJECT
public:
    // reader: the card reader, nullptr or not configured for a keyboard-type reader.
    TfrmReadingCard(ICardReaderSource* reader, bool manualEntry, QWidget* parent = nullptr);
    ~TfrmReadingCard() override;

    // Runs the dialog; true with the card filled when a card was read, or typed after
    // "Manual Entry".
    bool ReadCard(TCardTransData& card);

    QLabel* lblPrompt;
    QLineEdit* edtTrack;  // the keyboard-type reader types here
    QPushButton* btnOK;
    QPushButton* btnManualEntry;
    QPushButton* btnCancel;

private:
    void Swiped(const ICardReaderSource::TSwipe& swipe);
    void ReaderError(int code, int extended);

    ICardReaderSource* reader_;
    TCardTransData read_;
};

class TfrmEnterCardData : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEnterCardData(QWidget* parent = nullptr);
    // True with account number and expiration date ("MM/YY") set.
    bool EnterCardData(TCardTransData& card);

    QLineEdit* edtAccount;
    QLineEdit* edtMonth;
    QLineEdit* edtYear;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void UpdateOK();
};

class TfrmProcessingCard : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProcessingCard(QWidget* parent = nullptr);
    // Shows the dialog and runs work once it is shown. An approval closes it; any other end
    // stays with its lines until "Cancel".
    TCardResult Run(const std::function<TCardResult()>& work);

    QListWidget* lstStatus;
    QPushButton* btnCancel;
};

// Plugs the windows into the card payments of one payment window.
void InstallCardWindows(TCardPayments& cards, ICardReaderSource* reader, QWidget* parent);
