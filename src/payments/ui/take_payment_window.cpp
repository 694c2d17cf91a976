/*
 * Presents a TTakePayment workflow as a touch-sized modal dialog and passes the user's commands to
 * it. Start opens the workflow for an order or a deposit, builds one checkable button per payment
 * method and sets the paid-field validator. After that, every command re-reads the workflow
 * through ShowRows, ShowPaidField and ShowState. Commands that reach the database run inside
 * Guarded, which shows an EDatabaseError and redraws from a refreshed workflow. Font sizes come
 * from a style sheet that is rebuilt when the window height changes the scale.
 * TDepositPaymentWindow makes a new workflow and window for each deposit.
 */
#include "payments/ui/take_payment_window.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/money.h"
#include "data/row_rules.h"
#include "widgets/touch.h"

namespace {

constexpr int kTouchHeight = touch::kLarge;
constexpr int kKeyHeight = touch::kLarge;

// A touch-sized button that never takes keyboard focus, so pressing it leaves focus, and the paid
// field's selection, where they were.
QPushButton* PadButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(kTouchHeight);
    b->setMinimumWidth(kTouchHeight);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);  // Enter in the paid field means OK, never a keypad key
    return b;
}

// The object name is what the style sheet built in ScaleFonts selects on, for example
// #lblAmountDue.
QLabel* NamedLabel(const QString& text, const char* name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

}  // namespace

