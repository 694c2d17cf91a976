// The daily sales file and its upload to a loopback FTP server with explicit TLS.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "data/fb_database.h"
#include "mail/daily_upload.h"
#include "mail/tests/mail_stand_ins.h"
#include "support/suite_database.h"

namespace {

// One fixed moment, so every date tag expands to a known text: year 2026, month 3, day 7,
// 09:05:04.
const QDateTime kNow(QDate(2026, 3, 7), QTime(9, 5, 4));

TEST(DateTags, ExpandedByTheirPatterns) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The expectations include a three-letter year tag expanding to the full year and an unclosed
    // "<dd" still expanding.
    for (const Case& c : {
             Case{"<yyy><mm><dd>.csv", "20260307.csv"},
             Case{"sales-<yy>-<m>-<d>.csv", "sales-26-3-7.csv"},
             Case{"<yyyy-mm-dd hh.nn.ss>", "2026-03-07 09.05.04"},
             Case{"plain.csv", "plain.csv"},
             Case{"day<dd", "day07"},
         })
        EXPECT_EQ(ExpandDateTags(c.text, kNow), c.expected) << c.text;
    QString error;
    EXPECT_EQ(DailySalesFileName("<yyyy><mm><dd>.csv", kNow, &error), "20260307.csv");
    // A name that is empty, climbs to a parent folder, or holds a forward or backward slash must
    // be rejected.
    for (const char* bad : {"../<dd>.csv", "<yyyy>/<mm>.csv", "..", "a\\b.csv", ""})
        EXPECT_FALSE(DailySalesFileName(bad, kNow, &error)) << bad;
}

class DailySales : public TSuiteDatabase<TTempDatabase::Store::Plain> {
protected:
    // Each test starts from empty sales tables and one new ZSite row, whose key the orders attach
    // to.
    void SetUp() override {
        for (const char* t : {"MenuItem", "SOrder", "Item", "ZSite"})
            C().Execute(QStringLiteral("delete from %1").arg(t));
        TQuery z(C(),
                 "insert into ZSite (workerid, sdate) values (1, current_timestamp) "
                 "returning zsiteid");
        z.ExecSQL();
        zsite = z.Field(0).AsInteger();
    }
    static int Item(const QString& code, const QString& name) {
        TQuery q(C(), "insert into Item (code, name) values (:c, :n) returning itemid");
        q.Param("c", code).Param("n", name).ExecSQL();
        return q.Field(0).AsInteger();
    }
    // Each line is an item key, a quantity and a price; orders go to the fixture's ZSite row
    // unless another one is given.
    int Order(double total, const QList<std::tuple<int, double, double>>& lines,
              std::optional<int> site = {}) {
        TQuery q(C(),
                 "insert into SOrder (orderno, ordertype, status, total, zsiteid) values (1, "
                 "1, 3, :total, :z) returning orderid");
        q.Param("total", total).Param("z", site.value_or(zsite)).ExecSQL();
        const int id = q.Field(0).AsInteger();
        for (const auto& [item, qty, price] : lines)
            C().Execute(
                "insert into MenuItem (orderid, itemid, qty, price, status) values (:o, "
                ":i, :q, :p, 0)",
                {{"o", id}, {"i", item}, {"q", qty}, {"p", price}});
        return id;
    }
    int zsite = 0;
};

