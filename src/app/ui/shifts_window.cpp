/*
 * Shows the workers and the selected worker's shifts in two grids split vertically, with Clock In
 * and Clock Out acting through the flow. The workers grid is filled once at construction. The
 * shifts grid is refilled whenever the worker selection changes or a clock action succeeds. The
 * rows of both grids index workers_ and shifts_. The upper pane's height is read from the settings
 * on open and written back on close, only while the workers list is visible.
 */
#include "app/ui/shifts_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "widgets/guarded_command.h"

#include "settings/settings_store.h"

namespace {
// Read-only grids with single whole-row selection, one column per header given.
QTableWidget* Grid(QWidget* parent, const char* name, const QStringList& headers) {
    auto* g = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(40);  // finger-sized rows
    return g;
}

QString TimeText(const QDateTime& t) {
    // An invalid time gives an empty cell rather than locale text.
    return t.isValid() ? QLocale().toString(t, QLocale::ShortFormat) : QString();
}
}  // namespace

TfrmShifts::TfrmShifts(TShiftsFlow& flow, SettingsStore& settings, QWidget* parent)
    : QDialog(parent), flow_(flow), settings_(settings) {
    setObjectName(QStringLiteral("frmShifts"));
    setWindowTitle(QStringLiteral("Shifts"));
    resize(820, 620);
    auto* layout = new QVBoxLayout(this);
    splitter_ = new QSplitter(Qt::Vertical, this);
    grdWorkers = Grid(splitter_, "grdWorkers",
                      {QStringLiteral("Code"), QStringLiteral("First Name"),
                       QStringLiteral("Last Name"), QStringLiteral("Login")});
    grdShifts = Grid(splitter_, "grdShifts",
                     {QStringLiteral("Code"), QStringLiteral("Start Time"),
                      QStringLiteral("Finish Time"), QStringLiteral("Note")});
    splitter_->addWidget(grdWorkers);
    splitter_->addWidget(grdShifts);
    layout->addWidget(splitter_, 1);

    auto* buttons = new QHBoxLayout;
    btnClockIn = new QPushButton(QStringLiteral("Clock In"), this);
    btnClockIn->setObjectName(QStringLiteral("btnClockIn"));
    btnClockOut = new QPushButton(QStringLiteral("Clock Out"), this);
    btnClockOut->setObjectName(QStringLiteral("btnClockOut"));
    for (QPushButton* b : {btnClockIn, btnClockOut}) {
        b->setMinimumHeight(44);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(btnClockIn, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnClockInClick(); }); });
    connect(btnClockOut, &QPushButton::clicked, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { btnClockOutClick(); }); });

    workers_ = flow_.Workers();
    grdWorkers->setRowCount(static_cast<int>(workers_.size()));
    int current = 0;
    for (int i = 0; i < workers_.size(); ++i) {
        const auto& w = workers_[i];
        grdWorkers->setItem(i, 0, new QTableWidgetItem(w.code));
        grdWorkers->setItem(i, 1, new QTableWidgetItem(w.fname));
        grdWorkers->setItem(i, 2, new QTableWidgetItem(w.lname));
        grdWorkers->setItem(i, 3, new QTableWidgetItem(w.login));
        // The initial worker's row is selected, or the first row if none matches.
        if (w.workerId == flow_.InitialWorker()) current = i;
    }
    // A hidden list still holds the selection, so the initial worker decides whose shifts are
    // shown.
    grdWorkers->setVisible(flow_.WorkersListVisible());
    const int height =
        settings_.ReadInteger(QStringLiteral("Shifts"), QStringLiteral("Workers_Height"), 0);
    // A stored height of 0 or less keeps the default split. Otherwise the lower pane gets the rest
    // of 620, at least 100: 450 gives 450 and 170, and 600 gives 600 and 100.
    if (height > 0) splitter_->setSizes({height, qMax(100, 620 - height)});
    // Connected before selectRow, so selecting the initial row fills the shifts. The FillShifts
    // after it covers a selection that raises no change, such as an empty workers grid.
    connect(grdWorkers, &QTableWidget::itemSelectionChanged, this,
            [this] { RunGuarded(flow_.Prompts(), [this] { FillShifts(0); }); });
    grdWorkers->selectRow(current);
    FillShifts(0);
}

TfrmShifts::~TfrmShifts() {
    // Only a visible list has a height worth keeping.
    if (flow_.WorkersListVisible())
        settings_.WriteInteger(QStringLiteral("Shifts"), QStringLiteral("Workers_Height"),
                               grdWorkers->height());
}

int TfrmShifts::SelectedWorker() const {
    const int row = grdWorkers->currentRow();
    // With no row selected, the flow's initial worker is used, so an empty list still acts for
    // that worker.
    return row >= 0 && row < workers_.size() ? workers_[row].workerId : flow_.InitialWorker();
}

int TfrmShifts::SelectedShift() const {
    const int row = grdShifts->currentRow();
    // 0 means no shift, and Clock Out then does nothing.
    return row >= 0 && row < shifts_.size() ? shifts_[row].wshiftId : 0;
}

void TfrmShifts::FillShifts(int selectShiftId) {
    shifts_ = flow_.ShiftsOf(SelectedWorker());
    grdShifts->setRowCount(static_cast<int>(shifts_.size()));
    // The first shift is selected unless selectShiftId is found, and no row when the list is
    // empty.
    int select = shifts_.isEmpty() ? -1 : 0;
    for (int i = 0; i < shifts_.size(); ++i) {
        const auto& s = shifts_[i];
        grdShifts->setItem(i, 0, new QTableWidgetItem(QString::number(s.wshiftId)));
        grdShifts->setItem(i, 1, new QTableWidgetItem(TimeText(s.start)));
        grdShifts->setItem(i, 2, new QTableWidgetItem(TimeText(s.finish)));
        grdShifts->setItem(i, 3, new QTableWidgetItem(s.note));
        if (s.wshiftId == selectShiftId) select = i;
    }
    // Stretching the last section is set again after resizing to contents, so the Note column
    // still fills the width.
    grdShifts->resizeColumnsToContents();
    grdShifts->horizontalHeader()->setStretchLastSection(true);
    if (select >= 0) grdShifts->selectRow(select);
}

void TfrmShifts::btnClockInClick() {
    const auto r = flow_.ClockIn(SelectedWorker());
    // The grid is refilled with the new shift, by the id the flow returns, selected.
    FillShifts(r.wshiftId);
}

void TfrmShifts::btnClockOutClick() {
    const int id = SelectedShift();
    // The grid refreshes only when the flow reports the clock out done, keeping the same shift
    // selected.
    if (id != 0 && flow_.ClockOut(id)) FillShifts(id);
}
