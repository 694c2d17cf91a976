/*
 * Exercises the Reports window and the documents it makes on a fixed store: ten days of orders
 * with two lines each, plus two stock rows. The tests pick reports by id, set the period through
 * the date editors, build the result with BuildSelected and turn it into a QTextDocument. Pictures
 * of the window and of rendered pages are saved only when the environment names a directory. Other
 * checks read a saved PDF back through pdftotext and build the common header from settings,
 * program settings and the State table.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeWidget>

#include "report_store.h"
#include "reports/ui/report_document.h"
#include "reports/ui/reports_window.h"
#include "settings/prefs.h"
#include "settings/settings_store.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

using namespace report_test;

namespace {

class ReportsLooks : public ::testing::Test {
protected:
    void SetUp() override {
        TFbConnection& co = db_.Connection();
        const int drinks = Category(co, QStringLiteral("Drinks"));
        const int bakery = Category(co, QStringLiteral("Bakery"));
        const int tea = Item(co, QStringLiteral("Green tea"), drinks);
        const int bread = Item(co, QStringLiteral("Rye bread"), bakery);
        const int flour = Item(co, QStringLiteral("Flour"), bakery);
        for (int d = 1; d <= 10; ++d) {
            // Order d closes on d March at hour 9 + d % 8, so d = 1 closes at 10:00 and d = 8 at
            // 9:00. Its subtotal is 10d and its total 10.8d, so order 1 has 10 and 10.80.
            const int o = Order(co, At(2026, 3, d, 9 + d % 8), 10.0 * d, 10.8 * d);
            Line(co, o, tea, d % 3 + 1, 2.5, 1);
            // The bread price makes the two lines add up to the subtotal. For d = 1, tea is 2 ×
            // 2.5 = 5 and bread is 10 − 5 = 5.
            Line(co, o, bread, 1, 10.0 * d - 2.5 * (d % 3 + 1), 2);
        }
        // Both stock rows use the default location 1, the same location the report options name.
        // Bread gets a null cost.
        Stock(co, flour, 25, 1.2, At(2026, 3, 1));
        Stock(co, bread, 8, QVariant(), At(2026, 3, 1));
    }
    TReportsContext Context() {
        TReportsContext c;
        c.header.propertyName = QStringLiteral("Corner Shop");
        c.header.propertyInfo = QStringLiteral("1 High Street\n12345 Springfield");
        // The options come from a lambda, so each call returns fresh options. Their time, 12 March
        // at noon, falls after every order.
        c.options = [] {
            TReportOptions o;
            o.now = At(2026, 3, 12, 12);
            o.stockLocId = 1;
            return o;
        };
        return c;
    }
    // Where the pictures go: TILLORA_SHOTS_DIR when set.
    static void Shot(const QImage& image, const QString& name) {
        const QString dir = qEnvironmentVariable("TILLORA_SHOTS_DIR");
        // Without the variable, no pictures are written and the tests only check behaviour.
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        image.save(dir + u'/' + name + QStringLiteral(".png"));
    }
    static QImage Page(QTextDocument& doc) {
        // A 714 × 1043 page plus 40 px on each side gives the 794 × 1123 image. The painter is
        // shifted by the same 40 px.
        doc.setPageSize(QSizeF(714, 1043));  // A4 at 96 dpi within 40 px margins
        QImage image(794, 1123, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.translate(40, 40);
        doc.drawContents(&p, QRectF(0, 0, 714, 1043));
        return image;
    }
    TTempDatabase db_{TTempDatabase::Store::Plain};
    SettingsStore settings_;
    TScriptedPrompts prompts_;
};

TEST_F(ReportsLooks, WindowAndPreviews) {
    TfrmReports frm(db_.Connection(), prompts_, settings_, Context());
    frm.resize(960, 640);
    frm.show();
    // A group disables Preview; a report enables it with its own panel.
    EXPECT_FALSE(frm.btnPreview->isEnabled());
    // Report 25, inventory on hand in the loop below, shows the date choice and the negative
    // filter. Report 0 hides the date choice again.
    frm.SelectReport(25);
    EXPECT_TRUE(frm.btnPreview->isEnabled());
    EXPECT_TRUE(frm.rbForDate->isVisible());
    EXPECT_TRUE(frm.chkNegative->isVisible());
    frm.SelectReport(0);
    EXPECT_FALSE(frm.rbForDate->isVisible());
    Shot(frm.grab().toImage(), QStringLiteral("reports_window"));

    // The period from 1 March 00:00 to 10 March 23:59:59 covers all ten orders, so every previewed
    // report has rows.
    frm.edtFrom->setDateTime(At(2026, 3, 1, 0));
    frm.edtTo->setDateTime(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59)));
    for (const auto& [id, name] : {std::pair{0, "preview_sales_by_day"},
                                   {13, "preview_journal"},
                                   {25, "preview_inventory_on_hand"}}) {
        frm.SelectReport(id);
        const auto r = frm.BuildSelected();
        ASSERT_TRUE(r) << id;
        EXPECT_FALSE(r->rows.isEmpty()) << id;
        const auto doc = frm.MakeDocument(*r);
        Shot(Page(*doc), QString::fromLatin1(name));
    }
}

// The PDF of Sales by day holds its title, period and figures as text.
TEST_F(ReportsLooks, PdfReadsBackAsText) {
    // The test is skipped rather than failed when the reader tool is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TfrmReports frm(db_.Connection(), prompts_, settings_, Context());
    frm.SelectReport(0);
    frm.edtFrom->setDateTime(At(2026, 3, 1, 0));
    // The period covers only orders 1 and 2, which gives the totals checked below.
    frm.edtTo->setDateTime(QDateTime(QDate(2026, 3, 2), QTime(23, 59, 59)));
    const auto r = frm.BuildSelected();
    ASSERT_TRUE(r);
    const auto doc = frm.MakeDocument(*r);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    ASSERT_TRUE(SaveReportPdf(*doc, pdf));
    QProcess p;
    // With "-layout" the text keeps its columns, and "-" sends it to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The wait is bounded at 30 seconds, so a hung tool fails the test instead of stalling it.
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Sales by day"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Corner Shop")));
    // 1 and 2 March: subtotals 10 and 20, totals 10.80 and 21.60, 32.40 in all.
    EXPECT_TRUE(text.contains(QStringLiteral("32.40"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("21.60")));
}

// The common header: the logo picture when its file exists, and the address with its state
// line read from the database.
TEST_F(ReportsLooks, HeaderShowsTheLogoAndTheStateLine) {
    // "update or insert ... matching" leaves exactly one State row with id 77, whatever the
    // database already held, so the insert cannot fail on a duplicate key.
    db_.Connection().Execute(QStringLiteral(
        "update or insert into State (stateid, name) values (77, 'Ontario') matching (stateid)"));
    SettingsStore store;
    const QString s = QStringLiteral("PropSettings");
    store.WriteString(s, QStringLiteral("Adr"), QStringLiteral("1 High Street"));
    store.WriteString(s, QStringLiteral("ZIP"), QStringLiteral("K1A"));
    store.WriteString(s, QStringLiteral("City"), QStringLiteral("Ottawa"));
    // StateId 77 points at the row written above, which is how "Ontario" reaches the header.
    store.WriteInteger(s, QStringLiteral("StateId"), 77);
    store.WriteString(s, QStringLiteral("Phone"), QStringLiteral("555 0100"));
    QTemporaryDir dir;
    QImage logo(200, 100, QImage::Format_RGB32);
    logo.fill(Qt::red);
    const QString logoFile = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(logoFile));
    TProgramSettings program;
    program.Property.Name = QStringLiteral("Corner Shop");
    program.Property.LogoPath = logoFile;

    const TReportHeader h = ReportHeaderOf(store, program, TPrefs{}, &db_.Connection());
    EXPECT_EQ(h.propertyInfo,
              QStringLiteral("1 High Street\nK1A Ottawa\nOntario\nPhone: 555 0100"));
    TfrmReports frm(db_.Connection(), prompts_, settings_, Context());
    frm.SelectReport(0);
    const auto r = frm.BuildSelected();
    ASSERT_TRUE(r);
    const auto doc = MakeReportDocument(*r, {}, h, false);
    // The logo is registered under the name "tillora-logo.png", and its height must be
    // kReportLogoHeight whatever the height of the 100 px source.
    const QImage shown =
        doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("tillora-logo.png")))
            .value<QImage>();
    EXPECT_EQ(shown.height(), kReportLogoHeight);
    EXPECT_TRUE(doc->toHtml().contains(QStringLiteral("tillora-logo.png")));
    EXPECT_TRUE(doc->toPlainText().contains(QStringLiteral("Ontario")));

    // A logo path to a missing file leaves logoPath empty. No connection is passed here.
    program.Property.LogoPath = dir.filePath(QStringLiteral("gone.png"));
    EXPECT_TRUE(ReportHeaderOf(store, program, TPrefs{}, nullptr).logoPath.isEmpty());
}

}  // namespace