TEST_F(DailySales, OneLinePerItemAndPriceReadableByAnyCsvReader) {
    // The German locale uses a decimal comma, so the expected text checks that numbers are written
    // with a point regardless.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const int bread = Item("B1", "Bread \"rye\", dark");
    const int formula = Item("=cmd", "Tea");
    Order(10.0, {{bread, 1, 2.5}, {formula, 2, 1.25}});
    Order(7.5, {{bread, 3, 2.5}});    // same item and price: one line with the first
    Order(3.0, {{bread, 0.5, 3.0}});  // another price: a line of its own
    Order(0.0, {{bread, 9, 2.5}});    // total 0: left out
    Order(5.0, {{bread, 9, 2.5}});    // moved to no day below
    C().Execute("update SOrder set zsiteid=null where total=5");
    const QByteArray csv = BuildDailySalesCsv(C(), zsite, 2, "0.000");
    QLocale::setDefault(saved);
    // Bread at 2.50 merges into quantity 4 and total 10.00 (1+3 times 2.50); the half portion at
    // 3.00 gives 0.500 and 1.50. The name's quotes are doubled, the "=cmd" code gets a leading
    // apostrophe, and the last row has no final CRLF.
    EXPECT_EQ(csv,
              "\"menuitem_number\",\"menuitem_name\",\"Price\",\"SumOfsales_qty\","
              "\"SumOfsales_total\"\r\n"
              "'=cmd,\"Tea\",1.25,2,2.50\r\n"
              "B1,\"Bread \"\"rye\"\", dark\",2.50,4,10.00\r\n"
              "B1,\"Bread \"\"rye\"\", dark\",3.00,0.500,1.50");
}

TEST_F(DailySales, ADayWithoutSalesHasOnlyTheTitles) {
    // Even without rows the header line has no trailing CRLF.
    EXPECT_EQ(BuildDailySalesCsv(C(), zsite, 2, "0.000"),
              "\"menuitem_number\",\"menuitem_name\",\"Price\",\"SumOfsales_qty\","
              "\"SumOfsales_total\"");
}

class Upload : public ::testing::Test {
protected:
    // The test is skipped rather than failed when TFtpsStandIn cannot start because the openssl
    // command is missing.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (!ftp.Start(dir)) GTEST_SKIP() << "no openssl command";
        s.host = "127.0.0.1";
        s.port = QString::number(ftp.Port());
        s.user = "shop";
        s.password = "secret";
        s.remoteFolder = "sales";
        // The server's own CA is needed for the certificate check to succeed.
        s.caFile = ftp.certs.ca;
        s.timeoutSeconds = 20;
    }
    QTemporaryDir dir;
    TFtpsStandIn ftp;
    TUploadSettings s;
};

TEST_F(Upload, StoresTheFileInsideTheFolderOverTlsInPassiveMode) {
    QStringList status;
    const TUploadResult r =
        UploadToServer(s, "20260307.csv", "a,b\r\nc,d", [&](const QString& t) { status << t; });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.remotePath, "sales/20260307.csv");
    ftp.Stop();
    EXPECT_EQ(ftp.files.value("sales/20260307.csv"), "a,b\r\nc,d");
    EXPECT_TRUE(ftp.dataEncrypted);
    EXPECT_TRUE(ftp.commands.contains("AUTH TLS"));
    EXPECT_TRUE(ftp.commands.contains("PROT P"));
    // Neither PORT nor EPRT may appear, which means the transfer used passive mode.
    EXPECT_FALSE(ftp.commands.contains("PORT") || ftp.commands.contains("EPRT"));
    EXPECT_FALSE(status.join(u'\n').contains("secret"));
    EXPECT_TRUE(status.join(u'\n').contains("PASS ****"));
}

TEST_F(Upload, AFailedTransferIsReportedAsFailed) {
    struct Case {
        const char* what;
        std::function<void(TUploadSettings&)> set;
    };
    for (const Case& c : {
             // Each case breaks exactly one setting; none of them may succeed, and the error must
             // not show the wrong password.
             Case{"wrong password", [](TUploadSettings& t) { t.password = "nope"; }},
             Case{"unknown authority", [](TUploadSettings& t) { t.caFile.clear(); }},
             Case{"port not a number", [](TUploadSettings& t) { t.port = "ftp"; }},
             Case{"nobody listening", [](TUploadSettings& t) { t.port = "1"; }},
         }) {
        TUploadSettings t = s;
        c.set(t);
        const TUploadResult r = UploadToServer(t, "x.csv", "data");
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_FALSE(r.error.contains("nope")) << c.what;
    }
    ftp.Stop();
    // Files are read only after Stop, so this confirms that no failed case left a partial upload.
    EXPECT_TRUE(ftp.files.isEmpty());
}

}  // namespace
