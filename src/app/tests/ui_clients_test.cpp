// The clients window in the till as main builds it: choosing a client for an order from the
// order window, files with View File and Scan (the scanner library's test scanner), a swiped
// client card, and the rights of a worker whose role may not edit clients.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QUrl>

#include "app/ui/devices_module.h"
#include "clients/ui/clients_window.h"
#include "order_commands.h"
#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

// Presses the order window's command button with this caption (it shows on an open order).
bool PressVisible(QWidget* parent, const QString& text) {
    for (QPushButton* b : parent->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    return false;
}

// The till is not started here: each test adds the rows it needs first and then starts the till
// with its own setting lines. The scanner files in sane stay until the fixture is destroyed.
struct UiClients : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};
    QTemporaryDir sane;

    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        rows.AddItem("Beeswax Candle", "9002", {}, 4.00);
        // The scanner library with its test scanner only.
        QFile dll(sane.filePath("dll.conf"));
        ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
        dll.write("test\n");
        dll.close();
        QFile conf(sane.filePath("test.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(
            "number_of_devices 1\nmode Gray\ndepth 8\nresolution 50.0\ngeometry_min 0.0\n"
            "geometry_max 200.0\ngeometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 40.0\n"
            "br_y 50.0\nresolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\n");
        conf.close();
        // Set before any test starts the till, so the scanner library finds these files; TearDown
        // unsets it so later fixtures never see this folder.
        qputenv("SANE_CONFIG_DIR", sane.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("SANE_CONFIG_DIR"); }

    // An empty barcode is bound as a null QVariant, so the column holds null rather than an empty
    // string. Every client gets a 10 percent discount, which the order test later finds copied
    // onto the order.
    int AddClient(const QString& fname, const QString& lname, const QString& barcode = {}) {
        TQuery q(db.Connection(),
                 "insert into Client (fname, lname, barcode, disc_perc, accountbalance) values "
                 "(:f, :l, :b, 10, 0) returning clientid");
        q.Param("f", fname).Param("l", lname).Param("b", barcode.isEmpty() ? QVariant() : barcode);
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    // Null whenever the current screen is not the clients window, which lets the qWaitFor at 544
    // poll it.
    TfrmClients* Clients() { return qobject_cast<TfrmClients*>(till.window->CurrentScreen()); }
    // The text is typed and sent with Return like a user's search, so it takes the same path that
    // fills the search history.
    void Search(const QString& text) {
        Clients()->cmbSearch->setEditText({});
        QTest::keyClicks(Clients()->cmbSearch->lineEdit(), text);
        QTest::keyClick(Clients()->cmbSearch->lineEdit(), Qt::Key_Return);
    }
    // Column 0 holds the last name, so "Pat O'Brien" is listed as "O'Brien".
    QStringList Listed() {
        QStringList names;
        for (int i = 0; i < Clients()->grdClients->rowCount(); ++i)
            names << Clients()->grdClients->item(i, 0)->text();
        return names;
    }
};

TEST_F(UiClients, TheOrderWindowChoosesAClientFoundByANameWithAnApostrophe) {
    const int ann = AddClient("Ann", "Lee");
    const int obrien = AddClient("Pat", "O'Brien");
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));
    till.window->Execute(QStringLiteral("actNewOrder"));
    ASSERT_NE(till.Order(), nullptr);
    till.EnterCode(QStringLiteral("9002"));
    const int order = rows.NewestOrder();

    ASSERT_TRUE(PressOrderCommand(till.Order(), QStringLiteral("Choose Client")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Clients() != nullptr; }, 5000));
    // Opened from the order window, the clients window is in mode 1, and btnMode's caption says it
    // chooses for the order.
    EXPECT_EQ(Clients()->Mode(), 1);
    EXPECT_EQ(Clients()->btnMode->text(), "Choose for Order");
    Search(QStringLiteral("o'bri"));
    // The lower-case "o'bri" with its apostrophe finds exactly one client, "O'Brien".
    ASSERT_EQ(Listed(), QStringList{"O'Brien"});
    // findText returning 0 puts the search text at the top of the combo's history.
    EXPECT_EQ(Clients()->cmbSearch->findText("o'bri"), 0);  // kept in the history
    QTest::mouseClick(Clients()->btnMode, Qt::LeftButton);

    ASSERT_NE(till.Order(), nullptr);
    // The same order is shown again after choosing, not a new one.
    EXPECT_EQ(till.Entry()->OrderId(), order);
    EXPECT_EQ(till.Entry()->ClientId(), obrien);
    EXPECT_EQ(rows.Int("select clientid from SOrder where orderid=:id", order), obrien);
    // The 10 comes from AddClient's disc_perc, copied to the order when the client is chosen.
    EXPECT_EQ(rows.Int("select cast(disc_perc as integer) from SOrder where orderid=:id", order),
              10);

    // In administration "New Order" starts an order for the selected client.
    till.window->Execute(QStringLiteral("actClients"));
    ASSERT_NE(Clients(), nullptr);
    // Opened from the actClients command the window is in mode 0, where btnMode starts an order.
    EXPECT_EQ(Clients()->Mode(), 0);
    Search(QStringLiteral("lee"));
    QTest::mouseClick(Clients()->btnMode, Qt::LeftButton);
    ASSERT_NE(till.Order(), nullptr);
    // A different order id shows that a new order was made for Ann, the only match for "lee".
    EXPECT_NE(till.Entry()->OrderId(), order);
    EXPECT_EQ(till.Entry()->ClientId(), ann);
    EXPECT_TRUE(till.scripted.Messages().isEmpty())
        << till.scripted.Messages().join(u'|').toStdString();
}

