/*
 * These are the Qt dialogs of the till sessions. Amounts are read with AmountOf and shown with
 * AmountText. "Media Count" is a grid whose counts are fed into TMediaCount for the row totals and
 * the grand total. "Enter Cash" and "Media Totals" both open it from their "..." button and put
 * its total into their amount field. "Media Totals" writes its fields into the caller's
 * TMediaTotals on each edit, and OK closes it only after the caller's accept callback agrees.
 * QtCashWindows wraps the dialogs as TCashWindows callbacks and reads the settings afresh each
 * time one opens.
 */
#include "payments/ui/cash_windows.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/money.h"
#include "widgets/dialog_buttons.h"
#include "widgets/touch.h"

// The validator matches the whole text: up to 12 integer digits, then optionally "." or "," and up
// to 6 decimals. It allows "12,5" and "12." but rejects "1.2.3" and "-5".
QLineEdit* AmountEdit(const QString& name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMinimumHeight(touch::kMinimum);
    e->setAlignment(Qt::AlignRight);
    e->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,12}([.,]\\d{0,6})?")), e));
    return e;
}

double AmountOf(const QLineEdit* edit) {
    QString t = edit->text().trimmed();
    t.replace(u',', u'.');
    return t.isEmpty() ? 0 : t.toDouble();
}

// The 'f' format always prints exactly the given number of decimals, so 3 with 2 decimals is shown
// as "3.00".
QString AmountText(double v, int decimals) {
    return QString::number(R(v, decimals), 'f', decimals);
}

// --- Media Count ---