TfrmTakePayment::TfrmTakePayment(TTakePayment& workflow,
                                 std::function<double(int orderId)> amountDue)
    : QDialog(nullptr), wf_(workflow), amountDue_(std::move(amountDue)) {
    setObjectName("frmTakePayment");
    setWindowTitle("Payment");
    setWindowModality(Qt::ApplicationModal);
    auto* root = new QVBoxLayout(this);

    // Amount due in the largest figures of the window, the remaining due beside it.
    pnlDue = new QWidget(this);
    auto* due = new QHBoxLayout(pnlDue);
    due->setContentsMargins(0, 0, 0, 0);
    auto* dueCaption = NamedLabel("Amount Due", "lblDueCaption", pnlDue);
    lblAmountDue = NamedLabel(QString(), "lblAmountDue", pnlDue);
    lblRemaining = NamedLabel(QString(), "lblRemaining", pnlDue);
    lblRemaining->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    due->addWidget(dueCaption, 0, Qt::AlignVCenter);
    due->addSpacing(16);
    due->addWidget(lblAmountDue, 0, Qt::AlignVCenter);
    due->addStretch(1);
    due->addWidget(lblRemaining, 0, Qt::AlignVCenter);
    root->addWidget(pnlDue);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(12);
    root->addLayout(middle, 1);

    // Payment methods: big buttons in a scroll area.
    auto* methodsBox = new QVBoxLayout;
    lblMethod = NamedLabel(QString(), "lblMethod", this);
    methodsBox->addWidget(lblMethod);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pnlMethods = new QWidget(scroll);
    pnlMethods->setObjectName("pnlMethods");
    scroll->setWidget(pnlMethods);
    scroll->viewport()->setAutoFillBackground(false);  // the buttons on the window's background
    scroll->setMinimumWidth(220);
    methodsBox->addWidget(scroll, 1);
    middle->addLayout(methodsBox, 2);
    grpMethods = new QButtonGroup(this);
    grpMethods->setExclusive(true);
    // The id is the method's index in wf_.Methods(), as set in BuildMethodButtons. The paid field
    // is refilled with the workflow's amount for the new method before the rest is redrawn.
    connect(grpMethods, &QButtonGroup::idClicked, this, [this](int index) {
        wf_.SelectMethod(index);
        ShowPaidField();
        ShowState();
    });

    // Paid amount, change and keypad; the keys grow with the window.
    auto* entry = new QVBoxLayout;
    auto* paidCaption = NamedLabel("Amount Paid", "lblPaidCaption", this);
    edtPaid = new QLineEdit(this);
    edtPaid->setObjectName("edtPaid");
    edtPaid->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Any change to the paid text, whether typed or from the keypad, recomputes the change shown.
    connect(edtPaid, &QLineEdit::textChanged, this, [this] { ShowChange(); });
    pnlChange = new QWidget(this);
    auto* change = new QHBoxLayout(pnlChange);
    change->setContentsMargins(0, 0, 0, 0);
    auto* changeCaption = NamedLabel("Change", "lblChangeCaption", pnlChange);
    lblChange = NamedLabel(QString(), "lblChange", pnlChange);
    lblChange->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    change->addWidget(changeCaption);
    change->addWidget(lblChange, 1);
    entry->addWidget(paidCaption);
    entry->addWidget(edtPaid);
    entry->addWidget(pnlChange);
    auto* keypadBox = new QWidget(this);
    keypadBox->setObjectName("pnlKeypad");
    auto* keypad = new QGridLayout(keypadBox);
    keypad->setContentsMargins(0, 0, 0, 0);
    // The separator key uses the same setting as the validator and ParsePaidText, so keypad input
    // matches what they accept.
    const QString sep = wf_.Settings().DecimalSeparator;
    const QStringList keys = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "-", "0", sep};
    auto addKey = [&](const QString& key, int row, int column) {
        QPushButton* k = PadButton(key, keypadBox);
        k->setMinimumHeight(kKeyHeight);
        k->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        keys_.append(k);
        keypad->addWidget(k, row, column);
        // key is captured by value, so each button sends its own caption to KeyClick.
        connect(k, &QPushButton::clicked, this, [this, key] { KeyClick(key); });
    };
    // Twelve keys fill a 3-wide grid at row i/3, column i%3. For example, "-" (index 9) lands at
    // row 3, column 0, and the separator (index 11) at row 3, column 2. "C" and "<" then take row
    // 4, columns 0 and 2, leaving column 1 empty.
    for (int i = 0; i < keys.size(); ++i) addKey(keys[i], i / 3, i % 3);
    addKey("C", 4, 0);
    addKey("<", 4, 2);
    entry->addWidget(keypadBox, 1);
    middle->addLayout(entry, 3);

    // The payments of the order.
    pnlRows = new QWidget(this);
    auto* rows = new QVBoxLayout(pnlRows);
    rows->setContentsMargins(0, 0, 0, 0);
    grdRows = new QTableWidget(0, 4, pnlRows);
    grdRows->setHorizontalHeaderLabels({"Method", "Paid", "Change", "Net"});
    grdRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRows->setSelectionMode(QAbstractItemView::SingleSelection);
    grdRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdRows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grdRows->verticalHeader()->hide();
    grdRows->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grdRows->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdRows->verticalHeader()->setDefaultSectionSize(44);
    rows->addWidget(grdRows, 1);
    auto* rowButtons = new QHBoxLayout;
    btnAdd = PadButton("Add", pnlRows);
    btnDelete = PadButton("Delete", pnlRows);
    rowButtons->addWidget(btnAdd);
    rowButtons->addWidget(btnDelete);
    rows->addLayout(rowButtons);
    middle->addWidget(pnlRows, 4);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmTakePayment::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmTakePayment::btnDeleteClick);

    // Bottom row: OK the largest button, at the right where the thumb is.
    auto* bottom = new QHBoxLayout;
    btnOpenDrawer = PadButton("Open Cash Drawer", this);
    btnMore = PadButton("More...", this);
    btnOK = PadButton("OK", this);
    btnOK->setObjectName("btnPaymentOK");
    btnCancel = PadButton("Cancel", this);
    btnOK->setDefault(true);
    bottom->addWidget(btnOpenDrawer);
    bottom->addWidget(btnMore);
    bottom->addStretch();
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnOK);
    root->addLayout(bottom);
    // Visibility is set once here. The click handler checks OpenDrawerShown again and does nothing
    // until SetOpenDrawerHandler has supplied a handler.
    btnOpenDrawer->setVisible(wf_.OpenDrawerShown());
    connect(btnOpenDrawer, &QPushButton::clicked, this, [this] {
        if (openDrawer_ && wf_.OpenDrawerShown()) openDrawer_();
    });
    connect(btnMore, &QPushButton::clicked, this, [this] {
        wf_.ShowMore();
        ShowState();
    });
    connect(btnOK, &QPushButton::clicked, this, &TfrmTakePayment::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ScaleFonts();
    resize(1000, 680);
}

