// Purchasing and counting through the program as main builds it: goods received by scanning on
// a receiving voucher, one sold at the counter, the shelf counted and Update pressed; the stock
// report then shows the counted quantity.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTableWidget>

#include "app/tests/till_fixture.h"
#include "purchasing/ui/physical_inventory_window.h"
#include "purchasing/ui/purchasing_module.h"
#include "purchasing/ui/vendor_documents_window.h"
#include "reports/report_builder.h"
#include "support/temp_database.h"

namespace {

int StockItem(TFbConnection& co, const QString& name, const QString& code, const QString& barcode) {
    // Inserts a stock item priced 2 with a barcode and no serial or expiry tracking, and returns
    // the new itemid; unlike NewItem it sets the barcode that the scanning step looks up.
    TQuery q(co,
             "insert into Item (name, code, barcode, price, isstockitem, returntostock, "
             "serialized, hasexpdate) values (:name, :code, :barcode, 2, '1', '1', '0', '0') "
             "returning itemid");
    q.SetParam("name", name);
    q.SetParam("code", code);
    q.SetParam("barcode", barcode);
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

// Types into a cell of a grid as a person does: the cell's text changes and the grid hears it.
void EditCell(QTableWidget* grid, int row, int column, const QString& text) {
    // The cell is made current before its text changes, as it would be when a person clicks it.
    grid->setCurrentCell(row, column);
    grid->item(row, column)->setText(text);
    // Delivers queued events so that the window has reacted to the edit before the next check.
    QCoreApplication::processEvents();
}

// The stock report of the current stock location: the item's quantity on hand.
double ReportedOnHand(TFbConnection& co, const QString& itemName, const QDate& day) {
    TReportPeriod period;
    period.choice = TPeriodChoice::ForDate;
    period.forDate = day;
    TReportOptions options;
    options.now = QDateTime(day, QTime(23, 0));
    options.stockLocId = 1;
    const TReportResult r = BuildReport(co, 56, period, options);
    EXPECT_EQ(r.outcome, TReportOutcome::Ok) << r.message.toStdString();
    // The quantity column is found by its field name invqty rather than by its position; -1 means
    // it is missing, which fails the check below.
    int qtyColumn = -1;
    for (int c = 0; c < r.columns.size(); ++c)
        if (r.columns[c].field == u"invqty") {
            qtyColumn = c;
            break;
        }
    EXPECT_GE(qtyColumn, 0);
    // A row matches when any of its values equals the item name; -1 comes back when no row matches
    // or the column is missing.
    for (const TReportRow& row : r.rows)
        if (row.values.contains(itemName) && qtyColumn >= 0)
            return row.values.value(qtyColumn).toDouble();
    return -1;
}

TEST(UiPurchasingTill, ReceiveByScanningSellCountAndUpdate) {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TTill till{clock};
    SetAdminPassword(db.Connection(), TTill::kPassword);
    const int cola = StockItem(db.Connection(), QStringLiteral("Cola 0.33"), QStringLiteral("C1"),
                               QStringLiteral("4001234500017"));
    // The connection string is the database path, with user SYSDBA; the second argument is
    // settings text that sets Takepayment to 0.
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                           QStringLiteral("[PropSettings]\nTakepayment=0")));
    TPurchasingModule& purchasing = till.program->Purchasing();

    // A new receiving voucher from its list; the goods scanned in, the count and cost typed.
    till.window->Execute(QStringLiteral("actRecVouchers"));
    TfrmVOrders* list = purchasing.ListWindow(TVoucherKind::Receiving);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(till.window->CurrentScreen(), list);
    QTest::mouseClick(list->btnNew, Qt::LeftButton);
    TfrmVOrder* voucher = purchasing.DocumentWindow(TVoucherKind::Receiving);
    ASSERT_NE(voucher, nullptr);
    ASSERT_EQ(till.window->CurrentScreen(), voucher);
    till.window->BarcodeScanned(QStringLiteral("4001234500017"));
    // On failure the till's scripted messages are printed, showing why the scan added no line.
    ASSERT_EQ(voucher->grdLines->rowCount(), 1)
        << till.scripted.Messages().join(u'|').toStdString();
    // Column 1 takes the quantity and column 3 the unit cost: 12 x 0.50 gives the subtotal 6.00
    // checked next.
    EditCell(voucher->grdLines, 0, 1, QStringLiteral("12"));
    EditCell(voucher->grdLines, 0, 3, QStringLiteral("0.50"));
    EXPECT_EQ(voucher->lblSubtotal->text(), QStringLiteral("6.00"));
    QTest::mouseClick(voucher->btnClose, Qt::LeftButton);
    EXPECT_FALSE(voucher->btnClose->isVisible());
    // The grid must accept no edit triggers once the voucher is closed.
    EXPECT_FALSE(voucher->grdLines->editTriggers() != QAbstractItemView::NoEditTriggers);
    TInvChange& ledger = till.Root().Ledger();
    // The posting raises the valued quantity on hand from 0 to 12; the sale below takes it to 11.
    EXPECT_DOUBLE_EQ(ledger.ValuedOnHandQty(cola), 12);

    // One sold at the counter.
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    // Entering the code C1 adds one unit to the order, which actCloseOrder then closes.
    till.EnterCode(QStringLiteral("C1"));
    till.window->Execute(QStringLiteral("actCloseOrder"));
    EXPECT_DOUBLE_EQ(ledger.ValuedOnHandQty(cola), 11);

