#pragma once

#include <QDialog>

#include "app/shifts_flow.h"

class QPushButton;
class QSplitter;
class QTableWidget;
class SettingsStore;

// The shifts window: the workers above the shifts of the selected worker, newest first, with
// "Clock In" and "Clock Out". Opens on the logged-in worker; the workers list is hidden when
// the worker may see only the own shifts. The list's height is kept as "Workers_Height" in
// section "Shifts".
class TfrmShifts : public QDialog {
    Q_OBJECT
public:
    TfrmShifts(TShiftsFlow& flow, SettingsStore& settings, QWidget* parent = nullptr);
    ~TfrmShifts() override;

    QTableWidget* grdWorkers = nullptr;
    QTableWidget* grdShifts = nullptr;
    QPushButton* btnClockIn = nullptr;
    QPushButton* btnClockOut = nullptr;

    int SelectedWorker() const;
    int SelectedShift() const;

private:
    void FillShifts(int selectShiftId);
    void btnClockInClick();
    void btnClockOutClick();

    TShiftsFlow& flow_;
    SettingsStore& settings_;
    QSplitter* splitter_ = nullptr;
    QList<TShiftsFlow::TWorker> workers_;
    QList<TShiftsFlow::TShift> shifts_;
};