// due is the height divided by 18, kept within 32 to 56. At height 680: due 37, figure 24, smaller
// text 18. At 1080: 60 is clamped to 56, giving figure 37 and smaller text 28. fontScale_ starts
// at 0, so the first call always applies the sheet; later resizes that leave due unchanged return
// early.
void TfrmTakePayment::ScaleFonts() {
    // Sizes are the window's own (a theme's general font size must not flatten them), in
    // proportion to its height: the amount due is the largest figure.
    const int due = std::clamp(height() / 18, 32, 56);
    if (due == fontScale_) return;
    fontScale_ = due;
    const int figure = due * 2 / 3;  // paid, change, keypad
    setStyleSheet(
        QStringLiteral("#lblAmountDue { font-size: %1pt; font-weight: bold; }"
                       "#lblDueCaption, #lblRemaining { font-size: %3pt; }"
                       "#lblMethod, #lblPaidCaption, #lblChangeCaption "
                       "{ font-size: %3pt; font-weight: bold; }"
                       "#edtPaid { font-size: %2pt; font-weight: bold; min-height: %4px; }"
                       "#lblChange { font-size: %2pt; font-weight: bold; }"
                       "#pnlKeypad QPushButton { font-size: %2pt; font-weight: bold; }"
                       "#pnlMethods QPushButton { font-size: %3pt; min-height: %4px; }"
                       "QPushButton { min-height: %4px; font-size: 15pt; }"
                       "#btnPaymentOK { font-size: %3pt; font-weight: bold; "
                       "min-width: 140px; }")
            .arg(due)
            .arg(std::max(22, figure))
            .arg(std::max(15, due / 2))
            .arg(kTouchHeight));
}

// The base class handles the resize first; then the fonts follow the new height.
void TfrmTakePayment::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ScaleFonts();
}

// Only EDatabaseError is caught; any other exception propagates to the caller. A failing Refresh
// is swallowed, so the window still redraws from whatever rows the workflow holds.
bool TfrmTakePayment::Guarded(const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const EDatabaseError& e) {
        // The rows as the database has them, whatever part of the command got through.
        wf_.Prompts().ShowError(e.Message());
        try {
            wf_.Refresh();
        } catch (const EDatabaseError&) {
        }
        ShowRows();
        ShowState();
        return false;
    }
}

// A linear search by caption, used by TypeOnKeypad and by SetPaidValidator for "-".
QPushButton* TfrmTakePayment::Key(const QString& text) const {
    for (QPushButton* k : keys_)
        if (k->text() == text) return k;
    return nullptr;
}

QAbstractButton* TfrmTakePayment::MethodButton(const QString& name) const {
    for (QAbstractButton* b : grpMethods->buttons())
        if (b->text() == name) return b;
    return nullptr;
}

// Each click() runs the same KeyClick path as a touch, including the validator. Characters with no
// matching key are skipped. The constructor always creates "C".
void TfrmTakePayment::TypeOnKeypad(const QString& text) {
    Key(QStringLiteral("C"))->click();
    for (QChar k : text)
        if (QPushButton* key = Key(QString(k))) key->click();
}

// The pattern follows Decimals: 2 gives "#,##0.00", while 0 or less gives "#,##0".
QString TfrmTakePayment::Money(double value) const {
    const int d = wf_.Settings().Decimals;
    return FormatNumber(value, d > 0 ? "#,##0." + QString(d, u'0') : QStringLiteral("#,##0"),
                        wf_.Settings().DecimalSeparator);
}

void TfrmTakePayment::Start(int orderId, int clientId, bool isDeposit) {
    // Deposits, and windows built without amountDue_, open the workflow with 0 due.
    const double due = isDeposit || !amountDue_ ? 0 : amountDue_(orderId);
    wf_.Open(orderId, clientId, isDeposit, due);
    setWindowTitle(isDeposit ? "Deposit" : "Payment");
    // These steps follow Open because they read what it decided: the method list, IsRefund for the
    // validator and the paid amount. The buttons must exist before ShowState sets their checked
    // state.
    BuildMethodButtons();
    SetPaidValidator();
    ShowPaidField();
    ShowRows();
    ShowState();
    edtPaid->setFocus();
}

