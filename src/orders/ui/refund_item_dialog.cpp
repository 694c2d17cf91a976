/*
 * Runs the "Refund Item" dialog over one line (menuItemId) of an order. The constructor reads the
 * line's item, quantity, price and reason; when the line already names a refunded order, it also
 * loads that order's refundable lines. btnFindClick fills lines_ and cbxLine in the same order, so
 * a combo index is also an index into lines_. On OK, btnOkClick packs the inputs into a
 * TRefundLineInput for RefundLine, and the dialog closes only when that succeeds.
 */
#include "orders/ui/refund_item_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

TfrmRefundItem::TfrmRefundItem(TFbConnection& co, IOrderTotalsUpdater* totals, int menuItemId,
                               const QLocale& locale, QWidget* parent)
    : QDialog(parent), co_(co), totals_(totals), menuItemId_(menuItemId), locale_(locale) {
    setObjectName(QStringLiteral("frmRefundItem"));
    setWindowTitle(QStringLiteral("Refund Item"));
    auto* form = new QFormLayout(this);
    lblItem = new QLabel(this);
    lblItem->setObjectName(QStringLiteral("lblItem"));
    form->addRow(QStringLiteral("Item"), lblItem);
    auto* orderRow = new QHBoxLayout;
    edtOrderNo = new QLineEdit(this);
    edtOrderNo->setObjectName(QStringLiteral("edtOrderNo"));
    btnFind = new QPushButton(QStringLiteral("..."), this);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    orderRow->addWidget(edtOrderNo, 1);
    orderRow->addWidget(btnFind);
    form->addRow(QStringLiteral("Refunded order"), orderRow);
    cbxLine = new QComboBox(this);
    cbxLine->setObjectName(QStringLiteral("cbxLine"));
    form->addRow(QStringLiteral("Refunded line"), cbxLine);
    edtQty = new QLineEdit(this);
    edtQty->setObjectName(QStringLiteral("edtQty"));
    form->addRow(QStringLiteral("Quantity"), edtQty);
    edtPrice = new QLineEdit(this);
    edtPrice->setObjectName(QStringLiteral("edtPrice"));
    form->addRow(QStringLiteral("Price"), edtPrice);
    edtReason = new QLineEdit(this);
    edtReason->setObjectName(QStringLiteral("edtReason"));
    edtReason->setMaxLength(200);
    form->addRow(QStringLiteral("Reason"), edtReason);
    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setStyleSheet(QStringLiteral("color: #b00020"));
    form->addRow(lblError);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOk = buttons->button(QDialogButtonBox::Ok);
    form->addRow(buttons);
    // OK goes through btnOkClick instead of straight to accept, so a refused refund leaves the
    // dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { btnOkClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
    connect(edtOrderNo, &QLineEdit::returnPressed, this, [this] { btnFindClick(); });
    // Choosing a line copies its unit price as a positive amount, for example -4.5 as "4.50" in an
    // English locale; the guard ignores the -1 that clear() emits.
    connect(cbxLine, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0 || i >= lines_.size()) return;
        edtPrice->setText(locale_.toString(std::fabs(lines_[i].price), 'f', 2));
    });

    // itemId_ read here is what btnFindClick passes to RefundableLines together with the order
    // number.
    try {
        TQuery q(co_,
                 "select MenuItem.itemid, MenuItem.qty, MenuItem.price, MenuItem.refundorderid, "
                 "MenuItem.refundreason, Item.name, r.orderno from MenuItem join Item on "
                 "Item.itemid=MenuItem.itemid left join SOrder r on "
                 "r.orderid=MenuItem.refundorderid where MenuItem.menuitemid=:id");
        q.Param("id", menuItemId_).Open();
        if (!q.IsEmpty()) {
            itemId_ = q.FieldByName("itemid").AsInteger();
            lblItem->setText(q.FieldByName("name").AsString());
            // Up to ten significant digits: 2 shows as "2", 1.5 as "1.5".
            edtQty->setText(locale_.toString(q.FieldByName("qty").AsFloat(), 'g', 10));
            edtPrice->setText(
                locale_.toString(std::fabs(q.FieldByName("price").AsFloat()), 'f', 2));
            edtReason->setText(q.FieldByName("refundreason").AsString());
            if (!q.FieldByName("orderno").IsNull()) {
                edtOrderNo->setText(q.FieldByName("orderno").AsString());
                // Adding the found lines makes the first one current, so the price field then
                // shows that line's price instead of the one just read.
                btnFindClick();
            }
        }
    } catch (const EDatabaseError& e) {
        lblError->setText(e.Message());
    }
}

// lines_ and the combo are both emptied before the lookup, so lines of an earlier order can never
// stay paired with a new one.
void TfrmRefundItem::btnFindClick() {
    lblError->clear();
    cbxLine->clear();
    lines_.clear();
    bool ok = false;
    // Spaces around the number are ignored: " 1042 " gives 1042, while "10a" fails.
    const int orderNo = edtOrderNo->text().trimmed().toInt(&ok);
    if (!ok) {
        lblError->setText(QStringLiteral("Type the number of the order being refunded."));
        return;
    }
    try {
        lines_ = RefundableLines(co_, orderNo, itemId_, menuItemId_);
    } catch (const EDatabaseError& e) {
        lblError->setText(e.Message());
        return;
    }
    if (lines_.isEmpty()) {
        lblError->setText(
            QStringLiteral("That order has no line of this item left to refund (or it is open, "
                           "or a refund)."));
        return;
    }
    // For example, a line "Soup" at 4.5 with quantity 3, 1 of it refunded, is listed as "Soup x
    // 4.50 (2 left)".
    for (const TRefundableLine& l : lines_)
        cbxLine->addItem(QStringLiteral("%1 x %2 (%3 left)")
                             .arg(l.name, locale_.toString(l.price, 'f', 2),
                                  locale_.toString(l.qty - l.refunded, 'g', 10)));
    cbxLine->setCurrentIndex(0);
}

void TfrmRefundItem::btnOkClick() {
    TRefundLineInput in;
    in.menuItemId = menuItemId_;
    const int i = cbxLine->currentIndex();
    // 0 when no line is chosen; RefundLine receives it as it is.
    in.refundedLineId = i >= 0 && i < lines_.size() ? lines_[i].menuItemId : 0;
    in.qtyText = edtQty->text();
    in.priceText = edtPrice->text();
    in.reason = edtReason->text();
    in.locale = locale_;
    TRefundLineResult r;
    try {
        r = RefundLine(co_, totals_, in);
    } catch (const EDatabaseError& e) {
        // A database error becomes a refusal, so both kinds are shown in lblError the same way.
        r.error = e.Message();
    }
    if (!r.ok) {
        lblError->setText(r.error);
        return;
    }
    accept();
}

bool RunRefundItemDialog(TFbConnection& co, IOrderTotalsUpdater* totals, int menuItemId,
                         QWidget* parent) {
    // Uses the default QLocale for reading and showing numbers.
    TfrmRefundItem dlg(co, totals, menuItemId, QLocale(), parent);
    return dlg.exec() == QDialog::Accepted;
}
