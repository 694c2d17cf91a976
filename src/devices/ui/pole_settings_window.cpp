/*
 * Edits customer-display events and their messages, writing every change through TPoleSettings as
 * soon as it is made. FillEvents loads the event list; selecting a row reloads the message grid
 * for that event, and edits to cells or check boxes flow back through CellChanged or the
 * itemChanged handler. The filling_ flag marks repopulation, so the signals raised while items are
 * created do not write anything back. events_ and messages_ mirror the list rows and grid rows by
 * index, so a row number maps straight to an id.
 */
#include "devices/ui/pole_settings_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "orders/order_store.h"
#include "widgets/touch.h"

namespace {

// Column indexes of grdMessages, in the order of the header labels set in the constructor.
enum { colText, colRow, colColumn, colBlink };

// Parses a Row or Column cell: a trimmed integer from 0 to 255 becomes a value, while an empty
// cell, "abc", "300", "-1" or a missing item becomes nullopt, stored as no position.
std::optional<int> NumberOf(const QTableWidgetItem* item) {
    bool ok = false;
    const int v = item ? item->text().trimmed().toInt(&ok) : 0;
    return ok && v >= 0 && v <= 255 ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

TfrmPoleSettings::TfrmPoleSettings(TPoleSettings& settings, ICustomerDisplay& display,
                                   QWidget* parent)
    : QDialog(parent), settings_(settings), display_(display) {
    setWindowTitle(QStringLiteral("Pole Settings"));
    setObjectName(QStringLiteral("frmPoleSettings"));
    auto* layout = new QVBoxLayout(this);
    auto* panes = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Use Event?"), this));
    lstEvents = new QListWidget(this);
    lstEvents->setObjectName(QStringLiteral("lstEvents"));
    lstEvents->setMinimumWidth(240);
    left->addWidget(lstEvents);
    panes->addLayout(left);
    grdMessages = new QTableWidget(0, 4, this);
    grdMessages->setObjectName(QStringLiteral("grdMessages"));
    grdMessages->setHorizontalHeaderLabels({QStringLiteral("Message"), QStringLiteral("Row"),
                                            QStringLiteral("Column"), QStringLiteral("Blink")});
    grdMessages->horizontalHeader()->setSectionResizeMode(colText, QHeaderView::Stretch);
    grdMessages->verticalHeader()->setDefaultSectionSize(touch::kMinimum);
    panes->addWidget(grdMessages, 1);
    layout->addLayout(panes, 1);

    auto* buttons = new QHBoxLayout;
    btnAdd = TouchButton(QStringLiteral("Add Message"), QStringLiteral("btnAdd"), this);
    btnDelete = TouchButton(QStringLiteral("Delete Message"), QStringLiteral("btnDelete"), this);
    btnShowMessage =
        TouchButton(QStringLiteral("Show Message"), QStringLiteral("btnShowMessage"), this);
    btnClose = TouchButton(QStringLiteral("Close"), QStringLiteral("btnClose"), this);
    // These buttons never become default on focus, so Enter still triggers Close, the default
    // button.
    for (QPushButton* b : {btnAdd, btnDelete, btnShowMessage}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    btnClose->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    resize(820, 460);

    connect(lstEvents, &QListWidget::currentRowChanged, this, [this] { FillMessages(); });
    // A check box toggle stores the Use flag at once; rows outside events_ are ignored.
    connect(lstEvents, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        const int row = lstEvents->row(item);
        if (row >= 0 && row < events_.size())
            settings_.SetUseEvent(events_[row].id, item->checkState() == Qt::Checked);
    });
    connect(grdMessages, &QTableWidget::cellChanged, this, &TfrmPoleSettings::CellChanged);
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        // CurrentEvent returns 0 when no event is selected, so Add does nothing then.
        if (!CurrentEvent()) return;
        // Adds an empty message, reloads the grid and puts the cursor on the text cell of the
        // grid's last row.
        settings_.AddMessage(CurrentEvent(), TPoleMsgRow{});
        FillMessages();
        grdMessages->setCurrentCell(grdMessages->rowCount() - 1, colText);
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        const int row = grdMessages->currentRow();
        // No selected row gives -1 and returns early.
        if (row < 0 || row >= messages_.size()) return;
        settings_.DeleteMessage(messages_[row].id);
        FillMessages();
    });
    connect(btnShowMessage, &QPushButton::clicked, this, [this] {
        const int row = lstEvents->currentRow();
        // Raises the selected event's code on the display, passing an empty second argument.
        if (row >= 0 && row < events_.size()) display_.FireDisplayEvent(events_[row].code, {});
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    FillEvents();
}

// Maps the selected list row to its event id; 0 stands for no selection.
int TfrmPoleSettings::CurrentEvent() const {
    const int row = lstEvents->currentRow();
    return row >= 0 && row < events_.size() ? events_[row].id : 0;
}

void TfrmPoleSettings::FillEvents() {
    // Setting check states while the list is rebuilt raises itemChanged; the flag keeps those from
    // being stored.
    filling_ = true;
    events_ = settings_.Events();
    lstEvents->clear();
    for (const TPoleEventRow& e : events_) {
        // An event with an empty name is listed by its code.
        auto* item = new QListWidgetItem(e.name.isEmpty() ? e.code : e.name, lstEvents);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e.use ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(0, touch::kMinimum));
    }
    filling_ = false;
    // Selecting the first row after the flag is cleared fires currentRowChanged, which loads that
    // event's messages.
    if (!events_.isEmpty()) lstEvents->setCurrentRow(0);
}

void TfrmPoleSettings::FillMessages() {
    filling_ = true;
    // With no current event the grid is emptied.
    messages_ = CurrentEvent() ? settings_.Messages(CurrentEvent()) : QList<TPoleMsgRow>();
    // setRowCount and setItem raise cellChanged; filling_ makes CellChanged ignore them.
    grdMessages->setRowCount(int(messages_.size()));
    for (int r = 0; r < messages_.size(); ++r) {
        const TPoleMsgRow& m = messages_[r];
        grdMessages->setItem(r, colText, new QTableWidgetItem(m.text));
        grdMessages->setItem(r, colRow,
                             new QTableWidgetItem(m.row ? QString::number(*m.row) : QString()));
        grdMessages->setItem(
            r, colColumn, new QTableWidgetItem(m.column ? QString::number(*m.column) : QString()));
        auto* blink = new QTableWidgetItem;
        // Without ItemIsEditable the Blink cell can only toggle its check box.
        blink->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        blink->setCheckState(m.blink ? Qt::Checked : Qt::Unchecked);
        grdMessages->setItem(r, colBlink, blink);
    }
    filling_ = false;
}

// Rebuilds the whole message from all four cells of the row and stores it, whichever column
// changed; typing "12" in Row stores row 12, while "x" clears it.
void TfrmPoleSettings::CellChanged(int row, int) {
    if (filling_ || row < 0 || row >= messages_.size()) return;
    TPoleMsgRow& m = messages_[row];
    m.text = grdMessages->item(row, colText) ? grdMessages->item(row, colText)->text() : QString();
    m.row = NumberOf(grdMessages->item(row, colRow));
    m.column = NumberOf(grdMessages->item(row, colColumn));
    m.blink = grdMessages->item(row, colBlink) &&
              grdMessages->item(row, colBlink)->checkState() == Qt::Checked;
    settings_.UpdateMessage(m);
}

// settings lives on the stack and the dialog refers to it only while exec runs.
void ShowPoleSettings(TFbConnection& co, ICustomerDisplay& display, QWidget* parent) {
    TPoleSettings settings(co);
    TfrmPoleSettings dlg(settings, display, parent);
    dlg.exec();
}
