/*
 * Tests the row rules used when editing items, workers, clients and similar rows. Some rules query
 * the database: unique item codes and barcodes, and the last administrator. Others need no
 * database: builders of new rows with their default flags, fix-ups before saving, the comp locks
 * on items, and the texts shown for codes, weekdays, names and amounts. Flags are the strings "1"
 * and "0". The database tests share one temporary store for the suite. One test installs a message
 * table and removes it again, because the texts are looked up through that installed table.
 */
#include <gtest/gtest.h>

#include "core/messages.h"
#include "data/row_rules.h"
#include "data/schema.h"
#include "support/temp_database.h"

namespace {

// Item and Worker as the schema creates them, with their key triggers.
class RowRulesDb : public ::testing::Test {
protected:
    // One store serves every test of the suite. SetUp empties the two tables the tests write, so
    // no test sees rows left by another.
    static void SetUpTestSuite() { db_ = new TTempDatabase(TTempDatabase::Store::Plain); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        C().Execute("delete from Item");
        C().Execute("delete from Worker");
    }
    TFbConnection& C() { return db_->Connection(); }
    // Inserts an item and returns the key that the table's trigger assigned, read through the
    // returning clause.
    int AddItem(const QVariant& code, const QVariant& barcode) {
        TQuery q(C(), "insert into Item (code, barcode) values (:code, :barcode) returning itemid");
        q.Param("code", code).Param("barcode", barcode).ExecSQL();
        return q.Field(0).AsInteger();
    }
    int AddWorker(const QString& login, const QString& isadmin) {
        TQuery q(C(),
                 "insert into Worker (login, isadmin) values (:login, :isadmin) returning "
                 "workerid");
        q.Param("login", login).Param("isadmin", isadmin).ExecSQL();
        return q.Field(0).AsInteger();
    }
    static TTempDatabase* db_;
};
TTempDatabase* RowRulesDb::db_ = nullptr;

}  // namespace

TEST_F(RowRulesDb, ItemCodesAndBarcodesAreUniqueWhenNotEmpty) {
    // Item a has an empty code and barcode. Item b has code A1 and a barcode with a valid check
    // digit.
    const int a = AddItem("", "");
    const int b = AddItem("A1", "4006381333931");
    struct Case {
        const char* what;
        QString value;
        QVariant itemId;
        bool ok;
    };
    // Empty values never clash, and an item may keep its own value. A null key and key 0 both
    // count as a new item, so any used value clashes. The comparison is case-sensitive, so a1 does
    // not clash with A1.
    const Case cases[] = {
        {"second empty value", "", a, true},
        {"empty value of a new item", "", QVariant(), true},
        {"an item keeps its own value", "A1", b, true},
        {"another item's value", "A1", a, false},
        {"a new item (no key yet) taking a used value", "A1", QVariant(), false},
        {"a new item (key 0) taking a used value", "A1", 0, false},
        {"values differ by case", "a1", a, true},
        {"an unused value", "B2", a, true},
    };
    for (const Case& c : cases) {
        const TRuleCheck code = CheckItemCodeUnique(C(), c.value, c.itemId);
        EXPECT_EQ(code.ok, c.ok) << "code: " << c.what;
        if (!c.ok) {
            // A refused code carries message 637 and the full two-line text; a refused barcode
            // carries 638.
            EXPECT_EQ(code.messageNumber, 637);
            EXPECT_EQ(code.message,
                      "The list of items already contains an item with this "
                      "code.\nPlease enter another code.");
        }
        // The barcode check reuses the same cases. Where a case uses A1, it uses b's barcode
        // instead, so both columns are expected to give the same outcome.
        const QString barcode = c.value == "A1" ? "4006381333931" : c.value;
        const TRuleCheck bc = CheckItemBarcodeUnique(C(), barcode, c.itemId);
        EXPECT_EQ(bc.ok, c.ok) << "barcode: " << c.what;
        if (!bc.ok) {
            EXPECT_EQ(bc.messageNumber, 638);
        }
    }
}

