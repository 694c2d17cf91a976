/*
 * These are the modal card dialogs of the payment window, hooked into TCardPayments by
 * InstallCardWindows. A capture without a reader opens "Enter Card Data". Otherwise "Reading Card"
 * opens and takes a card either from the reader callbacks it pushes or from a keyboard reader
 * typing into a hidden field, and it can end with a manual-entry result that leads on to "Enter
 * Card Data". "Processing Card" shows its status list, runs the gateway work once its own event
 * loop is running, and closes by itself only on approval. Copies of card text are wiped with
 * WipeText once they have been used.
 */
#include "payments/ui/card_windows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "core/messages.h"
#include "widgets/touch.h"

namespace {

// This result code for done() differs from QDialog::Rejected (0) and Accepted (1), so ReadCard can
// tell a "Manual Entry" close apart from the other two.
constexpr int kManualEntry = 2;

// Turning off autoDefault keeps a focused button from becoming the default, so Enter goes only to
// the button given setDefault, which is OK.
QPushButton* Button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(touch::kLarge);
    b->setMinimumWidth(140);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// --- Reading Card ---

TfrmReadingCard::TfrmReadingCard(ICardReaderSource* reader, bool manualEntry, QWidget* parent)
    : QDialog(parent), reader_(reader && reader->Configured() ? reader : nullptr) {
    // reader_ is set only for a configured reader. Otherwise it is nullptr, and the card is
    // expected from a keyboard reader typing into edtTrack.
    setObjectName("frmReadingCard");
    setWindowTitle("Reading Card");
    setWindowModality(Qt::ApplicationModal);
    auto* root = new QVBoxLayout(this);
    lblPrompt = new QLabel("Swipe a card...", this);
    lblPrompt->setObjectName("lblPrompt");
    lblPrompt->setAlignment(Qt::AlignCenter);
    lblPrompt->setWordWrap(true);
    lblPrompt->setStyleSheet("font-size: 22pt; font-weight: bold;");
    root->addWidget(lblPrompt, 1);
    edtTrack = new QLineEdit(this);
    edtTrack->setObjectName("edtTrack");
    // A keyboard reader types the whole track here: what it typed is never shown.
    edtTrack->setEchoMode(QLineEdit::NoEcho);
    // The typing field is shown only when there is no configured reader.
    edtTrack->setVisible(!reader_);
    root->addWidget(edtTrack);
    auto* buttons = new QHBoxLayout;
    btnManualEntry = Button("Manual Entry", this);
    btnManualEntry->setVisible(manualEntry);
    btnCancel = Button("Cancel", this);
    btnOK = Button("OK", this);
    btnOK->setDefault(true);
    buttons->addWidget(btnManualEntry);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    root->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnManualEntry, &QPushButton::clicked, this, [this] { done(kManualEntry); });
    // Each change parses the whole typed text again. When it yields a track, the track held before
    // is wiped and then replaced, so a longer read overwrites a partial one.
    connect(edtTrack, &QLineEdit::textChanged, this, [this](const QString& typed) {
        if (const auto track = Track1FromTyped(typed)) {
            WipeText(read_.Track1);
            read_.Track1 = *track;
        }
    });
    // The reader's callbacks are pushed here and popped in the destructor, so they stop once this
    // dialog is gone.
    if (reader_) {
        reader_->Push([this](const ICardReaderSource::TSwipe& s) { Swiped(s); },
                      [this](int code, int extended) { ReaderError(code, extended); });
    }
    resize(560, 300);
}

// Wipes the card data that was read and the typed track. The field's text is copied, wiped and
// then cleared as well.
TfrmReadingCard::~TfrmReadingCard() {
    if (reader_) reader_->Pop();
    read_.WipeCard();
    QString typed = edtTrack->text();
    WipeText(typed);
    edtTrack->clear();
}

// The previous card is wiped before the swipe's fields are copied in, and accepting ends exec()
// with Accepted.
void TfrmReadingCard::Swiped(const ICardReaderSource::TSwipe& swipe) {
    read_.WipeCard();
    read_.Track1 = swipe.Track1;
    read_.AccountNumber = swipe.AccountNumber;
    read_.ExpirationDate = swipe.ExpirationDate;
    accept();
}

void TfrmReadingCard::ReaderError(int code, int extended) {
    lblPrompt->setText(LookupMessage(791, "Error reading card.") + u' ' +
                       LookupMessage(792, "Error code") +
                       QStringLiteral(": %1,%2").arg(code).arg(extended) + u'\n' +
                       LookupMessage(793, "Try to swipe the card again..."));
}

bool TfrmReadingCard::ReadCard(TCardTransData& card) {
    // Focus goes to the track field so that a keyboard reader's characters land in it.
    edtTrack->setFocus();
    const int result = exec();
    // Pressing OK before any card was read gives Accepted without a card, and this returns false.
    if (result == QDialog::Accepted && read_.HasCard()) {
        card.Track1 = read_.Track1;
        card.AccountNumber = read_.AccountNumber;
        card.ExpirationDate = read_.ExpirationDate;
        return true;
    }
    // Manual entry leads on to typing only when no track was read. A track read before "Manual
    // Entry" was pressed makes the call return false.
    if (result == kManualEntry && !read_.HasTrack()) {
        TfrmEnterCardData enter(parentWidget());
        return enter.EnterCardData(card);
    }
    return false;
}

