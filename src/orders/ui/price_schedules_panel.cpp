/*
 * Builds a panel of the price schedules of one owner from a grid, seven day ticks, five text
 * fields and four buttons, all drawn from the TPriceSchedules editor. FillGrid rewrites the grid
 * from the editor's rows and then calls FillForm, which shows the current row and enables the
 * controls by the editor's state. Day ticks write "1" or "0" into the editor as soon as they
 * change, but the date, time and price texts reach it only on Save, through SetTexts and then
 * Post. The shared filling_ flag stops the signals that the refills fire from writing back into
 * the editor or moving its current row.
 */
#include "orders/ui/price_schedules_panel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/money.h"
#include "core/prompts.h"

namespace {
// Parallel arrays indexed 0 (Monday) to 6 (Sunday): the editor's column for the day, the number
// passed to LookupMessage for the tick's caption, and a name; the column also names each tick as
// "chk_" plus the column.
const char* const kDayColumns[7] = {"dmonday", "dtuesday",  "dwednesday", "dthursday",
                                    "dfriday", "dsaturday", "dsunday"};
const int kDayNumbers[7] = {608, 609, 610, 611, 612, 613, 607};
const char* const kDayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
}  // namespace

TfrmPriceSchedules::TfrmPriceSchedules(TFbConnection& connection, TPriceSchedules::Owner owner,
                                       IPrompts& prompts, QWidget* parent)
    : QWidget(parent), schedules_(connection, owner), prompts_(prompts) {
    auto* layout = new QVBoxLayout(this);
    // Six columns, matching the six texts that FillGrid builds for each row.
    grdSchedules = new QTableWidget(0, 6, this);
    grdSchedules->setObjectName(QStringLiteral("grdSchedules"));
    grdSchedules->setHorizontalHeaderLabels(
        {QStringLiteral("Days of Week"), QStringLiteral("From date"), QStringLiteral("To date"),
         QStringLiteral("From time"), QStringLiteral("To time"), QStringLiteral("Price")});
    grdSchedules->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdSchedules->setSelectionMode(QAbstractItemView::SingleSelection);
    grdSchedules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdSchedules->verticalHeader()->setDefaultSectionSize(40);
    grdSchedules->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grdSchedules, 1);

    auto* days = new QHBoxLayout;
    for (int i = 0; i < 7; ++i) {
        chkDays[i] =
            new QCheckBox(LookupMessage(kDayNumbers[i], QString::fromLatin1(kDayNames[i])), this);
        chkDays[i]->setObjectName(QStringLiteral("chk_") + QString::fromLatin1(kDayColumns[i]));
        const QString column = QString::fromLatin1(kDayColumns[i]);
        // FillForm's setChecked also emits toggled, so the write is skipped while filling_ is set;
        // otherwise showing a row would write its own values back as edits.
        connect(chkDays[i], &QCheckBox::toggled, this, [this, column](bool on) {
            if (!filling_)
                schedules_.Editor().SetValue(column,
                                             on ? QStringLiteral("1") : QStringLiteral("0"));
        });
        days->addWidget(chkDays[i]);
    }
    days->addStretch();
    layout->addLayout(days);

    auto* form = new QFormLayout;
    // Makes a line edit, names it, gives it a hint and adds it as a captioned row of the form.
    auto edit = [this, form](const QString& name, const QString& caption, const QString& hint) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setPlaceholderText(hint);
        form->addRow(caption, e);
        return e;
    };
    edtFromDate = edit(QStringLiteral("edtFromDate"), QStringLiteral("From date:"),
                       QStringLiteral("yyyy-mm-dd (empty: any date)"));
    edtToDate =
        edit(QStringLiteral("edtToDate"), QStringLiteral("To date:"), QStringLiteral("yyyy-mm-dd"));
    edtFromTime = edit(QStringLiteral("edtFromTime"), QStringLiteral("From time:"),
                       QStringLiteral("hh:mm (empty: any time)"));
    edtToTime =
        edit(QStringLiteral("edtToTime"), QStringLiteral("To time:"), QStringLiteral("hh:mm"));
    edtPrice = edit(QStringLiteral("edtPrice"), QStringLiteral("Price:"), QString());
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    // Makes a named button of at least 44 pixels' height and adds it to the button row.
    auto button = [this, buttons](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setMinimumHeight(44);
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button(QStringLiteral("Add"), QStringLiteral("btnAddSchedule"));
    btnEdit = button(QStringLiteral("Edit"), QStringLiteral("btnEditSchedule"));
    btnSave = button(QStringLiteral("Save"), QStringLiteral("btnSaveSchedule"));
    btnDelete = button(QStringLiteral("Delete"), QStringLiteral("btnDeleteSchedule"));
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, [this] {
        // Without an owner (OwnerId 0 or less) there is nothing to attach a schedule to.
        if (schedules_.OwnerId() <= 0) return;
        // A row still being edited is saved first, as moving to a new row does.
        if (schedules_.Editor().GetState() != TTableEditor::State::Browse) btnSaveClick();
        schedules_.Append();
        FillGrid();
    });
    // Edit only changes the editor's state; FillForm then enables the fields and ticks for it.
    connect(btnEdit, &QPushButton::clicked, this, [this] {
        schedules_.Editor().Edit();
        FillForm();
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    // Only the new row is taken from the signal; setRowCount and selectRow in FillGrid also move
    // the current cell, hence the filling_ guard.
    connect(grdSchedules, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (filling_) return;
        schedules_.Editor().SetCurrent(row);
        FillForm();
    });
    FillGrid();
}

