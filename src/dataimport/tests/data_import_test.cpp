// The import of items, workers and clients, and the exports that import back.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/password_hash.h"
#include "data/fb_database.h"
#include "dataimport/data_import.h"
#include "dataimport/export_file.h"
#include "support/suite_database.h"

namespace {

// Each test starts with empty Item and Client tables and only the admin worker, over the database
// the suite shares through C().
class DataImport : public TSuiteDatabase<TTempDatabase::Store::Plain> {
protected:
    void SetUp() override {
        for (const char* t : {"Item", "Client"})
            C().Execute(QStringLiteral("delete from %1").arg(t));
        C().Execute("delete from Worker where login <> 'admin'");
    }
    // Row count of a table, used to prove that a check or a failed insert added nothing.
    static int Count(const QString& table) {
        TQuery q(C(), QStringLiteral("select count(*) from %1").arg(table));
        q.Open();
        return q.Field(0).AsInteger();
    }
    // Problem texts in order, used both in failure messages and to check the wording of a reason.
    static QStringList Lines(const TImportCheck& c) {
        QStringList out;
        for (const TImportProblem& p : c.problems) out << p.Text();
        return out;
    }
    // The first list becomes taxesEnabled (the round-trip test passes it to ItemImportColumns),
    // 250.0 is the account limit a new client gets, and the last false is mayMakeAdmins.
    TImportRules rules{{true, false, false, false}, 250.0, false};
};

// Twelve lines: the titles, two good rows, one empty line that is neither a row nor a problem, and
// eight bad lines, each reported with its own file line number.
TEST_F(DataImport, EveryBadRowIsListedWithItsLineAndNothingIsAdded) {
    C().Execute("insert into Item (code, name, price) values ('A1', 'In store', 1)");
    TDataImport import(C(), TImportTable::Item, rules);
    const QByteArray file =
        "code,name,price,note,itemcatid\n"  // 1: titles
        "B1,Bread,2.50,fresh,\n"            // 2: good
        "\n"                                // 3: empty, skipped
        "A1,Taken code,1,,\n"               // 4: code already in the store
        "B1,Twice in file,1,,\n"            // 5: code earlier in the file
        "C1,Cheese,abc,,\n"                 // 6: price not a number
        "D1,Dates,1,,x\n"                   // 7: category not a whole number
        "F1,Figs,1,,,extra\n"               // 8: more fields than columns
        ",,,,\n"                            // 9: nothing in it
        "G1," +
        QByteArray(101, 'n') +
        ",1,,\n"                            // 10: name too long
        "H1,\"Ham, smoked\",\"3,75\",,2\n"  // 11: good, decimal comma, quoted separator
        "\"E1,Open quote,1\n";              // 12: a quote never closed
    const QStringList cols{"code", "name", "price", "note", "itemcatid"};
    const TImportCheck check = import.Check(file, TSeparator::Comma, cols, true);
    const QStringList lines = Lines(check);
    ASSERT_EQ(lines.size(), 8) << lines.join(u'\n').toStdString();
    const QList<int> expected{4, 5, 6, 7, 8, 9, 10, 12};
    for (int i = 0; i < expected.size(); ++i) EXPECT_EQ(check.problems[i].line, expected[i]);
    EXPECT_TRUE(lines[2].contains("Price") && lines[2].contains("abc")) << lines[2].toStdString();
    EXPECT_TRUE(lines[6].contains("100")) << lines[6].toStdString();
    ASSERT_EQ(check.rows.size(), 2);
    EXPECT_EQ(check.rows[0].line, 2);
    // The quoted field keeps its comma, and the quoted "3,75" is read with a decimal comma as
    // 3.75.
    EXPECT_EQ(check.rows[1].values.value("name").toString(), "Ham, smoked");
    EXPECT_DOUBLE_EQ(check.rows[1].values.value("price").toDouble(), 3.75);
    // Only the A1 row inserted above exists: Check reads the store but writes nothing.
    EXPECT_EQ(Count("Item"), 1) << "checking adds nothing";

    // Accepting the rest adds the good rows with the defaults of a new item.
    EXPECT_EQ(import.Insert(check), 2);
    TQuery q(C(), "select price, applytax, applytax2, itemcatid, note from Item where code='B1'");
    q.Open();
    EXPECT_DOUBLE_EQ(q.Field(0).AsFloat(), 2.5);
    EXPECT_EQ(q.Field(1).AsString(), "1");
    EXPECT_EQ(q.Field(2).AsString(), "0");
    EXPECT_EQ(q.Field(3).AsInteger(), 0);
    EXPECT_EQ(q.Field(4).AsString(), "fresh");
}

TEST_F(DataImport, WithoutTitlesTheFirstLineIsDataAndAnEmptyFieldTakesTheDefault) {
    TDataImport import(C(), TImportTable::Item, rules);
    const TImportCheck check =
        import.Check("Code;Name;Price\r\nX1;Plain;\r\n", TSeparator::Semicolon,
                     {"code", "name", "price"}, false);
    ASSERT_EQ(check.problems.size(), 1);
    EXPECT_EQ(check.problems[0].line, 1);  // "Price" is no number
    ASSERT_EQ(check.rows.size(), 1);
    EXPECT_DOUBLE_EQ(check.rows[0].values.value("price").toDouble(), 0.0);
}

// Insert adds all checked rows or none of them: a code taken by another connection after Check
// makes it throw, and the rows K1 and K2 are not kept either.
TEST_F(DataImport, ARowRefusedWhileAddingLeavesNothingAdded) {
    TDataImport import(C(), TImportTable::Item, rules);
    const TImportCheck check =
        import.Check("K1\tOne\nK2\tTwo\nK3\tThree\n", TSeparator::Tab, {"code", "name"}, false);
    ASSERT_TRUE(check.Clean());
    // Another workstation takes a code between the check and the adding.
    auto other = db_->OpenAnother();
    other->Execute("insert into Item (code, name) values ('K3', 'Elsewhere')");
    try {
        import.Insert(check);
        FAIL() << "the taken code was added";
    } catch (const EImportFailed& e) {
        EXPECT_EQ(e.Line(), 3);
        EXPECT_TRUE(e.Text().startsWith("Line 3: ")) << e.Text().toStdString();
    }
    // The one remaining item is the row the other connection added.
    EXPECT_EQ(Count("Item"), 1);
}

TEST_F(DataImport, WorkersGetTheirPasswordHashedAndTheRulesOfTheWorkersWindow) {
    C().Execute("update Worker set login='admin' where login='admin'");
    TDataImport import(C(), TImportTable::Worker, rules);
    // Only anna is good. ADMIN clashes with the existing admin login regardless of letter case.
    const QByteArray file =
        "anna,secret-1,Anna,Smith,0\n"
        "ADMIN,pw,Other,Admin,0\n"     // 2: login taken (letter case does not count)
        "bob,,Bob,Jones,0\n"           // 3: no password
        "carl,pw,Carl,Brown,1\n"       // 4: administrator, not allowed here
        ",pw,No,Login,0\n"             // 5: no login
        "dora,pw,Dora,White,maybe\n";  // 6: not a flag
    const TImportCheck check =
        import.Check(file, TSeparator::Comma, {"login", "pwd", "fname", "lname", "isadmin"}, false);
    QList<int> lines;
    for (const TImportProblem& p : check.problems) lines << p.line;
    EXPECT_EQ(lines, (QList<int>{2, 3, 4, 5, 6})) << Lines(check).join(u'\n').toStdString();
    ASSERT_EQ(import.Insert(check), 1);
    TQuery q(C(), "select pwd, isadmin, iscashier from Worker where login='anna'");
    q.Open();
    const QString stored = q.Field(0).AsString();
    // The password is stored as a hash that VerifyWorkerPassword accepts for the plain text, not
    // as the text itself.
    EXPECT_NE(stored, "secret-1");
    EXPECT_TRUE(IsWorkerPasswordHash(stored));
    EXPECT_TRUE(VerifyWorkerPassword("secret-1", stored));
    // Both flags are stored as "0": isadmin from the file, and iscashier without a column of its
    // own.
    EXPECT_EQ(q.Field(1).AsString(), "0");
    EXPECT_EQ(q.Field(2).AsString(), "0");

    // With mayMakeAdmins set, "yes" is accepted as a flag and an administrator line passes the
    // check.
    TImportRules admins = rules;
    admins.mayMakeAdmins = true;
    TDataImport byAdmin(C(), TImportTable::Worker, admins);
    EXPECT_TRUE(byAdmin
                    .Check("carl,pw,Carl,Brown,yes\n", TSeparator::Comma,
                           {"login", "pwd", "fname", "lname", "isadmin"}, false)
                    .Clean());
}

TEST_F(DataImport, ClientsNeedBothNamesAndStartWithNoBalanceAndTheDefaultLimit) {
    TDataImport import(C(), TImportTable::Client, rules);
    const TImportCheck check = import.Check("Ann,Lee,555\nNoSurname,,556\n", TSeparator::Comma,
                                            {"fname", "lname", "phone"}, false);
    ASSERT_EQ(check.problems.size(), 1);
    EXPECT_EQ(check.problems[0].line, 2);
    ASSERT_EQ(import.Insert(check), 1);
    TQuery q(C(), "select accountbalance, accountlimit, phone from Client");
    q.Open();
    EXPECT_DOUBLE_EQ(q.Field(0).AsFloat(), 0.0);
    EXPECT_DOUBLE_EQ(q.Field(1).AsFloat(), 250.0);
    EXPECT_EQ(q.Field(2).AsString(), "555");
}

// Titles match regardless of letter case, surrounding blanks and a trailing colon, so " name: "
// gives name and "price" gives price. "Apply Tax 2" is offered because the second tax flag is
// true.
TEST_F(DataImport, ColumnsAreNamedByTheirTitles) {
    const QList<TImportColumn> cols = ItemImportColumns({true, true, false, false});
    QString error;
    EXPECT_EQ(ColumnsFromTitles(
                  cols, {"Code", " name: ", "Alternative name", "price", "Apply Tax 2"}, &error),
              (QStringList{"code", "name", "altname", "price", "applytax2"}));
    // An unknown title gives an empty result, and the error names that title.
    EXPECT_FALSE(ColumnsFromTitles(cols, {"Code", "Apply Tax 3"}, &error));
    EXPECT_TRUE(error.contains("Apply Tax 3"));
}

// The values cover every guarded start (=, a quoted '-, @), a tab, a line break and quotes inside
// cells, surrounding blanks, a null note, and negative and zero prices.
TEST_F(DataImport, AnItemExportImportsBackIntoTheSameValues) {
    for (const auto& [code, name, note, price] :
         QList<std::tuple<QString, QString, QString, double>>{
             {"=1+2", "Tab\there", "line\nbreak", 1.1},
             {"'-x", "Quote \"q\"", "  blanks  ", -2.5},
             {"@sum", "Plain", "", 0.0}}) {
        TQuery q(C(),
                 "insert into Item (code, name, altname, note, price) values (:c, :n, :a, "
                 ":note, :p)");
        q.Param("c", code)
            .Param("n", name)
            .Param("a", QString("alt " + name))
            .Param("note", note.isEmpty() ? QVariant() : QVariant(note))
            .Param("p", price)
            .ExecSQL();
    }
    const QByteArray first = BuildItemExport(C());
    EXPECT_TRUE(first.startsWith("Code\tName\tAlternative name\tPrice\tNote\r\n"));
    // The formula code appears after the titles' CR LF with its guarding apostrophe.
    EXPECT_TRUE(first.contains("\r\n'=1+2\t")) << first.constData();

    QTemporaryDir dir;
    const QString path = dir.filePath("items.txt");
    ASSERT_EQ(WriteExportFile(path, first), QString());
    // Neither group nor others may read or write the written file.
    EXPECT_EQ(QFile(path).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    C().Execute("delete from Item");
    TDataImport import(C(), TImportTable::Item, rules);
    QString error;
    const auto cols =
        ColumnsFromTitles(ItemImportColumns(rules.taxesEnabled),
                          {"Code", "Name", "Alternative name", "Price", "Note"}, &error);
    ASSERT_TRUE(cols);
    const TImportCheck check = import.Check(first, TSeparator::Tab, *cols, true);
    ASSERT_TRUE(check.Clean()) << Lines(check).join(u'\n').toStdString();
    EXPECT_EQ(import.Insert(check), 3);
    // Exporting again after the import gives byte for byte the same file, so every value survived
    // the round trip.
    EXPECT_EQ(BuildItemExport(C()), first);
}

// For every sample, the guarded form never starts with a formula character and unguarding restores
// it exactly; the empty string stays empty.
TEST(ExportCells, FormulaStartsAreMarkedAndUnmarkedExactly) {
    for (const QString& s :
         {QString("=A1"), QString("+1"), QString("-"), QString("@x"), QString("'=A1"),
          QString("''+"), QString("'plain"), QString("plain"), QString()}) {
        const QString guarded = GuardCell(s);
        EXPECT_FALSE(!guarded.isEmpty() && QStringView(u"=+-@").contains(guarded.front()))
            << s.toStdString();
        EXPECT_EQ(UnguardCell(guarded), s) << s.toStdString();
    }
    EXPECT_EQ(GuardCell("'plain"), "'plain");
}

}  // namespace