TEST_F(RowRulesDb, OnlyAdministratorKeepsTheFlag) {
    // admin is the only worker with the flag set to 1; clerk has 0.
    const int admin = AddWorker("admin", "1");
    const int clerk = AddWorker("clerk", "0");

    // Clearing the flag of the only administrator is refused with message 600.
    TRuleCheck r = CheckAdminCanBeCleared(C(), admin);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messageNumber, 600);
    EXPECT_TRUE(r.message.startsWith("You cannot uncheck Is Admin option for this worker.\n"));
    EXPECT_TRUE(CheckAdminCanBeCleared(C(), clerk).ok);  // another admin exists

    // Once clerk is also an administrator, admin's flag may be cleared. After admin is deleted,
    // clerk is the only one again and is refused.
    C().Execute("update Worker set isadmin = '1' where workerid = :id", {{"id", clerk}});
    EXPECT_TRUE(CheckAdminCanBeCleared(C(), admin).ok);
    C().Execute("delete from Worker where workerid = :id", {{"id", admin}});
    EXPECT_FALSE(CheckAdminCanBeCleared(C(), clerk).ok);
    // A worker not saved yet is not one of the administrators.
    EXPECT_TRUE(CheckAdminCanBeCleared(C(), QVariant()).ok);
}

TEST(RowRules, NewRows) {
    // The four booleans set applytax to applytax4 in that order, as "1" or "0".
    const QVariantMap item = NewItemRow({true, false, true, false});
    EXPECT_EQ(item["applytax"], "1");
    EXPECT_EQ(item["applytax2"], "0");
    EXPECT_EQ(item["applytax3"], "1");
    EXPECT_EQ(item["applytax4"], "0");
    for (const char* c : {"nontaxable", "nondisc", "flagged", "choosehostess", "askforprice",
                          "hascomps", "serialized", "hasexpdate", "usepricesched"})
        EXPECT_EQ(item[c], "0") << c;
    for (const char* c : {"issaleitem", "ispurchaseitem", "isstockitem", "returntostock"})
        EXPECT_EQ(item[c], "1") << c;
    EXPECT_EQ(item["price"].toDouble(), 0.0);
    EXPECT_EQ(item["status"].toInt(), 0);
    EXPECT_EQ(item["name"].toString(), "");

    EXPECT_EQ(NewCategoryRow()["btcolor"].toInt(), 14480885);
    EXPECT_EQ(NewModifierRow(7)["modcatid"].toInt(), 7);
    EXPECT_EQ(NewModifierRow(7)["usepricesched"], "0");

    // The first argument names the key column, so one builder serves several schedule tables. A
    // new schedule covers every weekday, so DaysRange gives All Days.
    const QVariantMap sched = NewPriceScheduleRow("modifierid", 4, 2.5);
    EXPECT_EQ(sched["modifierid"].toInt(), 4);
    EXPECT_EQ(sched["price"].toDouble(), 2.5);
    EXPECT_EQ(DaysRange(sched), "All Days");

    const QVariantMap worker = NewWorkerRow();
    for (const char* c :
         {"isadmin", "iswaitress", "ishostess", "iscashier", "isinvclerk", "ispurchman"})
        EXPECT_EQ(worker[c], "0") << c;

    // The argument becomes the account limit, and the balance starts at zero.
    const QVariantMap client = NewClientRow(150);
    EXPECT_EQ(client["accountbalance"].toDouble(), 0.0);
    EXPECT_EQ(client["accountlimit"].toDouble(), 150.0);
    EXPECT_EQ(NewPayOptionRow()["mediatype"].toInt(), 0);
    EXPECT_EQ(NewPayOptionRow()["countmedia"], "0");
    const QDateTime now(QDate(2026, 3, 1), QTime(10, 0));
    EXPECT_EQ(NewGiftCardRow(now)["cdate"].toDateTime(), now);
    EXPECT_EQ(NewNPrinterRow()["cntype"].toInt(), 0);
    EXPECT_EQ(NewShiftRow(12)["workerid"].toInt(), 12);
}

