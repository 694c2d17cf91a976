#include "payments/ui/take_payment_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/money.h"
#include "data/row_rules.h"

namespace {

constexpr int kTouchHeight = 64;

QFont Scaled(QFont f, int pointSize, bool bold = true) {
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

QPushButton* TouchButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(kTouchHeight);
    b->setMinimumWidth(kTouchHeight);
    b->setFont(Scaled(b->font(), 16));
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);  // Enter in the paid field means OK, never a keypad key
    return b;
}

}  // namespace

TfrmTakePayment::TfrmTakePayment(TTakePayment& workflow,
                                 std::function<double(int orderId)> amountDue)
    : QDialog(nullptr), wf_(workflow), amountDue_(std::move(amountDue)) {
    setWindowTitle("Payment");
    setWindowModality(Qt::ApplicationModal);
    auto* root = new QVBoxLayout(this);

    // Amount due and remaining, large.
    pnlDue = new QWidget(this);
    auto* due = new QHBoxLayout(pnlDue);
    due->setContentsMargins(0, 0, 0, 0);
    auto* dueCaption = new QLabel("Amount Due", pnlDue);
    dueCaption->setFont(Scaled(dueCaption->font(), 18));
    lblAmountDue = new QLabel(pnlDue);
    lblAmountDue->setObjectName("lblAmountDue");
    lblAmountDue->setFont(Scaled(lblAmountDue->font(), 40));
    lblRemaining = new QLabel(pnlDue);
    lblRemaining->setFont(Scaled(lblRemaining->font(), 18));
    due->addWidget(dueCaption);
    due->addWidget(lblAmountDue, 1, Qt::AlignRight);
    due->addWidget(lblRemaining);
    root->addWidget(pnlDue);

    auto* middle = new QHBoxLayout;
    root->addLayout(middle, 1);

    // Payment methods: big buttons in a scroll area.
    auto* methodsBox = new QVBoxLayout;
    lblMethod = new QLabel(this);
    lblMethod->setFont(Scaled(lblMethod->font(), 14));
    methodsBox->addWidget(lblMethod);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    pnlMethods = new QWidget(scroll);
    scroll->setWidget(pnlMethods);
    scroll->setMinimumWidth(220);
    methodsBox->addWidget(scroll, 1);
    middle->addLayout(methodsBox, 1);
    grpMethods = new QButtonGroup(this);
    grpMethods->setExclusive(true);
    connect(grpMethods, &QButtonGroup::idClicked, this, [this](int index) {
        wf_.SelectMethod(index);
        edtPaid->setText(wf_.PaidFieldText());
        ShowState();
    });

    // Paid amount, change and keypad.
    auto* entry = new QVBoxLayout;
    auto* paidCaption = new QLabel("Amount Paid", this);
    paidCaption->setFont(Scaled(paidCaption->font(), 14));
    edtPaid = new QLineEdit(this);
    edtPaid->setObjectName("edtPaid");
    edtPaid->setFont(Scaled(edtPaid->font(), 28));
    edtPaid->setAlignment(Qt::AlignRight);
    edtPaid->setMinimumHeight(kTouchHeight);
    connect(edtPaid, &QLineEdit::textChanged, this, [this] { ShowChange(); });
    pnlChange = new QWidget(this);
    auto* change = new QHBoxLayout(pnlChange);
    change->setContentsMargins(0, 0, 0, 0);
    auto* changeCaption = new QLabel("Change", pnlChange);
    changeCaption->setFont(Scaled(changeCaption->font(), 18));
    lblChange = new QLabel(pnlChange);
    lblChange->setFont(Scaled(lblChange->font(), 28));
    change->addWidget(changeCaption);
    change->addWidget(lblChange, 1, Qt::AlignRight);
    entry->addWidget(paidCaption);
    entry->addWidget(edtPaid);
    entry->addWidget(pnlChange);
    auto* keypad = new QGridLayout;
    const QString sep = wf_.Settings().DecimalSeparator;
    const QStringList keys = {"7", "8", "9", "4", "5", "6", "1", "2", "3", "-", "0", sep};
    for (int i = 0; i < keys.size(); ++i) {
        QPushButton* k = TouchButton(keys[i], this);
        keys_.append(k);
        keypad->addWidget(k, i / 3, i % 3);
        connect(k, &QPushButton::clicked, this, [this, key = keys[i]] { KeyClick(key); });
    }
    for (const QString& key : {QStringLiteral("C"), QStringLiteral("<")}) {
        QPushButton* k = TouchButton(key, this);
        keys_.append(k);
        keypad->addWidget(k, 4, key == "C" ? 0 : 2);
        connect(k, &QPushButton::clicked, this, [this, key] { KeyClick(key); });
    }
    entry->addLayout(keypad);
    entry->addStretch();
    middle->addLayout(entry, 1);

    // The payments of the order.
    pnlRows = new QWidget(this);
    auto* rows = new QVBoxLayout(pnlRows);
    rows->setContentsMargins(0, 0, 0, 0);
    grdRows = new QTableWidget(0, 4, pnlRows);
    grdRows->setHorizontalHeaderLabels({"Payment Method", "Paid", "Change", "Net"});
    grdRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRows->setSelectionMode(QAbstractItemView::SingleSelection);
    grdRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdRows->verticalHeader()->hide();
    grdRows->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdRows->verticalHeader()->setDefaultSectionSize(40);
    rows->addWidget(grdRows, 1);
    auto* rowButtons = new QHBoxLayout;
    btnAdd = TouchButton("Add", pnlRows);
    btnDelete = TouchButton("Delete", pnlRows);
    rowButtons->addWidget(btnAdd);
    rowButtons->addWidget(btnDelete);
    rows->addLayout(rowButtons);
    middle->addWidget(pnlRows, 2);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmTakePayment::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmTakePayment::btnDeleteClick);

    // Bottom row.
    auto* bottom = new QHBoxLayout;
    btnOpenDrawer = TouchButton("Open Cash Drawer", this);
    btnMore = TouchButton("More...", this);
    btnOK = TouchButton("OK", this);
    btnCancel = TouchButton("Cancel", this);
    btnOK->setMinimumWidth(140);
    btnOK->setDefault(true);
    btnCancel->setMinimumWidth(140);
    bottom->addWidget(btnOpenDrawer);
    bottom->addWidget(btnMore);
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    root->addLayout(bottom);
    connect(btnOpenDrawer, &QPushButton::clicked, this, [this] {
        if (openDrawer_) openDrawer_();
    });
    connect(btnMore, &QPushButton::clicked, this, [this] {
        wf_.ShowMore();
        ShowState();
    });
    connect(btnOK, &QPushButton::clicked, this, &TfrmTakePayment::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(1000, 640);
}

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