// A database error is shown, not passed on, and the grid is refilled whatever state schedules_ was
// left in.
void TfrmPriceSchedules::SetOwner(int ownerId) {
    try {
        schedules_.SetOwner(ownerId);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
    }
    FillGrid();
}

// Nothing to save in Browse. The || stops at the first failure, so Post runs only when SetTexts
// has accepted all five texts, and error holds the message of whichever step failed; on failure
// the grid is not refilled and the typed texts stay in the form for correcting.
void TfrmPriceSchedules::btnSaveClick() {
    TTableEditor& e = schedules_.Editor();
    if (e.GetState() == TTableEditor::State::Browse) return;
    QString error;
    if (!schedules_.SetTexts(edtFromDate->text(), edtToDate->text(), edtFromTime->text(),
                             edtToTime->text(), edtPrice->text(), &error) ||
        !e.Post(&error)) {
        prompts_.ShowError(error);
        return;
    }
    FillGrid();
}

void TfrmPriceSchedules::btnDeleteClick() {
    TTableEditor& e = schedules_.Editor();
    // In Edit or Insert, Delete only cancels the change and deletes nothing.
    if (e.GetState() != TTableEditor::State::Browse) {
        e.Cancel();  // a row not saved yet is simply dropped
        FillGrid();
        return;
    }
    QString error;
    // The grid is refilled even when the delete is refused, to show the rows as the editor now has
    // them.
    if (!e.DeleteCurrent(&error)) prompts_.ShowError(error);
    FillGrid();
}

void TfrmPriceSchedules::FillGrid() {
    filling_ = true;
    const TTableEditor& e = schedules_.Editor();
    // An inactive editor shows as an empty grid.
    const int rows = e.Active() ? e.RowCount() : 0;
    grdSchedules->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        // One text per grid column, in the header's order; the price is formatted with the "0.00"
        // pattern.
        const QStringList texts = {
            schedules_.DaysOfWeek(r),
            ScheduleDateText(e.Value(r, QStringLiteral("fromdate"))),
            ScheduleDateText(e.Value(r, QStringLiteral("todate"))),
            ScheduleTimeText(e.Value(r, QStringLiteral("fromtime"))),
            ScheduleTimeText(e.Value(r, QStringLiteral("totime"))),
            FormatNumber(e.Value(r, QStringLiteral("price")).toDouble(), QStringLiteral("0.00")),
        };
        // Each refill puts new items in every cell, so no item of a previous fill is reused.
        for (int c = 0; c < texts.size(); ++c)
            grdSchedules->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    // Puts the highlight back on the editor's current row, which setRowCount may have moved.
    if (e.Current() >= 0) grdSchedules->selectRow(e.Current());
    // Cleared before FillForm, which sets and clears the flag itself.
    filling_ = false;
    FillForm();
}

void TfrmPriceSchedules::FillForm() {
    filling_ = true;
    const TTableEditor& e = schedules_.Editor();
    // row is -1 when the editor is inactive or has no current row; the ticks are then all cleared
    // and the price left empty.
    const int row = e.Active() ? e.Current() : -1;
    for (int i = 0; i < 7; ++i)
        chkDays[i]->setChecked(
            row >= 0 && e.Value(row, QString::fromLatin1(kDayColumns[i])).toString() == u"1");
    edtFromDate->setText(ScheduleDateText(e.Value(row, QStringLiteral("fromdate"))));
    edtToDate->setText(ScheduleDateText(e.Value(row, QStringLiteral("todate"))));
    edtFromTime->setText(ScheduleTimeText(e.Value(row, QStringLiteral("fromtime"))));
    edtToTime->setText(ScheduleTimeText(e.Value(row, QStringLiteral("totime"))));
    const QVariant price = e.Value(row, QStringLiteral("price"));
    // A null price shows as empty rather than as a formatted zero.
    edtPrice->setText(row >= 0 && !price.isNull()
                          ? FormatNumber(price.toDouble(), QStringLiteral("0.00"))
                          : QString());
    // Fields and ticks can be changed only while a row is being edited or inserted.
    const bool editing =
        e.GetState() == TTableEditor::State::Edit || e.GetState() == TTableEditor::State::Insert;
    for (QWidget* w : {static_cast<QWidget*>(edtFromDate), static_cast<QWidget*>(edtToDate),
                       static_cast<QWidget*>(edtFromTime), static_cast<QWidget*>(edtToTime),
                       static_cast<QWidget*>(edtPrice)})
        w->setEnabled(editing);
    for (QCheckBox* c : chkDays) c->setEnabled(editing);
    // For example, with an owner and a row selected in Browse, Add, Edit and Delete are enabled
    // and Save is not; while editing, Edit is disabled and Delete cancels.
    const bool hasOwner = schedules_.OwnerId() > 0;
    btnAdd->setEnabled(hasOwner);
    btnEdit->setEnabled(hasOwner && row >= 0 && !editing);
    btnSave->setEnabled(editing);
    btnDelete->setEnabled(hasOwner && row >= 0);
    filling_ = false;
}