TfrmMediaCount::TfrmMediaCount(const QList<double>& denominations, int decimals, QWidget* parent)
    : QDialog(parent), count_(denominations, decimals), decimals_(decimals) {
    setObjectName(QStringLiteral("frmMediaCount"));
    setWindowTitle(QStringLiteral("Media Count"));
    auto* layout = new QVBoxLayout(this);
    // There is one row per denomination, with columns for denomination, count and total.
    grdCount = new QTableWidget(count_.Rows(), 3, this);
    grdCount->setObjectName(QStringLiteral("grdCount"));
    grdCount->setHorizontalHeaderLabels({LookupMessage(561, QStringLiteral("Bill/Coin")),
                                         LookupMessage(121, QStringLiteral("Count")),
                                         LookupMessage(72, QStringLiteral("Total"))});
    grdCount->verticalHeader()->hide();
    grdCount->verticalHeader()->setDefaultSectionSize(touch::kMinimum);
    grdCount->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // filling_ marks text set by code, and CountEdited ignores changes made while it is set.
    filling_ = true;
    for (int r = 0; r < count_.Rows(); ++r) {
        auto* d = new QTableWidgetItem(AmountText(count_.Denomination(r), decimals));
        // The denomination and total cells are enabled but not editable. Only the count column is
        // typed in.
        d->setFlags(Qt::ItemIsEnabled);
        d->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdCount->setItem(r, 0, d);
        auto* c = new QTableWidgetItem(QStringLiteral("0"));
        c->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdCount->setItem(r, 1, c);
        auto* t = new QTableWidgetItem(AmountText(0, decimals));
        t->setFlags(Qt::ItemIsEnabled);
        t->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdCount->setItem(r, 2, t);
    }
    filling_ = false;
    layout->addWidget(grdCount);
    auto* totalRow = new QHBoxLayout;
    totalRow->addStretch();
    totalRow->addWidget(new QLabel(LookupMessage(72, QStringLiteral("Total")) + u':', this));
    lblTotal = new QLabel(AmountText(0, decimals), this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    QFont big = lblTotal->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblTotal->setFont(big);
    lblTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for a drawer's whole count, so the figure never moves or gets cut while typing.
    lblTotal->setMinimumWidth(QFontMetrics(big).horizontalAdvance(QStringLiteral("0000000.00")));
    totalRow->addWidget(lblTotal);
    layout->addLayout(totalRow);
    const TDialogButtons b = AddOkCancel(this, layout);
    btnOK = b.btnOK;
    // The connection is made after the initial fill, so the starting items do not count as edits.
    connect(grdCount, &QTableWidget::cellChanged, this, &TfrmMediaCount::CountEdited);
    resize(420, 620);
}

// Only edits to the Count column are taken. filling_ is set while the total cells are written,
// because setText raises cellChanged again and would otherwise re-enter this method. The row total
// and the grand total both come from count_.
void TfrmMediaCount::CountEdited(int row, int column) {
    if (filling_ || column != 1) return;
    filling_ = true;
    count_.SetCountText(row, grdCount->item(row, 1)->text());
    grdCount->item(row, 2)->setText(AmountText(count_.RowTotal(row), decimals_));
    lblTotal->setText(AmountText(count_.Total(), decimals_));
    filling_ = false;
}

// Cancelling gives nullopt, and the callers then leave their field as it was.
std::optional<double> CountMedia(const QList<double>& denominations, int decimals,
                                 QWidget* parent) {
    TfrmMediaCount dlg(denominations, decimals, parent);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Total();
}

// --- Enter Cash ---

TfrmEnterCash::TfrmEnterCash(std::optional<double> prefill, const QList<double>& denominations,
                             int decimals, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmEnterCash"));
    setWindowTitle(QStringLiteral("Enter Cash"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Begin cash:"), this));
    edtAmount = AmountEdit(QStringLiteral("edtAmount"), this);
    if (prefill) edtAmount->setText(AmountText(*prefill, decimals));
    row->addWidget(edtAmount, 1);
    btnCount = TouchButton(QStringLiteral("..."), QStringLiteral("btnCount"), this);
    row->addWidget(btnCount);
    layout->addLayout(row);
    const TDialogButtons b = AddOkCancel(this, layout);
    btnOK = b.btnOK;
    // OK is disabled while the field is blank, so an empty amount, which AmountOf would read as 0,
    // cannot be confirmed.
    const auto blank = [this] { btnOK->setEnabled(!edtAmount->text().trimmed().isEmpty()); };
    connect(edtAmount, &QLineEdit::textChanged, this, blank);
    blank();
    // The counted total replaces the typed amount. A cancelled count changes nothing.
    connect(btnCount, &QPushButton::clicked, this, [this, denominations, decimals] {
        if (const auto total = CountMedia(denominations, decimals, this))
            edtAmount->setText(AmountText(*total, decimals));
    });
    resize(420, 160);
}

// --- Media Totals ---

TfrmMediaTotals::TfrmMediaTotals(TMediaTotals& form,
                                 std::function<bool(const TMediaTotals&)> accept,
                                 const QList<double>& denominations, int decimals, QWidget* parent)
    : QDialog(parent), form_(form), accept_(std::move(accept)), decimals_(decimals) {
    setObjectName(QStringLiteral("frmMediaTotals"));
    setWindowTitle(QStringLiteral("Media Totals"));
    auto* layout = new QVBoxLayout(this);
    lblMethod = new QLabel(form.name, this);
    lblMethod->setObjectName(QStringLiteral("lblMethod"));
    QFont big = lblMethod->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    lblMethod->setFont(big);
    layout->addWidget(lblMethod);
    auto* grid = new QFormLayout;
    edtBegin = AmountEdit(QStringLiteral("edtBegin"), this);
    edtBegin->setText(AmountText(form.begin, decimals));
    // Begin and leave show the form's values and are locked unless the form allows them to be
    // edited.
    edtBegin->setEnabled(form.beginEditable);
    edtLeave = AmountEdit(QStringLiteral("edtLeave"), this);
    edtLeave->setText(AmountText(form.leave, decimals));
    edtLeave->setEnabled(form.leaveEditable);
    edtCount = AmountEdit(QStringLiteral("edtCount"), this);
    edtCount->setText(QStringLiteral("0"));
    btnCount = TouchButton(QStringLiteral("..."), QStringLiteral("btnCount"), this);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(edtCount, 1);
    countRow->addWidget(btnCount);
    edtNote = new QLineEdit(this);
    edtNote->setObjectName(QStringLiteral("edtNote"));
    edtNote->setMinimumHeight(touch::kMinimum);
    edtNote->setMaxLength(250);
    lblDeposit = new QLabel(this);
    lblDeposit->setObjectName(QStringLiteral("lblDeposit"));
    lblDeposit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblDeposit->setFont(big);
    grid->addRow(LookupMessage(474, QStringLiteral("Begin:")), edtBegin);
    grid->addRow(LookupMessage(476, QStringLiteral("Leave:")), edtLeave);
    grid->addRow(LookupMessage(475, QStringLiteral("Count:")), countRow);
    grid->addRow(QStringLiteral("Note:"), edtNote);
    grid->addRow(LookupMessage(477, QStringLiteral("Deposit:")), lblDeposit);
    // Both the fields and their form labels are hidden. Read also skips begin and leave for a
    // non-cash method, so the form keeps the values it came with.
    if (!form.isCash) {
        // Only cash has a begin amount and a float left in the till.
        for (QWidget* w : {static_cast<QWidget*>(edtBegin), static_cast<QWidget*>(edtLeave),
                           static_cast<QWidget*>(btnCount)}) {
            if (QWidget* label = grid->labelForField(w)) label->hide();
            w->hide();
        }
    }
    layout->addLayout(grid);
    const TDialogButtons b = AddOkCancel(this, layout);
    btnOK = b.btnOK;
    // The default accept is taken off OK, so OK reads the fields and closes only when the caller's
    // accept returns true. On refusal the dialog stays open with the form already updated.
    disconnect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        Read();
        if (accept_(form_)) QDialog::accept();
    });
    // Any change to count, leave or begin refreshes the deposit shown. The note does not take part
    // in the deposit.
    for (QLineEdit* e : {edtCount, edtLeave, edtBegin})
        connect(e, &QLineEdit::textChanged, this, [this] {
            Read();
            lblDeposit->setText(AmountText(form_.Deposit(), decimals_));
        });
    connect(btnCount, &QPushButton::clicked, this, [this, denominations, decimals] {
        if (const auto total = CountMedia(denominations, decimals, this))
            edtCount->setText(AmountText(*total, decimals));
    });
    // The form is read once here so that the deposit is shown before anything is edited.
    Read();
    lblDeposit->setText(AmountText(form_.Deposit(), decimals_));
    resize(460, 340);
}

// Writes straight into the caller's form through the reference, so typed values reach it even if
// the dialog is later cancelled.
void TfrmMediaTotals::Read() {
    if (form_.isCash) {
        form_.begin = AmountOf(edtBegin);
        form_.leave = AmountOf(edtLeave);
    }
    form_.count = AmountOf(edtCount);
    form_.notes = edtNote->text();
}

// --- End of Day Process ---

TfrmEndOfDay::TfrmEndOfDay(TEndOfDayChoice& choice, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEndOfDay"));
    setWindowTitle(QStringLiteral("End of Day Process"));
    auto* layout = new QVBoxLayout(this);
    cbxBackup = new QCheckBox(QStringLiteral("Backup data"), this);
    cbxBackup->setObjectName(QStringLiteral("cbxBackup"));
    // Backup and upload start from the choice and are shown only when their flags ask for it.
    // Z-Out is always shown.
    cbxBackup->setChecked(choice.backup);
    cbxBackup->setVisible(choice.showBackup);
    cbxUpload = new QCheckBox(QStringLiteral("Upload sales data on remote server"), this);
    cbxUpload->setObjectName(QStringLiteral("cbxUpload"));
    cbxUpload->setChecked(choice.upload);
    cbxUpload->setVisible(choice.showUpload);
    cbxZOut = new QCheckBox(
        QStringLiteral("Run Z-Out Restaurant Close Report for all workstations"), this);
    cbxZOut->setObjectName(QStringLiteral("cbxZOut"));
    cbxZOut->setChecked(choice.zout);
    for (QCheckBox* c : {cbxBackup, cbxUpload, cbxZOut}) {
        c->setMinimumHeight(touch::kMinimum);
        layout->addWidget(c);
    }
    layout->addStretch();
    const TDialogButtons b = AddOkCancel(this, layout);
    btnOK = b.btnOK;
    // The choice is written back only when the dialog is accepted, so Cancel leaves it unchanged.
    // It is captured by reference and must outlive the dialog.
    connect(this, &QDialog::accepted, this, [this, &choice] {
        choice.backup = cbxBackup->isChecked();
        choice.upload = cbxUpload->isChecked();
        choice.zout = cbxZOut->isChecked();
    });
}

// settings is called each time a window opens, so changes to denominations or decimals apply from
// the next opening.
TCashWindows QtCashWindows(std::function<TCashSettings()> settings, QWidget* parent) {
    TCashWindows w;
    w.enterCash = [settings, parent](std::optional<double> prefill) -> std::optional<double> {
        const TCashSettings s = settings();
        TfrmEnterCash dlg(prefill, s.denominations, s.decimals, parent);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return dlg.Amount();
    };
    w.mediaTotals = [settings, parent](TMediaTotals& form,
                                       const std::function<bool(const TMediaTotals&)>& accept) {
        const TCashSettings s = settings();
        TfrmMediaTotals dlg(form, accept, s.denominations, s.decimals, parent);
        return dlg.exec() == QDialog::Accepted;
    };
    w.endOfDay = [parent](TEndOfDayChoice& choice) {
        TfrmEndOfDay dlg(choice, parent);
        return dlg.exec() == QDialog::Accepted;
    };
    return w;
}
