// How the documents' windows and a printed bill look. With TILLORA_SHOTS_DIR set, the Bill
// Configuration dialog (template with preview, printer page), the notification printers screen
// and a bill printed to PDF (turned into a PNG with pdftoppm) are written there to be looked at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include "documents/ui/bill_config_dialog.h"
#include "documents/ui/nprinters_window.h"
#include "documents/ui/qt_system_printing.h"
#include "support/layout_checks.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"
#include "widgets/table_screen.h"

namespace {

// Fixed property details, including a fixed `now`, so that the preview text and the printed bill
// come out the same on every run.
TDocumentData Shop() {
    TDocumentData d;
    d.propertyName = QStringLiteral("Corner Shop");
    d.propertyAddress = QStringLiteral("12 Market Street");
    d.propertyZip = QStringLiteral("4021");
    d.propertyCity = QStringLiteral("Springfield");
    d.propertyPhone = QStringLiteral("555-0142");
    d.worker.login = QStringLiteral("ann");
    d.now = QDateTime(QDate(2026, 3, 2), QTime(12, 30));
    return d;
}

// Tax is on at 8.25 % with US-style date and time formats, and the sample bill is rendered with
// these. The preview row checked in BillConfigurationWithPreview assumes them.
TRenderSettings Render() {
    TRenderSettings s;
    s.taxes.CalcTax = true;
    s.taxes.TaxRate = 8.25;
    s.taxes.TaxName = QStringLiteral("Sales tax");
    s.taxes.TipsName = QStringLiteral("Service charge");
    s.dateFormat = QStringLiteral("MM/dd/yyyy");
    s.timeFormat = QStringLiteral("h:mm AP");
    return s;
}

// Empty when the variable is unset; PrintedBill then skips writing its PNG.
QString ShotsDir() {
    return qEnvironmentVariable("TILLORA_SHOTS_DIR");
}

}  // namespace

