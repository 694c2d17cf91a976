/*
 * Lets the user pick a client in a modal dialog. Every change of the search text runs FindClients
 * again and refills the list, one entry per match, with the client id kept under Qt::UserRole and
 * the first entry made current. The dialog is accepted by a double-click or by OK, and AskClient
 * runs it and returns the chosen id.
 */
#include "orders/ui/choose_client_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "orders/order_choosers.h"

TfrmChooseClient::TfrmChooseClient(TFbConnection& co, QWidget* parent) : QDialog(parent), co_(co) {
    setObjectName(QStringLiteral("frmChooseClient"));
    setWindowTitle(QStringLiteral("Choose Client"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("Name, company or phone"));
    edtSearch->setMinimumHeight(44);
    layout->addWidget(edtSearch);
    lstClients = new QListWidget(this);
    lstClients->setObjectName(QStringLiteral("lstClients"));
    lstClients->setStyleSheet(QStringLiteral("QListWidget::item { min-height: 40px; }"));
    layout->addWidget(lstClients, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("Choose for Order"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setMinimumHeight(48);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setMinimumHeight(48);
    buttons->addWidget(btnOK);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The search runs on every keystroke, not on Enter.
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { Search(); });
    connect(lstClients, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // OK only accepts when a current entry has a nonzero id. Otherwise the dialog stays open.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (ChosenClient() != 0) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The list is filled once with an empty search before the dialog is shown.
    Search();
    resize(520, 560);
}

void TfrmChooseClient::Search() {
    lstClients->clear();
    try {
        for (const TChoice& c : FindClients(co_, edtSearch->text())) {
            auto* item = new QListWidgetItem(c.text, lstClients);
            item->setData(Qt::UserRole, c.id);
        }
    } catch (const EDatabaseError&) {
        // The list stays empty; the next keystroke searches again.
    }
    // The first match is made current, so OK works right after typing.
    if (lstClients->count() > 0) lstClients->setCurrentRow(0);
}

int TfrmChooseClient::ChosenClient() const {
    const QListWidgetItem* item = lstClients->currentItem();
    // 0 stands for no choice, so a client stored with id 0 cannot be chosen.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

std::optional<int> AskClient(TFbConnection& co) {
    TfrmChooseClient dlg(co);
    // A cancelled dialog, or one with no current entry, gives nullopt. The dialog is still alive
    // here, so its current entry can be read after exec.
    if (dlg.exec() != QDialog::Accepted || dlg.ChosenClient() == 0) return std::nullopt;
    return dlg.ChosenClient();
}