// --- Enter Card Data ---

TfrmEnterCardData::TfrmEnterCardData(QWidget* parent) : QDialog(parent) {
    setObjectName("frmEnterCardData");
    setWindowTitle("Enter Card Data");
    setWindowModality(Qt::ApplicationModal);
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Each field accepts from zero up to the given number of digits. For length 2 the pattern is
    // ^\d{0,2}$, which allows "", "1" and "12" but not "123". Every edit re-checks whether OK can
    // be enabled.
    const auto digits = [this](int length, const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^\\d{0,%1}$").arg(length)), e));
        e->setMinimumHeight(touch::kLarge);
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
        return e;
    };
    edtAccount = digits(19, "edtAccount");
    edtMonth = digits(2, "edtMonth");
    edtYear = digits(4, "edtYear");
    form->addRow("Card number", edtAccount);
    form->addRow("Month", edtMonth);
    form->addRow("Year", edtYear);
    root->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btnCancel = Button("Cancel", this);
    btnOK = Button("OK", this);
    btnOK->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    root->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The account field starts empty, so OK starts disabled.
    UpdateOK();
}

// OK needs a non-empty number and a month and year that ExpirationText can turn into a date.
void TfrmEnterCardData::UpdateOK() {
    btnOK->setEnabled(!edtAccount->text().isEmpty() &&
                      ExpirationText(edtMonth->text(), edtYear->text()).has_value());
}

// The number is taken out and the field cleared whatever the result. On cancel or incomplete input
// the taken copy is wiped and the card is left unchanged.
bool TfrmEnterCardData::EnterCardData(TCardTransData& card) {
    edtAccount->setFocus();
    const bool ok = exec() == QDialog::Accepted;
    const auto expiration = ExpirationText(edtMonth->text(), edtYear->text());
    QString account = edtAccount->text();
    edtAccount->clear();
    if (!ok || account.isEmpty() || !expiration) {
        WipeText(account);
        return false;
    }
    // Track1 is cleared so that a track from an earlier read is not kept alongside a number typed
    // by hand.
    card.Track1.clear();
    card.AccountNumber = account;
    card.ExpirationDate = *expiration;
    WipeText(account);
    return true;
}

// --- Processing Card ---

TfrmProcessingCard::TfrmProcessingCard(QWidget* parent) : QDialog(parent) {
    setObjectName("frmProcessingCard");
    setWindowTitle("Processing Card");
    setWindowModality(Qt::ApplicationModal);
    auto* root = new QVBoxLayout(this);
    lstStatus = new QListWidget(this);
    lstStatus->setObjectName("lstStatus");
    lstStatus->setWordWrap(true);
    lstStatus->setStyleSheet("font-size: 15pt;");
    root->addWidget(lstStatus, 1);
    auto* buttons = new QHBoxLayout;
    btnCancel = Button("Cancel", this);
    // Cancel stays hidden while the work runs and appears only when the work ends without
    // approval.
    btnCancel->setVisible(false);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 360);
}

TCardResult TfrmProcessingCard::Run(const std::function<TCardResult()>& work) {
    TCardResult result;
    lstStatus->addItem(LookupMessage(778, "Sending card data to card processor..."));
    // A zero-delay timer runs the work after exec() has started its loop, so the dialog is already
    // on screen. Capturing result by reference holds because exec() does not return before the
    // lambda has run and the dialog has closed.
    QTimer::singleShot(0, this, [&] {
        result = work();
        lstStatus->clear();
        lstStatus->addItems(result.lines);
        // Only an approval closes the dialog by itself. Otherwise the result lines stay shown
        // until the cashier presses Cancel.
        if (result.Approved()) {
            accept();
            return;
        }
        btnCancel->setVisible(true);
        btnCancel->setFocus();
    });
    exec();
    return result;
}

void InstallCardWindows(TCardPayments& cards, ICardReaderSource* reader, QWidget* parent) {
    // When the card is not captured by a reader, the typed-entry dialog opens directly. Otherwise
    // the reading dialog gets the reader, which may be nullptr, and the manual-entry flag. Each
    // capture builds new dialogs on the stack.
    cards.SetCapture([reader, parent](TCardTransData& card, bool byReader, bool manual) {
        if (!byReader) {
            TfrmEnterCardData enter(parent);
            return enter.EnterCardData(card);
        }
        TfrmReadingCard reading(reader, manual, parent);
        return reading.ReadCard(card);
    });
    cards.SetShowProcessing([parent](const std::function<TCardResult()>& work) {
        TfrmProcessingCard processing(parent);
        return processing.Run(work);
    });
}
