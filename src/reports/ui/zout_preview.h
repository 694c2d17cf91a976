#pragma once

// The preview of a Z-out: the text as the bill printer prints it, in a fixed-width font.

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

class TfrmZOutPreview : public QDialog {
    Q_OBJECT
public:
    TfrmZOutPreview(const QString& text, const QString& title, QWidget* parent = nullptr);

    QPlainTextEdit* memReport = nullptr;
    QPushButton* btnClose = nullptr;
};
