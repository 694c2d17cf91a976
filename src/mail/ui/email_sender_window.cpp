/*
 * Edits stored e-mail messages in a list-above-form screen and sends the one that is shown. rows_
 * caches messages_.List(), shownId_ is the message shown in the form (0 when none), and dirty_
 * records unsaved edits to it. Every path that changes the shown message, sends it, or hides the
 * screen first calls SavePending, then Reload rebuilds the grid and ShowCurrent fills the form.
 * While widgets are being filled, loading_ keeps the edit and cell-change handlers from reacting.
 * The splitter's top height is read from the settings store on construction and written back on
 * hide.
 */
#include "mail/ui/email_sender_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/messages.h"
#include "core/prompts.h"
#include "settings/settings_store.h"
#include "widgets/guarded_command.h"

namespace {
// The section and key hold the splitter's top pane height.
const QString kSection = QStringLiteral("EmailSender");
const QString kHeight = QStringLiteral("MessageList_Height");
}  // namespace

TfrmEmailSender::TfrmEmailSender(TContext context, QWidget* parent)
    : QWidget(parent), c_(std::move(context)), messages_(*c_.co, *c_.clock) {
    setObjectName(QStringLiteral("frmEmailSender"));
    setWindowTitle(QStringLiteral("Email Sender"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    // Buttons are added to the bar in call order: Send, New, Save, Delete.
    const auto button = [&](const QString& name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        bar->addWidget(b);
        return b;
    };
    btnSend = button(QStringLiteral("btnSend"), QStringLiteral("Send"));
    btnNew = button(QStringLiteral("btnNew"), QStringLiteral("New"));
    btnSave = button(QStringLiteral("btnSave"), QStringLiteral("Save"));
    btnDelete = button(QStringLiteral("btnDelete"), QStringLiteral("Delete"));
    bar->addStretch(1);
    layout->addLayout(bar);

    split_ = new QSplitter(Qt::Vertical, this);
    // The four columns match the four cells that Reload builds for each row.
    grdMessages = new QTableWidget(0, 4, split_);
    grdMessages->setObjectName(QStringLiteral("grdMessages"));
    grdMessages->setHorizontalHeaderLabels(
        {QStringLiteral("Recipients"), QStringLiteral("Creation Date"), QStringLiteral("Sent Date"),
         QStringLiteral("Subject")});
    grdMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdMessages->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid is read-only; edits go through the form below it.
    grdMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMessages->verticalHeader()->hide();
    grdMessages->horizontalHeader()->setStretchLastSection(true);
    auto* editor = new QWidget(split_);
    auto* form = new QFormLayout(editor);
    cbxSendTo = new QComboBox(editor);
    cbxSendTo->setObjectName(QStringLiteral("cbxSendTo"));
    cbxSendTo->addItems(
        {QStringLiteral("Clients"), QStringLiteral("Vendors"), QStringLiteral("Workers")});
    form->addRow(QStringLiteral("Send To"), cbxSendTo);
    edtSubject = new QLineEdit(editor);
    edtSubject->setObjectName(QStringLiteral("edtSubject"));
    edtSubject->setMaxLength(250);
    form->addRow(QStringLiteral("Subject"), edtSubject);
    memMessage = new QPlainTextEdit(editor);
    memMessage->setObjectName(QStringLiteral("memMessage"));
    memMessage->setPlaceholderText(
        QStringLiteral("<firstname>, <lastname>, <email> and <propertyname> are filled in for "
                       "each recipient"));
    form->addRow(QStringLiteral("Message"), memMessage);
    cbxReadReceipt = new QCheckBox(QStringLiteral("Request a read receipt"), editor);
    cbxReadReceipt->setObjectName(QStringLiteral("cbxReadReceipt"));
    cbxDeliveryReceipt = new QCheckBox(QStringLiteral("Request a delivery receipt"), editor);
    cbxDeliveryReceipt->setObjectName(QStringLiteral("cbxDeliveryReceipt"));
    form->addRow(QString(), cbxReadReceipt);
    form->addRow(QString(), cbxDeliveryReceipt);
    layout->addWidget(split_, 1);
    // Falls back to 180 when there is no store.
    const int height = c_.store ? c_.store->ReadInteger(kSection, kHeight, 180) : 180;
    split_->setSizes({height, 320});

    IPrompts& p = *c_.prompts;
    connect(btnSend, &QPushButton::clicked, this,
            [this, &p] { RunGuarded(p, [this] { btnSendClick(); }); });
    connect(btnNew, &QPushButton::clicked, this,
            [this, &p] { RunGuarded(p, [this] { btnNewClick(); }); });
    // Save writes pending edits, then reloads so the grid shows the new subject.
    connect(btnSave, &QPushButton::clicked, this, [this, &p] {
        RunGuarded(p, [this] {
            SavePending();
            Reload();
        });
    });
    connect(btnDelete, &QPushButton::clicked, this,
            [this, &p] { RunGuarded(p, [this] { btnDeleteClick(); }); });
    connect(grdMessages, &QTableWidget::currentCellChanged, this,
            [this, &p](int row, int, int, int) {
                // Ignores cell changes made by Reload itself, rows outside rows_, and reselecting
                // the shown message. The id is read before SavePending and Reload because Reload
                // replaces rows_.
                if (loading_ || row < 0 || row >= rows_.size() || rows_[row].id == shownId_) return;
                RunGuarded(p, [this, row] {
                    const int id = rows_[row].id;
                    SavePending();
                    Reload(id);
                });
            });
    connect(cbxSendTo, &QComboBox::currentIndexChanged, this, [this] { Edited(); });
    connect(edtSubject, &QLineEdit::textEdited, this, [this] { Edited(); });
    connect(memMessage, &QPlainTextEdit::textChanged, this, [this] { Edited(); });
    connect(cbxReadReceipt, &QCheckBox::toggled, this, [this] { Edited(); });
    connect(cbxDeliveryReceipt, &QCheckBox::toggled, this, [this] { Edited(); });
}

void TfrmEmailSender::Edited() {
    // With no message shown there is nothing to save, so no edit is recorded.
    if (!loading_ && shownId_ != 0) dirty_ = true;
}

int TfrmEmailSender::CurrentId() const {
    return shownId_;
}

// A selectId of 0 keeps the shown message. If that id is no longer listed, the first row is shown,
// and with an empty list shownId_ becomes 0 and the form is disabled.
void TfrmEmailSender::Reload(int selectId) {
    if (selectId == 0) selectId = shownId_;
    rows_ = messages_.List();
    // Set before setRowCount and setCurrentCell so that the currentCellChanged handler returns
    // early.
    loading_ = true;
    grdMessages->setRowCount(int(rows_.size()));
    int current = rows_.isEmpty() ? -1 : 0;
    const QLocale locale;
    for (int i = 0; i < rows_.size(); ++i) {
        const TEmailMsg& m = rows_[i];
        if (m.id == selectId) current = i;
        const QStringList cells{
            MailGroupName(MailGroupOf(m.destid)), locale.toString(m.cdate, QLocale::ShortFormat),
            m.sdate.isValid() ? locale.toString(m.sdate, QLocale::ShortFormat) : QString(),
            m.subject};
        for (int col = 0; col < 4; ++col)
            grdMessages->setItem(i, col, new QTableWidgetItem(cells[col]));
    }
    if (current >= 0) grdMessages->setCurrentCell(current, 0);
    loading_ = false;
    shownId_ = current >= 0 ? rows_[current].id : 0;
    ShowCurrent();
}

// Fills the form from the cached row and disables the editors and buttons when nothing is shown;
// clearing dirty_ afterwards discards the change signals caused by filling.
void TfrmEmailSender::ShowCurrent() {
    loading_ = true;
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [this](const TEmailMsg& m) { return m.id == shownId_; });
    const bool any = it != rows_.end();
    // SavePending stores the combo index back as destid, and MailGroupOf turns it into an index
    // again here.
    cbxSendTo->setCurrentIndex(any ? int(MailGroupOf(it->destid)) : 0);
    edtSubject->setText(any ? it->subject : QString());
    memMessage->setPlainText(any ? it->body : QString());
    cbxReadReceipt->setChecked(any && it->readReceipt);
    cbxDeliveryReceipt->setChecked(any && it->deliveryReceipt);
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbxSendTo, edtSubject, memMessage, cbxReadReceipt,
                                         cbxDeliveryReceipt, btnSend, btnSave, btnDelete})
        w->setEnabled(any);
    dirty_ = false;
    loading_ = false;
}

