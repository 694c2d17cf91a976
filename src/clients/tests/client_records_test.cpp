// The clients window's records on a store database: search, the form, deleting, files and
// client types, with the rights checked by the records themselves.
#include <functional>

#include "clients/client_records.h"
#include "orders/tests/orders_test_db.h"
#include "support/scripted_prompts.h"

namespace {

// Prompts that let something happen on another workstation while a question is open.
class TPromptsWithMeanwhile : public TScriptedPrompts {
public:
    // meanwhile runs just before each scripted answer is returned, so a test can change the
    // database from another connection while the question is open.
    std::function<void()> meanwhile;
    TModalResult ShowMessageDialog(const QString& text, TMsgDlgType kind,
                                   TMsgDlgButtons buttons) override {
        if (meanwhile) meanwhile();
        return TScriptedPrompts::ShowMessageDialog(text, kind, buttons);
    }
};

// records has every flag but the fourth; the cases below that need the fourth flag use a separate
// administrator's TClientRecords.
class ClientRecordsDb : public OrdersDb {
protected:
    TClientRecords records{C(), TClientRights{true, true, true, false}};
    TPromptsWithMeanwhile prompts;

    void SetUp() override {
        OrdersDb::SetUp();
        // ClientFile rows are cleared before each test so file lists and counts start empty.
        C().Execute("delete from ClientFile");
    }
    // Client saves a new client through an administrator's records, passing 100 as the default
    // limit, and returns its id.
    int Client(const QString& fname, const QString& lname, const QVariantMap& more = {}) {
        TClientFields f = more;
        f.insert("fname", fname);
        f.insert("lname", lname);
        TClientRecords admin(C(), TClientRights{true, true, true, true});
        return admin.Save(0, f, 100);
    }
    // Found keeps Search's order. Its default order is by last name, as the Baker result at the
    // end of the next test shows, which is why the expected lists are sorted.
    QStringList Found(const QString& text) {
        QStringList names;
        for (const TClientListRow& r : records.Search(text)) names << r.lname;
        return names;
    }
    // Count runs a one-value query with a single :id parameter and reads its first column as an
    // integer.
    int Count(const QString& sql, int id) {
        TQuery q(C(), sql);
        q.Param("id", id).Open();
        return q.Field(0).AsInteger();
    }
};

// Names and company match on any part, code and barcode only as a whole. ', % and _ are plain
// characters. If % or _ were wildcards, "100%" and "a_b" would also find Plain's "axb 100 Wool";
// only one client is expected for each.
TEST_F(ClientRecordsDb, SearchMatchesPartsOfNamesAndWholeCodesWithTheTextAsPlainCharacters) {
    Client("John", "Smith");
    Client("Ann", "Baker", {{"company", "Smithers Ltd"}});
    Client("Bob", "Coder", {{"code", "smi1"}, {"barcode", "4001"}});
    Client("Pat", "O'Brien");
    Client("Sue", "Percent", {{"notes", "x"}, {"company", "100% Wool"}});
    Client("Tim", "Under", {{"company", "a_b"}});
    Client("Ray", "Plain", {{"company", "axb 100 Wool"}});
    const struct {
        const char* text;
        QStringList expected;  // by last name, sorted
    } cases[] = {
        {"smi", {"Baker", "Smith"}},  // last name, company; not the code smi1
        {"SMI1", {"Coder"}},          // the whole code, any case
        {"4001", {"Coder"}},          // the whole barcode
        {"400", {}},                  // part of a barcode is not enough
        {"o'brien", {"O'Brien"}},     // an apostrophe is a character
        {"100%", {"Percent"}},        // so is %
        {"a_b", {"Under"}},           // and _
        {"  baker ", {"Baker"}},      // trimmed
        {"' or 1=1 --", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Found(c.text), c.expected) << c.text;
    // An empty text lists all seven clients.
    EXPECT_EQ(records.Search({}).size(), 7);
    // A text longer than any column matches nothing instead of failing.
    EXPECT_TRUE(records.Search(QString(300, u'x')).isEmpty());
    // Sorting by an allowed column, and the default for anything else.
    EXPECT_EQ(records.Search({}, "fname", true).first().fname, "Tim");
    // A sort column outside the allowed set, here one carrying extra SQL, falls back to the
    // default order, so Baker comes first.
    EXPECT_EQ(records.Search({}, "fname; drop table Client").first().lname, "Baker");
}

// With a card reader in use, text that reads as card tracks searches its track 2, trimmed;
// ";7001234=9912?" gives "7001234=9912". Without a reader, or with a single "?", the typed text is
// searched, trimmed.
TEST(ClientSearchText, ACardTextSearchesItsTrack2) {
    const struct {
        const char* typed;
        bool reader;
        const char* text;
        bool fromCard;
    } cases[] = {
        {"%B7001234^LEE/ANN^9912?;7001234=9912?", true, "7001234=9912", true},
        {"%TRACK1?; 4001 ?", true, "4001", true},
        {"%TRACK1?; 4001 ?", false, "%TRACK1?; 4001 ?", false},  // no card reader in use
        {"50% off; really?", true, "50% off; really?", false},   // one "?" only
        {"  smith ", true, "smith", false},
    };
    for (const auto& c : cases) {
        const TClientSearchText t = ClientSearchText(c.typed, c.reader);
        EXPECT_EQ(t.text, c.text) << c.typed;
        EXPECT_EQ(t.fromCard, c.fromCard) << c.typed;
    }
    // ParseCardTracks returns an optional. track1 comes without its leading % and closing ?.
    const auto tracks = ParseCardTracks("%B7001234^LEE/ANN^9912?;7001234=9912?");
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->track1, "B7001234^LEE/ANN^9912");
}

TEST_F(ClientRecordsDb, SaveNeedsBothNamesAndKeepsTheLimitForAdministrators) {
    // A last name of only spaces counts as missing, and nothing is stored.
    EXPECT_THROW(records.Save(0, {{"fname", "Ann"}, {"lname", "  "}}, 50), EClientRefused);
    EXPECT_EQ(records.Search({}).size(), 0);

    // A new client: balance 0, the default limit, even when a worker typed another.
    const int id = records.Save(
        0, {{"fname", "Ann"}, {"lname", "Lee"}, {"accountlimit", 900}, {"birthdate", ""}}, 50);
    TClientFields f = records.Load(id);
    EXPECT_EQ(f.value("accountbalance").toDouble(), 0);
    EXPECT_EQ(f.value("accountlimit").toDouble(), 50);
    EXPECT_TRUE(f.value("birthdate").isNull());

    // Editing without the fourth flag still keeps the limit at 50 while other fields such as city
    // change.
    f.insert("accountlimit", 900);
    f.insert("city", "Oslo");
    records.Save(id, f, 50);
    EXPECT_EQ(records.Load(id).value("accountlimit").toDouble(), 50);
    EXPECT_EQ(records.Load(id).value("city").toString(), "Oslo");

    // With the fourth flag set, the typed 900 replaces the limit.
    TClientRecords admin(C(), TClientRights{true, false, false, true});
    admin.Save(id, f, 50);
    EXPECT_EQ(records.Load(id).value("accountlimit").toDouble(), 900);

    // "Disable Clients editing": every change is refused where it runs.
    TClientRecords readOnly(C(), TClientRights{false, false, false, false});
    f.insert("city", "Bergen");
    EXPECT_THROW(readOnly.Save(id, f, 50), EClientRefused);
    EXPECT_THROW(readOnly.Delete(id, prompts), EClientRefused);
    EXPECT_THROW(readOnly.AddFile(id, "a.txt", "x"), EClientRefused);
    EXPECT_EQ(records.Load(id).value("city").toString(), "Oslo");
    EXPECT_TRUE(prompts.Questions().isEmpty());
}

TEST_F(ClientRecordsDb, DeleteTakesTheClientsHistoryInOneGoAndShowsWhatHeHolds) {
    const int plain = Client("Ann", "Lee");
    const int order = AddOrder(1, plain);
    // A client with an order and a file but no balance or points gets only the plain question.
    // Deleting removes the client row and its files, and the order stays.
    records.AddFile(plain, "card.pdf", "pdf");
    prompts.Answer(TModalResult::Yes);
    EXPECT_EQ(records.Delete(plain, prompts), TClientRecords::TDeleteOutcome::Deleted);
    EXPECT_TRUE(prompts.WasAsked("Are you sure you want to delete this client?"));
    EXPECT_FALSE(prompts.WasAsked("balance"));
    EXPECT_EQ(Count("select count(*) from Client where clientid=:id", plain), 0);
    EXPECT_EQ(Count("select count(*) from ClientFile where clientid=:id", plain), 0);
    EXPECT_EQ(Count("select count(*) from SOrder where orderid=:id", order), 1);  // orders stay

    // A balance of 12.5 and 7 loyalty points are named in the question, the balance with two
    // decimals. No keeps the client.
    const int holder = Client("Bob", "Ray");
    C().Execute("update Client set accountbalance=12.5 where clientid=:c", {{"c", holder}});
    C().Execute("insert into loyaltypoint (clientid, points) values (:c, 7)", {{"c", holder}});
    C().Execute("insert into ClientAccount (clientid, amount, movetypeid) values (:c, 12.5, 0)",
                {{"c", holder}});
    prompts.Reset();
    prompts.Answer(TModalResult::No);
    EXPECT_EQ(records.Delete(holder, prompts), TClientRecords::TDeleteOutcome::Declined);
    EXPECT_TRUE(prompts.WasAsked("account balance of 12.50 and 7 loyalty points"));
    EXPECT_EQ(Count("select count(*) from Client where clientid=:id", holder), 1);

    // The balance changes on another workstation while the question is open: nothing goes.
    auto other = Db().OpenAnother();
    prompts.meanwhile = [&] {
        other->Execute("update Client set accountbalance=20 where clientid=:c", {{"c", holder}});
    };
    prompts.Answer(TModalResult::Yes);
    EXPECT_THROW(records.Delete(holder, prompts), EClientRefused);
    EXPECT_EQ(Count("select count(*) from loyaltypoint where clientid=:id", holder), 1);
    EXPECT_EQ(Count("select count(*) from ClientAccount where clientid=:id", holder), 1);

    prompts.meanwhile = nullptr;
    prompts.Answer(TModalResult::Yes);
    EXPECT_EQ(records.Delete(holder, prompts), TClientRecords::TDeleteOutcome::Deleted);
    EXPECT_EQ(Count("select count(*) from loyaltypoint where clientid=:id", holder), 0);
    EXPECT_EQ(Count("select count(*) from ClientAccount where clientid=:id", holder), 0);
    // Deleting an id that is already gone reports Gone instead of throwing.
    EXPECT_EQ(records.Delete(holder, prompts), TClientRecords::TDeleteOutcome::Gone);
}

TEST_F(ClientRecordsDb, FilesKeepTheirBytesUnderAPlainNameAndExtension) {
    const int id = Client("Ann", "Lee");
    // i*7 cut to a char gives every byte value, zeros included, over 70000 bytes, so the body must
    // come back byte for byte.
    QByteArray body(70000, '\0');
    for (int i = 0; i < body.size(); ++i) body[i] = char(i * 7);
    // Only the part after the last slash is kept, and FileName joins name and extension again as
    // "contract.2024.PDF".
    const int file = records.AddFile(id, "/home/ann/Scans/contract.2024.PDF", body);
    records.AddFile(id, "../../.bashrc", "x");
    records.AddFile(id, "notes.t x/t", "y");
    const QList<TClientFileRow> files = records.Files(id);
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].FileName(), "contract.2024.PDF");
    EXPECT_EQ(files[0].size, 70000);
    EXPECT_EQ(records.FileBody(file), body);
    EXPECT_EQ(files[1].name, ".bashrc");  // a dot at the start is no extension
    EXPECT_EQ(files[1].ext, "");
    EXPECT_EQ(files[2].FileName(), "t");  // the folder part goes

    // DeleteFile asks first. No returns false; Yes removes the file, and File then finds nothing.
    prompts.Answer(TModalResult::No);
    EXPECT_FALSE(records.DeleteFile(file, prompts));
    prompts.Answer(TModalResult::Yes);
    EXPECT_TRUE(records.DeleteFile(file, prompts));
    EXPECT_TRUE(prompts.WasAsked("Are you sure you want to delete this file?"));
    EXPECT_FALSE(records.File(file));
}