QPushButton* TfrmTakePayment::Key(const QString& text) const {
    for (QPushButton* k : keys_)
        if (k->text() == text) return k;
    return nullptr;
}

QString TfrmTakePayment::Money(double value) const {
    const int d = wf_.Settings().Decimals;
    return FormatNumber(value, d > 0 ? "#,##0." + QString(d, u'0') : QStringLiteral("#,##0"),
                        wf_.Settings().DecimalSeparator);
}

void TfrmTakePayment::Start(int orderId, int clientId, bool isDeposit) {
    const double due = isDeposit || !amountDue_ ? 0 : amountDue_(orderId);
    wf_.Open(orderId, clientId, isDeposit, due);
    setWindowTitle(isDeposit ? "Deposit" : "Payment");
    BuildMethodButtons();
    SetPaidValidator();
    edtPaid->setText(wf_.PaidFieldText());
    ShowRows();
    ShowState();
    edtPaid->setFocus();
    edtPaid->selectAll();
}

bool TfrmTakePayment::TakePayment(int orderId, int clientId, bool isDeposit) {
    Start(orderId, clientId, isDeposit);
    return exec() == QDialog::Accepted;
}

void TfrmTakePayment::BuildMethodButtons() {
    for (QAbstractButton* b : grpMethods->buttons()) {
        grpMethods->removeButton(b);
        delete b;
    }
    delete pnlMethods->layout();
    auto* grid = new QGridLayout(pnlMethods);
    const auto& methods = wf_.Methods();
    for (int i = 0; i < methods.size(); ++i) {
        QPushButton* b = TouchButton(methods[i].Name, pnlMethods);
        b->setCheckable(true);
        b->setMinimumHeight(72);
        grpMethods->addButton(b, i);
        grid->addWidget(b, i, 0);
    }
    grid->setRowStretch(static_cast<int>(methods.size()), 1);
}

