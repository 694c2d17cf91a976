#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "reports/report_builder.h"
#include "reports/report_format.h"

class IPrompts;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextDocument;
class QTreeWidget;
class QGroupBox;
class SettingsStore;
class TFbConnection;

// What the Reports window reads from the program each time it builds a report.
struct TReportsContext {
    TReportFormats formats;
    TReportHeader header;
    bool useInventoryModule = true;
    bool showChart = true;
    // now, MidnightMinutes and the workstation's stock location at the moment of the preview
    std::function<TReportOptions()> options;
    // The Z-out reports hand over to the Z-out: built, previewed and printed there.
    std::function<void(int reportId)> zOut;
};

// The Reports window: the catalogue tree, the period panel and Preview (a print preview with
// printing and PDF), and Save as CSV.
class TfrmReports : public QDialog {
    Q_OBJECT
public:
    TfrmReports(TFbConnection& co, IPrompts& prompts, SettingsStore& settings,
                TReportsContext context, QWidget* parent = nullptr);
    ~TfrmReports() override;

    // The report chosen in the tree (-1: a group or nothing).
    int SelectedReport() const;
    void SelectReport(int reportId);
    // The period and options as the panel shows them.
    TReportPeriod Period() const;
    TReportOptions Options() const;

    // Builds the chosen report; the outcome's message is shown when it is not Ok. Empty when
    // nothing was built.
    std::optional<TReportResult> BuildSelected();
    std::unique_ptr<QTextDocument> MakeDocument(const TReportResult& r) const;

    void btnPreviewClick();
    void btnSaveCsvClick();

    QTreeWidget* tvReports = nullptr;
    QGroupBox* pnlPeriod = nullptr;
    QRadioButton* rbAllDates = nullptr;
    QRadioButton* rbBetween = nullptr;
    QRadioButton* rbForLast = nullptr;
    QRadioButton* rbThis = nullptr;
    QRadioButton* rbForDate = nullptr;
    QDateTimeEdit* edtFrom = nullptr;
    QDateTimeEdit* edtTo = nullptr;
    QSpinBox* edtLastN = nullptr;
    QComboBox* cbxLastUnit = nullptr;
    QComboBox* cbxThisUnit = nullptr;
    QDateEdit* edtForDate = nullptr;
    QComboBox* cbxDatePeriod = nullptr;
    QComboBox* cbxSort = nullptr;
    QComboBox* cbxSortOrder = nullptr;
    QCheckBox* chkNegative = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnSaveCsv = nullptr;
    QPushButton* btnClose = nullptr;

protected:
    void reject() override;

private:
    void FillTree();
    void SelectionChanged();
    // The message of a report that did not run.
    void ShowOutcome(const TReportResult& r);

    TFbConnection& co_;
    IPrompts& prompts_;
    SettingsStore& settings_;
    TReportsContext context_;
    QWidget* rowForDate_ = nullptr;
    QWidget* rowForLast_ = nullptr;
    QWidget* rowDatePeriod_ = nullptr;
    QWidget* rowSort_ = nullptr;
};