bool TfrmTakePayment::TakePayment(int orderId, int clientId, bool isDeposit) {
    Start(orderId, clientId, isDeposit);
    // Most of a large screen, all of a small one.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize avail = screen->availableSize();
        // Three quarters of the available size, at least 1000×680, never more than the screen. For
        // example, a width of 1920 gives 1440, 1280 gives 1000, and 800 gives 800.
        resize(std::min(avail.width(), std::max(1000, avail.width() * 3 / 4)),
               std::min(avail.height(), std::max(680, avail.height() * 3 / 4)));
    }
    return exec() == QDialog::Accepted;
}

void TfrmTakePayment::BuildMethodButtons() {
    // Buttons from a previous Start are removed from the group and deleted, so ids 0..n-1 map to
    // the current method list only.
    for (QAbstractButton* b : grpMethods->buttons()) {
        grpMethods->removeButton(b);
        delete b;
    }
    // A widget holds one layout, so the old grid is deleted before a new one is installed on
    // pnlMethods.
    delete pnlMethods->layout();
    auto* grid = new QGridLayout(pnlMethods);
    const auto& methods = wf_.Methods();
    for (int i = 0; i < methods.size(); ++i) {
        QPushButton* b = PadButton(methods[i].Name, pnlMethods);
        b->setCheckable(true);
        grpMethods->addButton(b, i);
        grid->addWidget(b, i, 0);
    }
    // A stretch row after the last button keeps the buttons at the top of the scroll area.
    grid->setRowStretch(static_cast<int>(methods.size()), 1);
}

void TfrmTakePayment::SetPaidValidator() {
    const QString sep = QRegularExpression::escape(wf_.Settings().DecimalSeparator);
    // The pattern accepts optional digits and, optionally, the separator followed by more digits;
    // a leading "-" is allowed only for refunds. With "." as the separator and no refund, "12",
    // "12." and ".5" are accepted, while "-3" and "1.2.3" are refused.
    const QString pattern =
        QStringLiteral("^%1\\d*(%2\\d*)?$").arg(wf_.IsRefund() ? "-?" : "", sep);
    edtPaid->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edtPaid));
    // The minus key works only when the validator allows a sign.
    if (QPushButton* minus = Key("-")) minus->setEnabled(wf_.IsRefund());
}

void TfrmTakePayment::ShowState() {
    pnlDue->setVisible(wf_.DuePanelShown());
    lblAmountDue->setText(Money(wf_.AmountDue()));
    lblRemaining->setText(QStringLiteral("Remaining: %1").arg(Money(wf_.RemainingDue())));
    // The remaining due appears only once at least one payment row exists.
    lblRemaining->setVisible(!wf_.Rows().isEmpty());
    const TPayMethod* m = wf_.Method();
    lblMethod->setText(m ? QStringLiteral("%1 (%2)").arg(m->Name, MediaTypeName(m->MediaType))
                         : QStringLiteral("Choose..."));
    for (QAbstractButton* b : grpMethods->buttons()) {
        b->setEnabled(wf_.MethodsEnabled());
        // Button ids are method indexes, compared with the workflow's selected index.
        b->setChecked(grpMethods->id(b) == wf_.SelectedMethod());
    }
    pnlChange->setVisible(wf_.ChangeShown());
    pnlRows->setVisible(wf_.RowsShown());
    btnMore->setVisible(wf_.MoreShown());
    ShowChange();
}

void TfrmTakePayment::ShowRows() {
    const auto& rows = wf_.Rows();
    grdRows->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const TPaymentRow& r = rows[i];
        QString method = r.MethodName;
        if (r.MediaType != kMediaGiftCard && !r.MediaNumber.isEmpty())
            method += u' ' + r.MediaNumber;  // a card's masked number
        if (r.Held) method += QStringLiteral(" (not processed)");
        const QStringList cells = {method, Money(r.Paid), Money(r.Change), Money(r.Net)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Every cell carries OrderPmntId; btnDeleteClick reads it from column 0 of the current
            // row.
            item->setData(Qt::UserRole, r.OrderPmntId);
            grdRows->setItem(i, c, item);
        }
    }
}