void TfrmTakePayment::SetPaidValidator() {
    const QString sep = QRegularExpression::escape(wf_.Settings().DecimalSeparator);
    const QString pattern =
        QStringLiteral("^%1\\d*(%2\\d*)?$").arg(wf_.IsRefund() ? "-?" : "", sep);
    edtPaid->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edtPaid));
    if (QPushButton* minus = Key("-")) minus->setEnabled(wf_.IsRefund());
}

void TfrmTakePayment::ShowState() {
    pnlDue->setVisible(wf_.DuePanelShown());
    lblAmountDue->setText(Money(wf_.AmountDue()));
    lblRemaining->setText(QStringLiteral("Remaining: %1").arg(Money(wf_.RemainingDue())));
    lblRemaining->setVisible(!wf_.Rows().isEmpty());
    const TPayMethod* m = wf_.Method();
    lblMethod->setText(m ? QStringLiteral("%1 (%2)").arg(m->Name, MediaTypeName(m->MediaType))
                         : QStringLiteral("Choose..."));
    for (QAbstractButton* b : grpMethods->buttons()) {
        b->setEnabled(wf_.MethodsEnabled());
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
        const QStringList cells = {r.MethodName, Money(r.Paid), Money(r.Change), Money(r.Net)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setData(Qt::UserRole, r.OrderPmntId);
            grdRows->setItem(i, c, item);
        }
    }
}

void TfrmTakePayment::ShowChange() {
    const double paid = ParsePaidText(edtPaid->text(), wf_.Settings().DecimalSeparator);
    lblChange->setText(Money(wf_.ChangeFor(paid)));
}

void TfrmTakePayment::KeyClick(const QString& key) {
    QString t = edtPaid->text();
    if (key == "C") {
        t.clear();
    } else if (key == "<") {
        t.chop(1);
    } else if (key == "-") {
        t = t.startsWith('-') ? t.mid(1) : "-" + t;
    } else {
        t += key;
    }
    int pos = 0;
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
    if (result == TTakePayment::TAddResult::NoMethod) {
        if (!grpMethods->buttons().isEmpty()) grpMethods->buttons().first()->setFocus();
        return;
    }
    if (result != TTakePayment::TAddResult::Added) return;
    ShowRows();
    edtPaid->setText(wf_.PaidFieldText());
    ShowState();
}

void TfrmTakePayment::btnDeleteClick() {
    const int row = grdRows->currentRow();
    if (row < 0 || !grdRows->item(row, 0)) return;
    bool deleted = false;
    const int id = grdRows->item(row, 0)->data(Qt::UserRole).toInt();
    if (!Guarded([&] { deleted = wf_.DeletePayment(id); }) || !deleted) return;
    ShowRows();
    edtPaid->setText(wf_.PaidFieldText());
    ShowState();
}

void TfrmTakePayment::btnOKClick() {
    bool confirmed = false;
    Guarded([&] { confirmed = wf_.Confirm(edtPaid->text()); });
    ShowRows();
    ShowState();
    if (confirmed) accept();
}

std::optional<double> TDepositPaymentWindow::TakeDepositPayment(int depositId, int clientId) {
    std::unique_ptr<TTakePayment> workflow = make_();
    TfrmTakePayment frm(*workflow, {});
    if (!frm.TakePayment(depositId, clientId, true)) return std::nullopt;
    return workflow->NetTotal();
}