    // The shelf holds 10: counted, and Update brings the books in line.
    till.window->Execute(QStringLiteral("actPhysicalInventory"));
    TfrmPhysicalInventory* count = purchasing.InventoryWindow();
    ASSERT_NE(count, nullptr);
    ASSERT_EQ(till.window->CurrentScreen(), count);
    int row = -1;
    // The row is found by its code; if C1 appeared more than once, the last match would win.
    for (int r = 0; r < count->grdItems->rowCount(); ++r)
        if (count->grdItems->item(r, TfrmPhysicalInventory::colCode)->text() == u"C1") row = r;
    ASSERT_GE(row, 0);
    // Before counting, the on-hand column shows 11: 12 received minus 1 sold.
    EXPECT_EQ(count->grdItems->item(row, TfrmPhysicalInventory::colOnHand)->text(),
              QStringLiteral("11"));
    EditCell(count->grdItems, row, TfrmPhysicalInventory::colPhysQty, QStringLiteral("10"));
    // A second pass of events lets the difference column follow the count: 10 counted minus 11 on
    // hand gives -1.
    QCoreApplication::processEvents();
    EXPECT_EQ(count->grdItems->item(row, TfrmPhysicalInventory::colDifference)->text(),
              QStringLiteral("-1"));
    // Update brings the stock to 10 and leaves the counted cell empty.
    QTest::mouseClick(count->btnUpdate, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(ledger.ValuedOnHandQty(cola), 10);
    EXPECT_EQ(count->grdItems->item(row, TfrmPhysicalInventory::colPhysQty)->text(), QString());

    // The report reads the stored movements apart from the ledger object, and must also show 10.
    EXPECT_DOUBLE_EQ(
        ReportedOnHand(db.Connection(), QStringLiteral("Cola 0.33"), clock.Now().date()), 10);
}

// A worker without the purchasing or inventory rights is refused, even through the command.
TEST(UiPurchasingTill, CommandsCheckTheWorkersRights) {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TTill till{clock};
    SetAdminPassword(db.Connection(), TTill::kPassword);
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));
    // The rights are taken away after Start, on the session the till already holds, so each
    // command must check them when it runs.
    till.Session().isAdmin = false;
    till.Session().isPurchMan = false;
    till.Session().isInvClerk = false;
    for (const char* command :
         {"actPOrders", "actRecVouchers", "actRetVouchers", "actVendors", "actPhysicalInventory"}) {
        // A refused command leaves the current screen in place; five commands are expected to
        // leave exactly five scripted messages.
        QWidget* before = till.window->CurrentScreen();
        till.window->Execute(QLatin1String(command));
        EXPECT_EQ(till.window->CurrentScreen(), before) << command;
    }
    EXPECT_EQ(till.scripted.Messages().size(), 5);
}

}  // namespace

// A receiving voucher of twenty lines as the buyer sees it (a screenshot when TILLORA_SHOTS_DIR
// is set): every line and the amounts within the window at 1024x768.
TEST(UiPurchasingTill, TwentyLinesFitTheDocumentWindow) {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TTill till{clock};
    SetAdminPassword(db.Connection(), TTill::kPassword);
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));
    TInvChange ledger(db.Connection(), clock);
    TVendorDocuments docs(db.Connection(), ledger, clock);
    const int id = docs.Create(TVoucherKind::Receiving).id;
    for (int i = 1; i <= 20; ++i) {
        const int item =
            StockItem(db.Connection(), QStringLiteral("Sparkling Water %1 x 0.5 l").arg(i),
                      QStringLiteral("W%1").arg(i), QStringLiteral("40000%1").arg(i));
        docs.AddLine(id, item, i % 4 + 1, 0.35 * i);
    }
    docs.SetDiscountPercent(id, 5);
    docs.SetFreight(id, 12.5);
    // The window is sized to 1024x768 before the voucher opens, so the fit check below uses that
    // size.
    till.window->resize(1024, 768);
    till.window->Execute(QStringLiteral("actRecVouchers"));
    TfrmVOrders* list = till.program->Purchasing().ListWindow(TVoucherKind::Receiving);
    ASSERT_NE(list, nullptr);
    // The fresh database holds only this voucher, and it is the one btnOpen opens.
    ASSERT_EQ(list->grdOrders->rowCount(), 1);
    QTest::mouseClick(list->btnOpen, Qt::LeftButton);
    TfrmVOrder* voucher = till.program->Purchasing().DocumentWindow(TVoucherKind::Receiving);
    ASSERT_NE(voucher, nullptr);
    EXPECT_EQ(voucher->grdLines->rowCount(), 20);
    QCoreApplication::processEvents();
    EXPECT_TRUE(voucher->btnClose->isVisible());
    // The Close button's bottom edge, mapped into window coordinates, must lie within the window
    // height.
    EXPECT_LE(voucher->btnClose->mapTo(till.window, QPoint(0, 0)).y() + voucher->btnClose->height(),
              till.window->height());
    // The screenshot is saved only when TILLORA_SHOTS_DIR is set and not empty.
    const QByteArray shots = qgetenv("TILLORA_SHOTS_DIR");
    if (!shots.isEmpty())
        till.window->grab().save(QString::fromLocal8Bit(shots) +
                                 QStringLiteral("/receiving_voucher.png"));
}
