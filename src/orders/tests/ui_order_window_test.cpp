// The order window driven through its code field on a copy of the demo store.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "orders/order_adapters.h"
#include "orders/order_entry.h"
#include "orders/ui/order_window.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"
#include "widgets/append_table.h"
#include "widgets/placeholder_edit.h"

namespace {

// The code field's hint: drawn while the field is empty, gone once something is typed, and
// laid out again for a new width.
TEST(OrderWindow, CodeFieldHintShowsWhileEmpty) {
    TPlaceholderEdit edit;
    edit.SetPlaceholder(QStringLiteral("Enter item code or count*item code"));
    edit.resize(400, 50);
    auto inked = [&] {
        const QImage image = edit.grab().toImage();
        int n = 0;
        for (int y = 10; y < image.height() - 10; ++y)
            for (int x = 10; x < image.width() - 10; ++x)
                if (image.pixel(x, y) != image.pixel(10, 10)) ++n;
        return n;
    };
    const int hint = inked();
    EXPECT_GT(hint, 200);
    edit.setText(QStringLiteral("1"));
    EXPECT_LT(inked(), hint / 5);
    edit.clear();
    EXPECT_EQ(inked(), hint);
    edit.resize(120, 50);  // elided to the narrower field
    EXPECT_GT(inked(), 0);
}

// The lines grid: a row added at the end and made current paints that row and the one before,
// not the whole viewport, also once the grid scrolls; and what the window shows after such
// partial paints (a removed row, scrolling back and forth) is what a full paint would show.
TEST(OrderWindow, LinesTableRepaintsOnlyTheRowsThatChanged) {
    QWidget window;
    window.setStyleSheet(
        QStringLiteral("QTableView { background: white; alternate-background-color: #f0f4f9; }"));
    auto* table = new TAppendTable(0, 3, &window);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(30);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setGeometry(0, 0, 300, 200);
    window.resize(300, 200);
    window.show();

    struct TSpy : QObject {
        qint64 area = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                    area += qint64(r.width()) * r.height();
            return false;
        }
    } spy;
    table->viewport()->installEventFilter(&spy);
    auto settle = [] {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    };
    auto add = [&](int row) {
        table->setRowCount(row + 1);
        for (int c = 0; c < 3; ++c)
            table->setItem(row, c,
                           new QTableWidgetItem(QStringLiteral("line %1.%2").arg(row).arg(c)));
        table->setCurrentCell(row, 0);
    };
    const qint64 full = qint64(table->viewport()->width()) * table->viewport()->height();
    auto shownAsPainted = [&] {
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) return true;
        // Both as plain RGB: the screen's copy and a fresh paint differ in format only.
        auto rgb = [](const QPixmap& p) {
            return p.toImage().convertToFormat(QImage::Format_RGB888);
        };
        return rgb(QGuiApplication::primaryScreen()->grabWindow(window.winId())) ==
               rgb(window.grab());
    };

    for (int row = 0; row < 12; ++row) {  // past the viewport's height: the grid scrolls
        add(row);
        settle();
        EXPECT_TRUE(shownAsPainted()) << "row " << row;
    }
    spy.area = 0;
    add(12);
    settle();
    EXPECT_GT(spy.area, 0);
    EXPECT_LT(spy.area, full / 2);
    EXPECT_TRUE(shownAsPainted());

    table->setRowCount(12);
    settle();
    table->scrollToTop();
    settle();
    add(12);
    settle();
    EXPECT_TRUE(shownAsPainted());
}

