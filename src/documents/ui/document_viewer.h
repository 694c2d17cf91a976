#pragma once

// An invoice or quote document to read and print: shown as HTML, printed on a printer of
// the system's print dialog.

#include <QDialog>

class QTextBrowser;
class QPushButton;

class TfrmDocumentViewer : public QDialog {
    Q_OBJECT
public:
    TfrmDocumentViewer(const QString& html, const QString& title, QWidget* parent = nullptr);
    QTextBrowser* view = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnClose = nullptr;
};