TEST(RowRules, SavingAndCompFlags) {
    QVariantMap item{{"price", QVariant()}, {"itemcatid", QVariant()}};
    // PrepareItemForSave turns a null price or category into 0 and leaves values that are set
    // alone.
    PrepareItemForSave(item);
    EXPECT_EQ(item["price"].toDouble(), 0.0);
    EXPECT_EQ(item["itemcatid"].toInt(), 0);
    QVariantMap priced{{"price", 3.5}, {"itemcatid", 2}};
    PrepareItemForSave(priced);
    EXPECT_EQ(priced["price"].toDouble(), 3.5);
    EXPECT_EQ(priced["itemcatid"].toInt(), 2);

    QVariantMap card{{"amount", 25.0}};
    // A card without a balance gets its amount, 25, as its balance. A balance that is already
    // present, even 0, is kept.
    PrepareGiftCardForSave(card);
    EXPECT_EQ(card["balance"].toDouble(), 25.0);
    QVariantMap used{{"amount", 25.0}, {"balance", 0.0}};
    PrepareGiftCardForSave(used);
    EXPECT_EQ(used["balance"].toDouble(), 0.0);

    // All tax flags are set and serialized is forced on, so SetItemHasComps has flags to clear.
    QVariantMap comp = NewItemRow({true, true, true, true});
    comp["serialized"] = "1";
    EXPECT_FALSE(HasCompsLocksFlags(comp));
    // Turning comps on clears isstockitem, ispurchaseitem and serialized, and HasCompsLocksFlags
    // then reports them as locked.
    SetItemHasComps(comp, true);
    EXPECT_TRUE(HasCompsLocksFlags(comp));
    EXPECT_EQ(comp["isstockitem"], "0");
    EXPECT_EQ(comp["ispurchaseitem"], "0");
    EXPECT_EQ(comp["serialized"], "0");
    SetItemHasComps(comp, false);
    EXPECT_FALSE(HasCompsLocksFlags(comp));
    EXPECT_EQ(comp["isstockitem"], "0");  // unlocked, not reset
}

TEST(RowRules, Checks) {
    EXPECT_FALSE(CheckWorkerLogin("").ok);
    EXPECT_EQ(CheckWorkerLogin("").message, "Login cannot be empty for worker.");
    EXPECT_TRUE(CheckWorkerLogin("anna").ok);

    // Both names are required; if either is empty the check gives message 634 with one fixed text.
    const std::tuple<const char*, const char*, bool> names[] = {
        {"Anna", "Berg", true}, {"", "Berg", false}, {"Anna", "", false}, {"", "", false}};
    for (const auto& [f, l, ok] : names) {
        const TRuleCheck r = CheckPersonNames(f, l);
        EXPECT_EQ(r.ok, ok) << f << "/" << l;
        if (!ok) {
            EXPECT_EQ(r.messageNumber, 634);
            EXPECT_EQ(r.message, "Please specify first name and last name.");
        }
    }
}

TEST(RowRules, CodeTexts) {
    // Codes 0 to 3 have their own texts, while unknown codes such as 7 and -1 read as open.
    const std::pair<int, const char*> statuses[] = {
        {0, "open"}, {1, "closed"}, {2, "reconciled"}, {3, "z-closed"}, {7, "open"}, {-1, "open"}};
    for (const auto& [code, text] : statuses) EXPECT_EQ(StatusName(code), text) << code;

    EXPECT_EQ(PaidForName(0), "Order");
    EXPECT_EQ(PaidForName(1), "Tips");
    EXPECT_EQ(PaidForName(2), "Deposit");
    // Codes 1 to 5 have names, and any other code, including 0 and 9, reads as Card.
    const std::pair<int, const char*> media[] = {
        {1, "Cash"},           {2, "Check"}, {3, "Account"}, {4, "Gift Card"},
        {5, "Loyalty Points"}, {0, "Card"},  {9, "Card"}};
    for (const auto& [code, text] : media) EXPECT_EQ(MediaTypeName(code), text) << code;
    // A null media type counts as 0.
    EXPECT_EQ(PaymentMediaType(QVariant()), 0);
    EXPECT_EQ(PaymentMediaType(3), 3);
    EXPECT_EQ(ItemStatusName(0), "available");
    EXPECT_EQ(ItemStatusName(1), "inaccessible");
    EXPECT_EQ(ItemTypeName(0), "Ordinal Item");
    EXPECT_EQ(ItemTypeName(1), "Gift Card");
    EXPECT_EQ(PrinterTypeName(0), "Windows Driver");
    EXPECT_EQ(PrinterTypeName(1), "OPOS Driver");
    // For kind 1 the amount chooses the text: -5 reads as a deposit and 0 as a withdrawal. Kinds 0
    // and 2 give their own text for the amounts shown.
    EXPECT_EQ(AccountMoveName(0, 12), "Sales Order");
    EXPECT_EQ(AccountMoveName(1, -5), "Deposit into Account");
    EXPECT_EQ(AccountMoveName(1, 0), "Withdraw from Account");
    EXPECT_EQ(AccountMoveName(2, 10), "Room Charge");
    // The id and the name are joined by " - ".
    EXPECT_EQ(IdLdn(3, "Kitchen"), "3 - Kitchen");
}

