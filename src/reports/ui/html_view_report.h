#pragma once

#include <QDialog>
#include <QString>

class IPrompts;
class QPushButton;
class QTextBrowser;
class QPrinter;

// "View Report": shows an HTML page (a report, an invoice) with Print, Preview and Save. The
// page is shown as rich text only: links are not followed and nothing is loaded from a path.
class TfrmViewReport : public QDialog {
    Q_OBJECT
public:
    TfrmViewReport(IPrompts& prompts, const QString& html, QWidget* parent = nullptr);

    void btnPrintClick();
    void btnPreviewClick();
    void btnSaveClick();
    // Prints on the printer as it is set up.
    void PrintTo(QPrinter& printer);

    QTextBrowser* browser = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

private:
    IPrompts& prompts_;
    QString html_;
};
