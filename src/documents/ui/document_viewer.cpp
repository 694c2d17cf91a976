/*
 * Builds a dialog that shows the given HTML in a read-only browser, with Print and Close buttons
 * below it. Print sends that same rendered document to a printer picked in the system print
 * dialog.
 */
#include "documents/ui/document_viewer.h"

#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "widgets/touch.h"

TfrmDocumentViewer::TfrmDocumentViewer(const QString& html, const QString& title, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmDocumentViewer"));
    setWindowTitle(title);
    resize(820, 900);
    auto* layout = new QVBoxLayout(this);
    view = new QTextBrowser(this);
    // Links stay inert, so a click inside the shown document never navigates away from it.
    view->setOpenLinks(false);
    view->setHtml(html);
    layout->addWidget(view, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    btnPrint =
        TouchButton(QStringLiteral("Print"), QStringLiteral("btnPrint"), this, touch::kButton);
    btnClose =
        TouchButton(QStringLiteral("Close"), QStringLiteral("btnClose"), this, touch::kButton);
    for (QPushButton* b : {btnPrint, btnClose}) {
        b->setMinimumWidth(140);
        row->addWidget(b);
    }
    layout->addLayout(row);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnPrint, &QPushButton::clicked, this, [this] {
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dlg(&printer, this);
        // The pages come from the browser's own QTextDocument, so they match the screen. A
        // cancelled dialog prints nothing.
        if (dlg.exec() == QDialog::Accepted) view->document()->print(&printer);
    });
}