TEST_F(ClientRecordsDb, ClientTypesAreAnAdministratorsAndStayWhileUsed) {
    // Saving a client type needs the fourth flag, and a blank name is refused even then.
    EXPECT_THROW(records.SaveClientType({0, "Wholesale", "W", false}), EClientRefused);
    TClientRecords admin(C(), TClientRights{true, true, true, true});
    EXPECT_THROW(admin.SaveClientType({0, " ", "W", false}), EClientRefused);
    const int type = admin.SaveClientType({0, "Wholesale", "W", false});
    const int spare = admin.SaveClientType({0, "Spare", "S", true});
    ASSERT_EQ(admin.ClientTypes().size(), 2);
    // Here index 1 is Spare, the type saved with calcCom set.
    EXPECT_TRUE(admin.ClientTypes()[1].calcCom);
    Client("Ann", "Lee", {{"clienttypeid", type}});
    // A type still used by a client is refused with an exception, while an unused one is deleted
    // after a Yes.
    EXPECT_THROW(admin.DeleteClientType(type, prompts), EClientRefused);
    prompts.Answer(TModalResult::Yes);
    EXPECT_TRUE(admin.DeleteClientType(spare, prompts));
    EXPECT_TRUE(prompts.WasAsked("Are you sure you want to delete Spare"));
    EXPECT_EQ(admin.ClientTypes().size(), 1);
}

}  // namespace