TEST(OrderWindow, BarcodeAndCountedCodeShowTheTotal) {
    TTempDatabase db(TTempDatabase::Store::Demo);
    TScriptedPrompts prompts;
    TFakeClock clock;
    TPrefs prefs;
    TMainSettings main;
    TTotalsSettings totalsSettings;
    TOrderSession session;
    session.workerId = 1;
    TOrderStore store(db.Connection(), prompts, clock, prefs, session);
    TStoredOrderTotals totals(db.Connection(), totalsSettings, store.Session());
    store.SetTotals(&totals);
    TOrderEntry entry(db.Connection(), store, prompts, clock, prefs, main, totalsSettings, {});
    TfrmOrder frm(entry, totalsSettings.Currency, prefs, clock);
    frm.resize(1280, 800);
    entry.OpenOrderWindow(otSalesOrder);
    frm.show();

    // A full-length barcode is taken as soon as it is typed, without Enter.
    QTest::keyClicks(frm.edtCode, "2000100010013");
    EXPECT_TRUE(frm.edtCode->text().isEmpty());
    ASSERT_EQ(frm.grdLines->rowCount(), 1);
    EXPECT_EQ(frm.grdLines->item(0, 0)->text(), "Mineral Water 1.5 l");

    QTest::keyClicks(frm.edtCode, "3*1002");
    QTest::keyClick(frm.edtCode, Qt::Key_Return);
    EXPECT_TRUE(frm.edtCode->text().isEmpty());
    ASSERT_EQ(frm.grdLines->rowCount(), 2);
    EXPECT_EQ(frm.grdLines->item(1, 1)->text(), "3");
    // The cursor is on the line just scanned, for a line command that follows.
    EXPECT_EQ(frm.grdLines->currentRow(), 1);

    EXPECT_NEAR(entry.Totals().SubTotal, 0.89 + 3 * 2.49, 1e-9);
    EXPECT_EQ(frm.lblTotal->text(), FormatMoney(entry.Totals().Total, totalsSettings.Currency));
    EXPECT_GT(entry.Totals().Total, 0);
    EXPECT_EQ(frm.lblTotal->text(), FormatMoney(entry.Totals().Total, totalsSettings.Currency));

    // Touching an item tile adds one more (the quantity dialog is off).
    QPushButton* water = nullptr;
    for (auto* b : frm.findChildren<QPushButton*>())
        if (b->isVisible() && b->text().startsWith("Mineral Water")) water = b;
    ASSERT_NE(water, nullptr);
    water->click();
    EXPECT_EQ(frm.grdLines->item(0, 1)->text(), "2");
    EXPECT_EQ(frm.grdLines->currentRow(), 0);
    // A refresh with no change of a line leaves the cursor where the cashier put it.
    frm.grdLines->setCurrentCell(1, 0);
    frm.RefreshView();
    EXPECT_EQ(frm.grdLines->currentRow(), 1);

    // A line gone from the top moves the rows below it up; scanned again it comes last.
    store.RemoveLineQty(entry.OrderId(), entry.Lines().first().menuItemId, true, 2);
    entry.ShowOrder(entry.OrderId(), otSalesOrder);
    ASSERT_EQ(frm.grdLines->rowCount(), 1);
    EXPECT_EQ(frm.grdLines->item(0, 1)->text(), "3");
    QTest::keyClicks(frm.edtCode, "2000100010013");
    water->click();
    ASSERT_EQ(frm.grdLines->rowCount(), 2);
    EXPECT_EQ(frm.grdLines->item(0, 1)->text(), "3");
    EXPECT_EQ(frm.grdLines->item(1, 0)->text(), "Mineral Water 1.5 l");
    EXPECT_EQ(frm.grdLines->item(1, 1)->text(), "2");
    EXPECT_EQ(frm.grdLines->item(1, 3)->text(), FormatMoney(2 * 0.89, totalsSettings.Currency));

    // The tiles follow a new price and a new money format, as soon as the window shows again.
    auto waterTile = [&]() -> QString {
        for (auto* b : frm.findChildren<QPushButton*>())
            if (b->isVisible() && b->text().startsWith("Mineral Water")) return b->text();
        return {};
    };
    TQuery price(db.Connection(), "update Item set price = 0.95 where code = '1001'");
    price.ExecSQL();
    entry.ShowOrder(entry.OrderId(), otSalesOrder);
    EXPECT_TRUE(waterTile().endsWith(FormatMoney(0.95, totalsSettings.Currency)))
        << waterTile().toStdString();
    totalsSettings.Currency.CurrencySign = QStringLiteral("EUR");
    frm.RefreshView();
    EXPECT_TRUE(waterTile().contains("EUR")) << waterTile().toStdString();

    // The elapsed time of the open order, counted from its start.
    EXPECT_TRUE(frm.tmrService->isActive());
    clock.Advance(3725);
    frm.RefreshView();
    EXPECT_EQ(frm.lblElapsed->text(), "01:02:05");

    // An unknown code stays in the field as typed.
    QTest::keyClicks(frm.edtCode, "nosuch");
    QTest::keyClick(frm.edtCode, Qt::Key_Return);
    EXPECT_EQ(frm.edtCode->text(), "nosuch");

    // A quantity with a fraction in the quantity format, a whole one without decimals.
    prefs.InvQtyFormat = QStringLiteral("0.000");
    TQuery weigh(db.Connection(),
                 "update MenuItem set qty = 1.5 where orderid = :orderid and qty = 2");
    weigh.Param("orderid", entry.OrderId());
    weigh.ExecSQL();
    entry.ShowOrder(entry.OrderId(), otSalesOrder);
    QStringList qtys;
    for (int r = 0; r < frm.grdLines->rowCount(); ++r) qtys << frm.grdLines->item(r, 1)->text();
    EXPECT_TRUE(qtys.contains("1.500")) << qtys.join(u' ').toStdString();
    EXPECT_TRUE(qtys.contains("3")) << qtys.join(u' ').toStdString();

    // Tag and address are stored on the order as they are edited, and shown again on reload.
    TQuery tag(db.Connection(),
               "insert into OrderTag (name) values ('Delivery') returning ordertagid");
    tag.ExecSQL();
    entry.ShowOrder(entry.OrderId(), otSalesOrder);  // the tags are read when the window opens
    ASSERT_EQ(frm.cbxTag->count(), 2);
    frm.cbxTag->setCurrentIndex(1);
    Q_EMIT frm.cbxTag->activated(1);
    QTest::keyClicks(frm.edtAddress, "12 Harbour Road");
    QTest::keyClick(frm.edtAddress, Qt::Key_Return);
    TQuery row(db.Connection(), "select address, ordertagid from SOrder where orderid=:id");
    row.Param("id", entry.OrderId());
    row.Open();
    EXPECT_EQ(row.Field(0).AsString(), "12 Harbour Road");
    EXPECT_EQ(row.Field(1).AsInteger(), tag.FieldByName("ordertagid").AsInteger());
    entry.ShowOrder(entry.OrderId(), otSalesOrder);
    EXPECT_EQ(frm.edtAddress->text(), "12 Harbour Road");
    EXPECT_EQ(frm.cbxTag->currentText(), "Delivery");

    // The lines follow a change of the money format at the next refresh, unchanged lines too.
    totalsSettings.Currency.DecimalSeparator = u',';
    frm.RefreshView();
    for (int r = 0; r < frm.grdLines->rowCount(); ++r)
        EXPECT_TRUE(frm.grdLines->item(r, 2)->text().contains(u',')) << r;
    EXPECT_EQ(frm.grdLines->item(0, 3)->text(), FormatMoney(3 * 2.49, totalsSettings.Currency));

    // Within one order the figure columns only grow: a wide line taken away leaves them as they
    // are, so that the columns hold still while lines come and go. Another order starts from
    // its own lines.
    const int amountWidth = frm.grdLines->columnWidth(3);
    frm.edtCode->clear();
    QTest::keyClicks(frm.edtCode, "5000*1001");
    QTest::keyClick(frm.edtCode, Qt::Key_Return);
    const int wide = frm.grdLines->columnWidth(3);
    EXPECT_GT(wide, amountWidth);
    store.RemoveLineQty(entry.OrderId(), store.LastAddedLine(), true, 1e9);
    entry.ShowOrder(entry.OrderId(), otSalesOrder);
    EXPECT_EQ(frm.grdLines->columnWidth(3), wide);
    const int other = store.MakeNewOrder(otSalesOrder);
    store.AddItemLine(other, entry.Lines().first().itemId, true, 0, {}, {}, 1);
    entry.ShowOrder(other, otSalesOrder);
    EXPECT_LT(frm.grdLines->columnWidth(3), wide);
}

}  // namespace