// Writes only when an edit exists and the shown message is still in rows_. The cached row is
// copied so fields the form does not edit are kept, and the cache is updated so the form matches
// what was saved.
void TfrmEmailSender::SavePending() {
    if (!dirty_ || shownId_ == 0) return;
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [this](const TEmailMsg& m) { return m.id == shownId_; });
    if (it == rows_.end()) return;
    TEmailMsg m = *it;
    m.destid = cbxSendTo->currentIndex();
    m.subject = edtSubject->text();
    m.body = memMessage->toPlainText();
    m.readReceipt = cbxReadReceipt->isChecked();
    m.deliveryReceipt = cbxDeliveryReceipt->isChecked();
    messages_.Save(m);
    *it = m;
    dirty_ = false;
}

void TfrmEmailSender::btnNewClick() {
    SavePending();
    // The pending edits of the previous message are saved first, and the new message's id becomes
    // the selection.
    Reload(messages_.New());
}

// Does nothing without a shown message; after deleting, shownId_ is 0, so Reload shows the first
// remaining row.
void TfrmEmailSender::btnDeleteClick() {
    if (shownId_ == 0) return;
    if (!c_.prompts->AskYesNo(
            LookupMessage(629, QStringLiteral("Are you sure you want to delete this message?"))))
        return;
    SavePending();
    messages_.Delete(shownId_);
    shownId_ = 0;
    Reload();
}

void TfrmEmailSender::btnSendClick() {
    // Does nothing without a shown message or while the sender is busy.
    if (shownId_ == 0 || c_.sender->Busy()) return;
    SavePending();
    btnSend->setEnabled(false);
    const auto status = [this](const QString& text) {
        if (c_.status) c_.status(text);
        // The text shows while the loop runs; input to the window waits (Send is off).
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // Sends the shown message with the settings current at this moment; the outcome holds the sent
    // list and any error.
    const TSendOutcome out = c_.sender->Send(shownId_, c_.settings(), status);
    btnSend->setEnabled(true);
    // Reloaded so the grid shows the sent date.
    Reload();
    // An error dialog appears only when nothing was sent; partial success, such as one refused
    // recipient, shows as a normal message.
    if (!out.error.isEmpty() && out.sent.isEmpty())
        c_.prompts->ShowError(out.Summary());
    else
        c_.prompts->ShowMessage(out.Summary());
}

void TfrmEmailSender::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The list is read again each time the screen is shown.
    RunGuarded(*c_.prompts, [this] { Reload(); });
}

void TfrmEmailSender::hideEvent(QHideEvent* e) {
    RunGuarded(*c_.prompts, [this] { SavePending(); });
    // value(0) gives 0 if the splitter reports no sizes.
    if (c_.store) c_.store->WriteInteger(kSection, kHeight, split_->sizes().value(0));
    QWidget::hideEvent(e);
}