TEST(RowRules, TranslatedTextsComeFromTheMessageTable) {
    TMessages m;
    // The loaded table replaces the English texts. StatusName(9) falls back to the open text,
    // which is now the translated one, and the weekday and All Days texts come from the table too.
    m.LoadText("[Messages]\n227=offen\n608=Montag\n607=Sonntag\n618=Alle Tage\n");
    InstallMessages(&m);
    EXPECT_EQ(StatusName(9), "offen");
    EXPECT_EQ(DaysRange(TWeekdays{true, false, false, false, false, false, true}),
              "Montag, Sonntag");
    EXPECT_EQ(DaysRange(TWeekdays{true, true, true, true, true, true, true}), "Alle Tage");
    // Installing nullptr brings back the English texts that later tests expect. It runs even when
    // a check above fails, because EXPECT does not leave the test.
    InstallMessages(nullptr);
}

TEST(RowRules, DaysRange) {
    // Weekdays run Monday to Sunday. All seven give All Days and none gives an empty text. Any
    // other set lists the chosen days in week order, separated by ", ".
    const std::pair<TWeekdays, const char*> cases[] = {
        {{true, true, true, true, true, true, true}, "All Days"},
        {{true, false, false, false, false, false, true}, "Monday, Sunday"},
        {{false, false, false, false, false, false, true}, "Sunday"},
        {{false, true, false, true, false, true, false}, "Tuesday, Thursday, Saturday"},
        {{true, true, true, true, true, true, false},
         "Monday, Tuesday, Wednesday, Thursday, Friday, Saturday"},
        {{false, false, false, false, false, false, false}, ""},
    };
    for (const auto& [days, text] : cases) EXPECT_EQ(DaysRange(days), text);

    // The row form reads the d-prefixed columns, where "1" marks a chosen day and "0" or NULL a
    // day that is not chosen.
    const QVariantMap row{{"dmonday", "1"},   {"dtuesday", "0"}, {"dwednesday", "0"},
                          {"dthursday", "0"}, {"dfriday", "1"},  {"dsaturday", QVariant()},
                          {"dsunday", "0"}};
    EXPECT_EQ(DaysRange(row), "Monday, Friday");
}

TEST(RowRules, NamesAndAmounts) {
    // Names are joined by a space, and a company is added in parentheses. An empty last name drops
    // the space, but an empty first name leaves a leading one.
    EXPECT_EQ(FullName("Anna", "Berg", ""), "Anna Berg");
    EXPECT_EQ(FullName("Anna", "", ""), "Anna");
    EXPECT_EQ(FullName("Anna", "Berg", "Berg AB"), "Anna Berg (Berg AB)");
    EXPECT_EQ(FullName("", "Berg", "Berg AB"), " Berg (Berg AB)");

    // The result is the limit minus the balance: 200 - 50 = 150 and 200 - (-20) = 220. A limit of
    // 0 or below, or a null limit or balance, gives no amount.
    EXPECT_EQ(AuthorizedAmount(200.0, 50.0), std::optional<double>(150.0));
    EXPECT_EQ(AuthorizedAmount(200.0, -20.0), std::optional<double>(220.0));
    EXPECT_EQ(AuthorizedAmount(0.0, 50.0), std::nullopt);
    EXPECT_EQ(AuthorizedAmount(-10.0, 0.0), std::nullopt);
    EXPECT_EQ(AuthorizedAmount(QVariant(), 0.0), std::nullopt);
    EXPECT_EQ(AuthorizedAmount(100.0, QVariant()), std::nullopt);

    // Type 1 is formatted by the given money function. Other types show the value as a percent
    // without trailing zeros, so 10 gives "10 %" and 12.5 gives "12.5 %".
    const auto money = [](double v) { return QString("$ %1").arg(v, 0, 'f', 2); };
    EXPECT_EQ(DiscLabel(1, 5, money), "$ 5.00");
    EXPECT_EQ(DiscLabel(0, 10, money), "10 %");
    EXPECT_EQ(DiscLabel(2, 12.5, money), "12.5 %");
}