TEST_F(UiClients, AFileIsAttachedViewedAndAPageIsScannedFromTheTestScanner) {
    const int ann = AddClient("Ann", "Lee");
    // "test:0" names device 0 of the test backend set up in SetUp.
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"), "ScannerDevice=test:0\n"));
    till.window->Execute(QStringLiteral("actClients"));
    ASSERT_NE(Clients(), nullptr);
    // With one client in the table the window selects it on opening.
    EXPECT_EQ(Clients()->SelectedClient(), ann);

    QTemporaryDir dir;
    QFile offer(dir.filePath("Offer 2026.pdf"));
    ASSERT_TRUE(offer.open(QIODevice::WriteOnly));
    offer.write("%PDF-1.4 offer");
    offer.close();
    // The scripted prompts answer the file chooser with this path, so no dialog has to be shown.
    till.scripted.AnswerText(offer.fileName());
    QTest::mouseClick(Clients()->btnAddFile, Qt::LeftButton);
    ASSERT_EQ(Clients()->grdFiles->rowCount(), 1);
    // The grid shows the file name without its extension.
    EXPECT_EQ(Clients()->grdFiles->item(0, 0)->text(), "Offer 2026");

    QTest::mouseClick(Clients()->btnViewFile, Qt::LeftButton);
    ASSERT_EQ(till.scripted.OpenedUrls().size(), 1);
    const QString viewed = QUrl(till.scripted.OpenedUrls().first()).toLocalFile();
    // The viewed copy is written as file.pdf whatever the original was called, and its bytes must
    // match what was attached.
    EXPECT_EQ(QFileInfo(viewed).fileName(), "file.pdf");
    QFile v(viewed);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), "%PDF-1.4 offer");

    QTest::mouseClick(Clients()->btnScan, Qt::LeftButton);
    ASSERT_EQ(Clients()->grdFiles->rowCount(), 2)
        << till.scripted.Messages().join(u'|').toStdString();
    // The scanned page becomes a second row whose extension column reads bmp.
    EXPECT_EQ(Clients()->grdFiles->item(1, 1)->text(), "bmp");
    TQuery q(db.Connection(), "select body from ClientFile where clientid=:c and ext='bmp'");
    q.Param("c", ann).Open();
    ASSERT_EQ(q.RecordCount(), 1);
    // "BM" is the signature that opens a BMP file.
    EXPECT_TRUE(q.Field(0).AsBytes().startsWith("BM"));
}

TEST_F(UiClients, ASwipedClientCardFindsItsClientAndIsNotKeptInTheHistory) {
    AddClient("Ann", "Lee");
    AddClient("Bob", "Ray", "7001234=9912");
    // The registry entry named Reader is a card reader on the virtual backend, and MSRLDN in the
    // settings selects it by that name.
    WriteDeviceRegistry(till.dir.path() + u'/', "[Reader]\nclass=MSR\nbackend=virtual\n");
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                           "UseMSR=1\nMSRLDN=Reader\nUseMSRForClientCards=1\n"));
    till.window->Execute(QStringLiteral("actClients"));
    ASSERT_EQ(Listed().size(), 2);
    // The feed ends with CR LF, as a reader ends a swipe.
    till.program->Devices().Service().Virtual("Reader").Feed(
        "%B7001234^RAY/BOB^9912?;7001234=9912?\r\n");
    // The swipe reaches the window through the event loop, so the test waits for the grid to
    // narrow to one client.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed().size() == 1; }, 5000));
    EXPECT_EQ(Listed(), QStringList{"Ray"});
    // The search box shows only the track 2 data, which matches Bob Ray's barcode.
    EXPECT_EQ(Clients()->cmbSearch->currentText(), "7001234=9912");
    // A count of 0 means the card data was not added to the search history.
    EXPECT_EQ(Clients()->cmbSearch->count(), 0);

    // Typed card tracks are read the same way.
    Search(QStringLiteral("%B7001234^RAY/BOB^9912?;7001234=9912?"));
    EXPECT_EQ(Listed(), QStringList{"Ray"});
    EXPECT_EQ(Clients()->cmbSearch->count(), 0) << Clients()->cmbSearch->itemText(0).toStdString();
}

TEST_F(UiClients, AWorkerWhoMayNotEditClientsSeesNoEditingCommands) {
    const int ann = AddClient("Ann", "Lee");
    // Role: the Clients window (23) and "Disable Clients editing" (27).
    TQuery role(db.Connection(),
                "insert into SecRole (name, paramvalues) values ('ro', '23;27') returning "
                "secroleid");
    role.ExecSQL();
    TQuery w(db.Connection(),
             "insert into Worker (fname, lname, login, pwd, isadmin, iscashier, secroleid) "
             "values ('ro', 'Test', 'ro', :pwd, '0', '1', :r)");
    w.Param("pwd", HashWorkerPassword(QString::fromLatin1(TTill::kPassword)))
        .Param("r", role.Field(0).AsInteger())
        .ExecSQL();
    // Set before Start so that the till logs in as this worker rather than the administrator.
    till.user = QStringLiteral("ro");
    ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;")));
    till.window->Execute(QStringLiteral("actClients"));
    TfrmClients* c = Clients();
    ASSERT_NE(c, nullptr);
    for (QPushButton* b : {c->btnNew, c->btnSave, c->btnDelete, c->btnExport, c->btnImport,
                           c->btnAddFile, c->btnDeleteFile, c->btnScan})
        EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
    auto* fname = qobject_cast<QLineEdit*>(c->fields.value("fname"));
    ASSERT_NE(fname, nullptr);
    // Fields stay visible but cannot be edited, while choosing a client still works.
    EXPECT_TRUE(fname->isReadOnly());
    EXPECT_EQ(c->SelectedClient(), ann);
}

}  // namespace