void TfrmTakePayment::ShowChange() {
    // Parsed with the same separator the validator and keypad use.
    const double paid = ParsePaidText(edtPaid->text(), wf_.Settings().DecimalSeparator);
    lblChange->setText(Money(wf_.ChangeFor(paid)));
}

void TfrmTakePayment::ShowPaidField() {
    edtPaid->setText(wf_.PaidFieldText());
    edtPaid->selectAll();
}

void TfrmTakePayment::KeyClick(const QString& key) {
    // The keys act on the field as typing does: what is selected (the amount the window
    // offered) is replaced by a digit and removed by "<".
    QString t = edtPaid->text();
    // After ShowPaidField the whole amount is selected. For example, with "25.00" selected, "7"
    // turns the text into "7" and "<" into ""; without a selection, "<" drops the last character.
    const int selStart = edtPaid->hasSelectedText() ? edtPaid->selectionStart() : -1;
    const int selLength = selStart >= 0 ? int(edtPaid->selectedText().size()) : 0;
    if (key == "C") {
        t.clear();
    } else if (key == "<") {
        if (selStart >= 0)
            t.remove(selStart, selLength);
        else
            t.chop(1);
    } else if (key == "-") {
        // "-" toggles a leading minus and ignores any selection.
        t = t.startsWith('-') ? t.mid(1) : "-" + t;
    } else if (selStart >= 0) {
        t.replace(selStart, selLength, key);
    } else {
        t += key;
    }
    int pos = 0;
    // A result the validator calls Invalid is discarded and the field keeps its old text; an
    // Intermediate result, such as "12.", is allowed.
    if (edtPaid->validator() && edtPaid->validator()->validate(t, pos) == QValidator::Invalid)
        return;
    edtPaid->setText(t);
}

void TfrmTakePayment::btnAddClick() {
    TTakePayment::TAddResult result = TTakePayment::TAddResult::Cancelled;
    if (!Guarded([&] {
            result =
                wf_.AddPayment(ParsePaidText(edtPaid->text(), wf_.Settings().DecimalSeparator));
        }))
        return;
    // With no method chosen, focus moves to the first method button to prompt a choice. Any other
    // result that is not Added leaves the window as it is.
    if (result == TTakePayment::TAddResult::NoMethod) {
        if (!grpMethods->buttons().isEmpty()) grpMethods->buttons().first()->setFocus();
        return;
    }
    if (result != TTakePayment::TAddResult::Added) return;
    ShowRows();
    ShowPaidField();
    ShowState();
}

void TfrmTakePayment::btnDeleteClick() {
    const int row = grdRows->currentRow();
    if (row < 0 || !grdRows->item(row, 0)) return;
    bool deleted = false;
    const int id = grdRows->item(row, 0)->data(Qt::UserRole).toInt();
    // The window redraws only when the workflow reports the row was deleted; a database error is
    // already handled in Guarded.
    if (!Guarded([&] { deleted = wf_.DeletePayment(id); }) || !deleted) return;
    ShowRows();
    ShowPaidField();
    ShowState();
}

void TfrmTakePayment::btnOKClick() {
    bool confirmed = false;
    // Rows and state are redrawn whatever Confirm returned. Only a confirmed payment closes the
    // window with Accepted.
    Guarded([&] { confirmed = wf_.Confirm(edtPaid->text()); });
    ShowRows();
    ShowState();
    if (confirmed) accept();
}

// Each call makes a new workflow and a stack window with no amountDue, so the due amount is 0.
// Cancel or close gives nullopt. NetTotal is read after the window closes and before the workflow
// is destroyed at return.
std::optional<double> TDepositPaymentWindow::TakeDepositPayment(int depositId, int clientId) {
    std::unique_ptr<TTakePayment> workflow = make_();
    TfrmTakePayment frm(*workflow, {});
    if (!frm.TakePayment(depositId, clientId, true)) return std::nullopt;
    return workflow->NetTotal();
}
