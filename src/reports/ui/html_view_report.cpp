/*
 * Shows an HTML page in a read-only text browser and lets the user print, preview or save it. The
 * constructor puts the browser above a row of buttons and connects each button to its handler.
 * Print and Preview both draw through PrintTo, so what comes out on paper is the browser's own
 * document. Save writes the HTML string the dialog was given, not text read back from the browser,
 * and writes it through an atomic file save.
 */
#include "reports/ui/html_view_report.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/prompts.h"

namespace {

// QSaveFile writes to a temporary file, and commit replaces the target only when every write has
// succeeded, so a failed save leaves any older file whole.
bool WriteText(const QString& path, const QString& text) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text.toUtf8());
    return f.commit();
}

}  // namespace

TfrmViewReport::TfrmViewReport(IPrompts& prompts, const QString& html, QWidget* parent)
    : QDialog(parent), prompts_(prompts), html_(html) {
    setObjectName(QStringLiteral("frmViewReport"));
    setWindowTitle(QStringLiteral("View Report"));
    browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("browser"));
    // With both switched off, clicking a link does nothing, instead of loading another page into
    // the view.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setHtml(html_);

    btnPrint = new QPushButton(QStringLiteral("Print"), this);
    btnPreview = new QPushButton(QStringLiteral("Preview"), this);
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnPrint, btnPreview, btnSave}) {
        b->setMinimumHeight(44);
        // Auto-default is off so that pressing Enter in the dialog does not fire one of these
        // buttons.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    btnClose->setMinimumHeight(44);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser, 1);
    layout->addLayout(buttons);

    connect(btnPrint, &QPushButton::clicked, this, &TfrmViewReport::btnPrintClick);
    connect(btnPreview, &QPushButton::clicked, this, &TfrmViewReport::btnPreviewClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmViewReport::btnSaveClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(900, 640);
}

void TfrmViewReport::PrintTo(QPrinter& printer) {
    browser->document()->print(&printer);
}

void TfrmViewReport::btnPrintClick() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() == QDialog::Accepted) PrintTo(printer);
}

void TfrmViewReport::btnPreviewClick() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dlg(&printer, this);
    // The preview dialog asks for the pages again on each repaint; this connection goes away with
    // dlg when it leaves scope.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintTo(*p); });
    dlg.exec();
}

void TfrmViewReport::btnSaveClick() {
    const auto file =
        prompts_.AskFileName(QStringLiteral("Save"), QStringLiteral("HTML file (*.htm)"), true);
    if (!file) return;
    QString path = *file;
    // A name with no extension gets .htm, so "report" becomes "report.htm", while "report.html" is
    // kept as it is.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".htm");
    if (!WriteText(path, html_))
        prompts_.ShowError(QStringLiteral("Cannot write the file %1.").arg(path));
}
