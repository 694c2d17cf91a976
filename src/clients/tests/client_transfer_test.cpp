// Export and import of clients: the export's text and file, every kind of bad import row, and
// an export imported back.
#include <QFile>
#include <QTemporaryDir>

#include "clients/client_transfer.h"
#include "orders/tests/orders_test_db.h"

namespace {

// admin has every flag set. ExportColumns maps each export title back to its client column, giving
// the column list that reads an export back in.
class ClientTransferDb : public OrdersDb {
protected:
    const TClientRights admin{true, true, true, true};
    QStringList ExportColumns() {
        QStringList columns;
        for (const QString& title : ClientExportTitles()) columns << ClientColumnForTitle(title);
        return columns;
    }
};

TEST_F(ClientTransferDb, TheExportGuardsFormulasAndFlattensNotesInAFileOnlyItsOwnerReads) {
    C().Execute(
        "insert into Client (fname, lname, company, phone, notes) values ('Ann', 'Lee', "
        "'=HYPERLINK(\"x\")', '+47 5555', 'line one\r\nline\ttwo')");
    // The export is tab separated, with a title line and one line per client. It ends with a line
    // break, so the split gives an empty third part.
    const QList<QByteArray> lines = ClientsExportText(C()).split('\n');
    ASSERT_EQ(lines.size(), 3);  // titles, one client, the end
    EXPECT_EQ(lines[0], ClientExportTitles().join(u'\t').toUtf8());
    const QStringList cells = QString::fromUtf8(lines[1]).split(u'\t');
    EXPECT_EQ(cells[0], "Ann");
    // A cell starting with = gets a leading apostrophe, as does the phone starting with +. A cell
    // holding quotes is wrapped in quotes with each inner quote doubled.
    EXPECT_EQ(cells[2], "\"'=HYPERLINK(\"\"x\"\")\"");  // quoted for its quotes
    EXPECT_EQ(cells[6], "'+47 5555");
    // In notes, "\r\n" becomes a single space. The tab stays inside the quoted cell.
    EXPECT_TRUE(lines[1].endsWith("\"line one line\ttwo\"")) << lines[1].toStdString();

    QTemporaryDir dir;
    QString error;
    int count = 0;
    // ExportClients reports how many clients it wrote and gives the file owner read and write
    // only. A missing folder gives false and an error text.
    ASSERT_TRUE(ExportClients(C(), dir.filePath("clients.txt"), &error, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(QFile::permissions(dir.filePath("clients.txt")) & 0x0777,
              QFile::ReadUser | QFile::WriteUser);
    EXPECT_FALSE(ExportClients(C(), dir.filePath("none/clients.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ClientTransferDb, EveryBadRowIsListedByItsLineAndNothingIsAddedByReading) {
    const QByteArray file =
        "First Name,Last Name,Phone\n"
        "Ann,Lee,5551\n"
        ",NoFirst,5552\n"  // a required name missing
        "Cy,Dee," +
        QByteArray(101, '9') +
        "\n"                          // too long for the column
        "Dan,\"Multi\nLine\",5554\n"  // a quoted line break is fine
        "Bob,\"Open quote,5553\n";    // unreadable
    const TClientImport r =
        ReadClientImport(file, TSeparator::Comma, {"fname", "lname", "phone"}, true);
    EXPECT_EQ(r.titleLines, 1);
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.lines, (QList<int>{2, 5}));
    EXPECT_EQ(r.rows[1].value("lname").toString(), "Multi\nLine");
    QList<int> bad;
    for (const TImportRowError& e : r.errors) bad << e.line;
    EXPECT_EQ(bad, (QList<int>{3, 4, 7}));
    // A file that is not UTF-8 gives its bad lines and no row at all.
    const TClientImport latin = ReadClientImport("Ann,Lee,1\n\xff\xfe,Bad,5555\n",
                                                 TSeparator::Comma, {"fname", "lname"}, false);
    EXPECT_TRUE(latin.rows.isEmpty());
    ASSERT_EQ(latin.errors.size(), 1);
    EXPECT_EQ(latin.errors[0].line, 2);
    // Reading adds nothing to the Client table.
    TQuery count(C(), "select count(*) from Client");
    count.Open();
    EXPECT_EQ(count.Field(0).AsInteger(), 0);
}

TEST_F(ClientTransferDb, AnExportImportsBackAsNewClientsWithBalanceZeroAndTheDefaultLimit) {
    C().Execute(
        "insert into Client (fname, lname, company, phone, city, notes, accountbalance, "
        "accountlimit) values ('Ann', 'O''Lee', '-minus Ltd', '@home', 'Oslo', 'n', 40, 900)");
    const QByteArray text = ClientsExportText(C());
    // GuessSeparator finds the export's separator, and ExportColumns maps its titles back to
    // columns.
    const TClientImport r = ReadClientImport(text, GuessSeparator(text), ExportColumns(), true);
    ASSERT_TRUE(r.errors.isEmpty()) << r.errors.first().message.toStdString();
    ASSERT_EQ(r.rows.size(), 1);
    // Importing needs rights. Empty rights throw, and admin adds the one row.
    EXPECT_THROW(ImportClients(C(), TClientRights{}, r, 50), EClientRefused);
    EXPECT_EQ(ImportClients(C(), admin, r, 50), 1);
    // Newest first, so the first row is the imported copy. - and @ values come back without a
    // guard character. Balance is 0 and the limit is the default 50, though the original had 40
    // and 900.
    TQuery q(C(),
             "select lname, company, phone, city, notes, accountbalance, accountlimit from Client "
             "order by clientid desc");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.Field(0).AsString(), "O'Lee");
    EXPECT_EQ(q.Field(1).AsString(), "-minus Ltd");
    EXPECT_EQ(q.Field(2).AsString(), "@home");
    EXPECT_EQ(q.Field(3).AsString(), "Oslo");
    EXPECT_EQ(q.Field(4).AsString(), "n");
    EXPECT_EQ(q.Field(5).AsFloat(), 0);
    EXPECT_EQ(q.Field(6).AsFloat(), 50);
}

}  // namespace
