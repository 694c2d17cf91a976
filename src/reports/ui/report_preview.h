#pragma once

// The preview of a built report: one page at a time, laid out when it is shown (a report of ten
// thousand rows shows its first page at once), with Print and Save as PDF, which lay out the
// pages one after the other as they go to the printer or the file.

#include <QDialog>
#include <QImage>

#include "reports/report_format.h"
#include "reports/ui/report_pages.h"

class IPrompts;
class QLabel;
class QPushButton;
class QScrollArea;

class TfrmReportPreview : public QDialog {
    Q_OBJECT
public:
    TfrmReportPreview(const TReportResult& r, const TReportFormats& f, const TReportHeader& h,
                      const QImage& chart, IPrompts& prompts, QWidget* parent = nullptr);

    int PageCount() const { return pageCount_; }
    int CurrentPage() const { return page_; }  // 0-based
    void ShowPage(int page);
    // The page as the preview paints it (A4 at 96 dots an inch).
    QImage RenderPage(int page) const;

    void btnPrintClick();
    void btnPdfClick();

    QPushButton* btnFirst = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnLast = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnPdf = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblPage = nullptr;
    QLabel* imgPage = nullptr;

private:
    const TReportResult& r_;
    TReportFormats f_;
    TReportHeader h_;
    QImage chart_;
    IPrompts& prompts_;
    TReportPages pages_;
    int pageCount_ = 1;
    int page_ = 0;
    QScrollArea* scroll_ = nullptr;
};