// A new install: no "billtemp.cfg" yet, the dialog opens with the default template and
// previews a sample bill at the paper width.
TEST(DocumentsLooks, BillConfigurationWithPreview) {
    // qApp is shared by every test in the binary, so the theme is cleared again at the end of the
    // test.
    qApp->setStyleSheet(ThemeStyleSheet(QStringLiteral("Zorvik")));
    QTemporaryDir dir;
    SettingsStore store;
    TScriptedPrompts prompts;
    TBillConfigContext c;
    c.store = &store;
    // The trailing slash matters because the dialog joins dataFolder and the file name directly,
    // as in `c_.dataFolder + kBillTemplateFile`.
    c.dataFolder = dir.path() + u'/';
    // A non-empty configPath makes Save also write the config file here, which the test checks at
    // the end.
    c.configPath = dir.filePath(QStringLiteral("default.cfg"));
    c.prompts = &prompts;
    c.render = Render();
    c.property = Shop();
    // Neither `c.system` nor `c.receipts` is set, so both printer lists open empty and only typed
    // names reach them.
    TfrmBillConfig dlg(c);
    dlg.resize(1024, 720);
    dlg.show();
    // Lets show and layout finish before any widget is read.
    QApplication::processEvents();
    // The temporary folder has no template file, so Load falls back to the default template.
    EXPECT_EQ(dlg.edtTemplate->toPlainText(), DefaultBillTemplate());
    const QStringList preview = dlg.edtPreview->toPlainText().split(u'\n');
    EXPECT_EQ(preview.value(0), QStringLiteral("Corner Shop"));
    // The Croissant row shows 3 × 0.79 = 2.37. The Butter modifier is not part of that amount.
    EXPECT_TRUE(preview.contains(QStringLiteral("Croissant") + QString(16, u' ') +
                                 QStringLiteral("3      $ 2.37")))
        << dlg.edtPreview->toPlainText().toStdString();
    WriteShot(dlg, QStringLiteral("bill-config-template"));
    // Each layout fault is reported on its own, and the test goes on.
    for (const QString& fault : ButtonLayoutFaults(dlg, kMinTouchHeight))
        ADD_FAILURE() << fault.toStdString();

    // The fiscal panel shows only for a fiscal printer; the password is never shown in clear.
    dlg.tabs->setCurrentIndex(3);
    // Tab index 3 is the drawer, pole and fiscal page. The pages are added in this order:
    // template, layout, printer, devices.
    QApplication::processEvents();
    EXPECT_FALSE(dlg.pnlFiscal->isVisible());
    dlg.chkFiscal->setChecked(true);
    EXPECT_TRUE(dlg.pnlFiscal->isVisible());
    // The dialog posts its scroll twice through the event queue, outer call then inner call, so a
    // single round of events is not enough to see it.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    EXPECT_FALSE(dlg.pnlFiscal->visibleRegion().isEmpty());  // scrolled into view
    EXPECT_EQ(dlg.edtAdminPassword->echoMode(), QLineEdit::Password);
    // The store starts empty, so there is no saved password to show.
    EXPECT_TRUE(dlg.edtAdminPassword->text().isEmpty());
    QApplication::processEvents();
    WriteShot(dlg, QStringLiteral("bill-config-devices"));
    // The command-file family: its tool's path; the operator's password masked as well.
    auto* family = dlg.findChild<QComboBox*>(QStringLiteral("cbxFiscInterface"));
    // These widgets are private to the dialog, so they are looked up by object name.
    auto* toolPath = dlg.findChild<QLineEdit*>(QStringLiteral("edtToolPath"));
    auto* operatorPassword = dlg.findChild<QLineEdit*>(QStringLiteral("edtOperatorPassword"));
    ASSERT_TRUE(family && toolPath && operatorPassword);
    // The tool path row is shown only for the FPrint family.
    EXPECT_FALSE(toolPath->isVisible());
    family->setCurrentText(QStringLiteral("FPrint"));
    EXPECT_TRUE(toolPath->isVisible());
    EXPECT_EQ(operatorPassword->echoMode(), QLineEdit::Password);
    toolPath->setText(QStringLiteral("/opt/fprint/fprint"));
    operatorPassword->setText(QStringLiteral("2468"));
    QApplication::processEvents();
    // Climbs from the panel to its scroll area and scrolls it to the bottom, so the panel's lower
    // rows are in the shot.
    for (QWidget* w = dlg.pnlFiscal; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QApplication::processEvents();
    WriteShot(dlg, QStringLiteral("bill-config-fiscal"));
    // Index 2 is the printer page.
    dlg.tabs->setCurrentIndex(2);
    QApplication::processEvents();
    WriteShot(dlg, QStringLiteral("bill-config-printer"));

    // Save writes the template file and the settings file at once.
    dlg.edtTemplate->setPlainText(QStringLiteral("<propertyname>\n--\nTotal <total>"));
    // The combo is editable, so a name that is not in its list is accepted.
    dlg.cbxPrinter->setCurrentText(QStringLiteral("Front"));
    ASSERT_TRUE(dlg.Save());
    QFile saved(dir.filePath(QLatin1String(kBillTemplateFile)));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "<propertyname>\n--\nTotal <total>");
    // Load checked the system radio button for this new store, so Collect takes the name from
    // cbxPrinter.
    EXPECT_EQ(store.ReadString("frmBillConfig", "BillPrinterName", {}), "Front");
    // FPrint is not OPOS, so the fiscal LDN does not replace the bill printer name saved above.
    EXPECT_EQ(store.ReadString("frmBillConfig", "FiscPrinterInterface", {}), "FPrint");
    EXPECT_EQ(store.ReadString("frmBillConfig", "FiscalToolPath", {}), "/opt/fprint/fprint");
    EXPECT_EQ(store.ReadString("frmBillConfig", "FiscalOperatorPassword", {}), "2468");
    EXPECT_TRUE(QFile::exists(c.configPath));
    qApp->setStyleSheet(QString());
}

// The device layer's printers as the dialog lists them.
class TListedPrinters : public IReceiptPrinters {
public:
    // Always fails; this test needs the registry only for the names it lists.
    IReceiptPrinterPort* Open(const QString&, QString* error) override {
        *error = QStringLiteral("not in this test");
        return nullptr;
    }
    // Fills the receipt printer combo; this name must not appear among the fiscal LDNs.
    QStringList Names() const override { return {QStringLiteral("Receipt")}; }
    // The only entry the fiscal LDN combo gets.
    QStringList FiscalNames() const override { return {QStringLiteral("Fiscal")}; }
};

// "OPOS" picks its fiscal LDN from the registry's fiscal printers; it is the bill printer's name.
TEST(DocumentsLooks, FiscalLdnFromTheRegistry) {
    QTemporaryDir dir;
    SettingsStore store;
    TScriptedPrompts prompts;
    TListedPrinters printers;
    TBillConfigContext c;
    c.store = &store;
    c.dataFolder = dir.path() + u'/';
    c.configPath = dir.filePath(QStringLiteral("default.cfg"));
    c.prompts = &prompts;
    // With a registry set, the dialog fills its LDN combos from it.
    c.receipts = &printers;
    c.render = Render();
    c.property = Shop();
    TfrmBillConfig dlg(c);
    dlg.resize(1024, 720);
    dlg.show();
    dlg.tabs->setCurrentIndex(3);
    dlg.chkFiscal->setChecked(true);
    auto* family = dlg.findChild<QComboBox*>(QStringLiteral("cbxFiscInterface"));
    auto* ldn = dlg.findChild<QComboBox*>(QStringLiteral("cbxFiscalLDN"));
    ASSERT_TRUE(family && ldn);
    family->setCurrentText(QStringLiteral("FPrint"));
    // The LDN row shows only for OPOS.
    EXPECT_FALSE(ldn->isVisible());
    family->setCurrentText(QStringLiteral("OPOS"));
    EXPECT_TRUE(ldn->isVisible());
    // Only FiscalNames feed this combo, so "Receipt" is absent and the count is 1.
    ASSERT_EQ(ldn->count(), 1);
    EXPECT_EQ(ldn->itemText(0), QStringLiteral("Fiscal"));
    ldn->setCurrentIndex(0);
    QApplication::processEvents();  // the dialog's own scroll to the panel comes first
    for (QWidget* w = dlg.pnlFiscal; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QApplication::processEvents();
    WriteShot(dlg, QStringLiteral("bill-config-fiscal-ldn"));
    ASSERT_TRUE(dlg.Save());
    EXPECT_EQ(store.ReadString("frmBillConfig", "FiscPrinterInterface", {}), "OPOS");
    // The fiscal checkbox is on and the family is OPOS, so Collect overwrites the bill printer
    // name with the chosen fiscal LDN.
    EXPECT_EQ(store.ReadString("frmBillConfig", "BillPrinterName", {}), "Fiscal");
}

// A bill as it comes out of a printer: the preview's sample order printed to PDF.
TEST(DocumentsLooks, PrintedBill) {
    // Neither prompts nor a config path are given; PreviewText works without the dialog ever being
    // shown.
    QTemporaryDir dir;
    SettingsStore store;
    TBillConfigContext c;
    c.store = &store;
    c.dataFolder = dir.path() + u'/';
    c.render = Render();
    c.property = Shop();
    TfrmBillConfig dlg(c);
    TQtSystemPrinting system;
    TSystemPrintJob job;
    const QString pdf = dir.filePath(QStringLiteral("bill.pdf"));
    // The PDF printer is named by its prefix plus a file name, while pdfPath carries the full
    // output path.
    job.printerName = QLatin1String(kPdfPrinterPrefix) + QStringLiteral("bill.pdf");
    job.pdfPath = pdf;
    job.text = dlg.PreviewText();
    ASSERT_TRUE(system.Print(job).ok);
    QProcess text;
    // The "-" argument sends the PDF's text to standard output.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    EXPECT_TRUE(
        QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Corner Shop")));
    if (!ShotsDir().isEmpty()) {
        QDir().mkpath(ShotsDir());
        QProcess png;
        // With -singlefile, pdftoppm writes one file, bill-printed.png, at 100 dpi.
        png.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("100"),
                   QStringLiteral("-singlefile"), pdf,
                   QDir(ShotsDir()).filePath(QStringLiteral("bill-printed"))});
        EXPECT_TRUE(png.waitForFinished(30000));
    }
}

// Uses the demo database with two notification printers, each tied to one item category.
TEST(DocumentsLooks, NotificationPrinters) {
    qApp->setStyleSheet(ThemeStyleSheet(QStringLiteral("Zorvik")));
    TTempDatabase db(TTempDatabase::Store::Demo);
    TFbConnection& co = db.Connection();
    for (const auto& [ldn, loc, cat] : QList<std::tuple<QString, QString, QString>>{
             {"kitchen-1", "Kitchen", "Bakery"}, {"bar-1", "Bar", "Beverages"}}) {
        // The returning clause hands back the new printer's id, which the update below ties to the
        // category.
        TQuery q(co,
                 "insert into NPrinter (ldn, cntype, locname, template, params) values (:ldn, 1, "
                 ":loc, :t, :p) returning nprinterid");
        q.Param("ldn", ldn).Param("loc", loc).Param("t", DefaultNotificationTemplate());
        // The printer's params are held as text with an ini-style section.
        q.Param("p", QStringLiteral("[frmBillConfig]\nCharsCount=32\nShowPricesForItems=0\n"))
            .ExecSQL();
        TQuery u(co, "update ItemCat set nprinterid=:id where name=:name");
        u.Param("id", q.Field(0).AsInteger()).Param("name", cat).ExecSQL();
    }
    SettingsStore settings;
    TScriptedPrompts prompts;
    TfrmNPrinters frm(co, settings, prompts);
    frm.resize(1024, 720);
    frm.show();
    QApplication::processEvents();
    // One row for each printer inserted above.
    EXPECT_EQ(frm.scrPrinters->Editor().RowCount(), 2);
    // The category label includes Bakery, the category tied to kitchen-1.
    EXPECT_TRUE(frm.lblCategories->text().contains(QStringLiteral("Bakery")))
        << frm.lblCategories->text().toStdString();
    WriteShot(frm, QStringLiteral("kitchen-printers"));
    for (const QString& fault : ButtonLayoutFaults(frm, kMinTouchHeight))
        ADD_FAILURE() << fault.toStdString();
    qApp->setStyleSheet(QString());
}
