/*
 * Exercises the catalogue editors against a temporary demo database: items, item categories and
 * order types are appended, posted and read back, both through the editors and by direct queries
 * on the stored rows. The tests check what a new row is stored with and which posts are refused,
 * such as a duplicate code or a category cycle. They also check that item search binds its text as
 * a value, and that a long item list is fetched piece by piece without losing or repeating rows
 * when rows change between pieces. The last tests cover the icon file names and the delete
 * questions built from names.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "orders/catalogue.h"
#include "support/temp_database.h"

namespace {
struct CatalogueFixture : ::testing::Test {
    // gtest builds the fixture anew for each test, so each test works on its own temporary
    // database made from the demo store.
    TTempDatabase db{TTempDatabase::Store::Demo};
};
}  // namespace

TEST_F(CatalogueFixture, NewItemBearsTheTaxesThatAreSwitchedOnAndIsStoredWithItsKey) {
    // The last argument picks which of the four taxes a new item takes; true, false, true, false
    // is read back below as applytax..applytax4 giving "1010".
    auto items = MakeItemsEditor(db.Connection(), {}, {true, false, true, false});
    items->Open();
    const int before = items->RowCount();
    items->Append();
    items->SetValue(QStringLiteral("name"), QStringLiteral("Tea"));
    items->SetValue(QStringLiteral("price"), QVariant());  // an empty price is stored as 0
    QString error;
    ASSERT_TRUE(items->Post(&error)) << error.toStdString();
    // After Post the new row is current, and its Key is the itemid that the query below looks up.
    const int row = items->Current();
    EXPECT_EQ(items->RowCount(), before + 1);
    TQuery q(db.Connection(),
             QStringLiteral("select applytax, applytax2, applytax3, applytax4, price, "
                            "issaleitem, status from Item where itemid=:id"));
    q.SetParam(QStringLiteral("id"), items->Key(row));
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Field(0).AsString() + q.Field(1).AsString() + q.Field(2).AsString() +
                  q.Field(3).AsString(),
              QStringLiteral("1010"));
    EXPECT_EQ(q.Field(4).AsFloat(), 0.0);
    EXPECT_EQ(q.Field(5).AsString(), QStringLiteral("1"));
    EXPECT_EQ(q.Field(6).AsInteger(), 0);
}

TEST_F(CatalogueFixture, DuplicateCodeIsRefusedButTwoEmptyCodesAreFine) {
    auto items = MakeItemsEditor(db.Connection(), {}, {true, false, false, false});
    items->Open();
    // Reading the first row's code gives a code that is already stored; the assert makes sure the
    // demo row really has one.
    const QString taken = items->Value(0, QStringLiteral("code")).toString();
    ASSERT_FALSE(taken.isEmpty());
    items->Append();
    items->SetValue(QStringLiteral("name"), QStringLiteral("Copy"));
    items->SetValue(QStringLiteral("code"), taken);
    QString error;
    EXPECT_FALSE(items->Post(&error));
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("The list of items already contains an item with this code.")));
    // The refused row stays appended, so clearing its code and posting again stores it. A second
    // item with no code also posts, so empty codes are not compared as duplicates.
    items->SetValue(QStringLiteral("code"), QString());
    EXPECT_TRUE(items->Post(&error)) << error.toStdString();
    items->Append();
    items->SetValue(QStringLiteral("name"), QStringLiteral("Another"));
    EXPECT_TRUE(items->Post(&error)) << error.toStdString();
}

TEST_F(CatalogueFixture, SearchIsBoundAndTakesWildcardsLiterally) {
    auto all = MakeItemsEditor(db.Connection(), {}, {});
    all->Open();
    const QString name = all->Value(0, QStringLiteral("name")).toString();
    // The upper-cased name still finds the item, so search ignores case. "%" and "_" find nothing,
    // so they are not wildcards. The quoted text finds nothing, so it is bound as a value. The 40
    // digits match no item.
    const struct {
        QString text;
        bool findsSome;
    } cases[] = {
        {name.toUpper(), true},
        {QStringLiteral("%"), false},
        {QStringLiteral("_"), false},
        {QStringLiteral("' or 1=1 --"), false},
        {QStringLiteral("1234567890123456789012345678901234567890"), false},
    };
    for (const auto& c : cases) {
        auto found = MakeItemsEditor(db.Connection(), c.text, {});
        found->Open();
        EXPECT_EQ(found->RowCount() > 0, c.findsSome) << c.text.toStdString();
    }
}

// The items window of a big store reads its list a piece at a time as it is scrolled: every
// item comes once, whether rows were added or deleted between two pieces.
TEST_F(CatalogueFixture, BigItemListIsReadInPiecesWithEveryItemOnce) {
    // Names are zero-padded to three digits, Bulk 001 to Bulk 450, which the search at the end
    // depends on.
    db.Connection().ExecuteDirect(
        "execute block as declare i integer = 1; begin while (i <= 450) do begin "
        "insert into Item (itemcatid, name, code) values (1, 'Bulk ' || lpad(:i, 3, '0'), "
        "'K' || :i); i = i + 1; end end");
    auto items = MakeItemsEditor(db.Connection(), {}, {true, false, false, false});
    items->Open();
    // Open reads only the first piece of kAdminFetchRows rows; with 450 extra items there are more
    // to fetch.
    ASSERT_EQ(items->RowCount(), kAdminFetchRows);
    ASSERT_TRUE(items->CanFetchMore());

    // A new item and a deleted one among the rows read so far.
    items->Append();
    items->SetValue(QStringLiteral("name"), QStringLiteral("Aaa new"));
    items->SetValue(QStringLiteral("itemcatid"), 1);
    QString error;
    ASSERT_TRUE(items->Post(&error)) << error.toStdString();
    const int added = items->Key(items->Current());
    items->SetCurrent(3);
    const int deleted = items->Key(3);
    ASSERT_TRUE(items->DeleteCurrent(&error)) << error.toStdString();

    int pieces = 0;
    // The cap of 10 pieces ends the loop if CanFetchMore never turns false; the expectation after
    // the loop then fails instead of hanging.
    while (items->CanFetchMore() && pieces < 10) {
        items->FetchMore();
        items->TakeFetched();
        ++pieces;
    }
    EXPECT_FALSE(items->CanFetchMore());
    QSet<int> keys;
    for (int r = 0; r < items->RowCount(); ++r) {
        EXPECT_FALSE(keys.contains(items->Key(r))) << "twice: " << items->Key(r);
        keys.insert(items->Key(r));
    }
    TQuery all(db.Connection(), "select itemid from Item");
    all.Open();
    QSet<int> stored;
    for (; !all.Eof(); all.Next()) stored.insert(all.Field(0).AsInteger());
    // Equal sets mean no stored item was skipped, the new one is present and the deleted one did
    // not come back.
    EXPECT_EQ(keys, stored);
    EXPECT_TRUE(keys.contains(added));
    EXPECT_FALSE(keys.contains(deleted));

    // A search is answered by the database, from its first piece.
    SetItemsSearch(*items, QStringLiteral("bulk 44"));
    items->Open();
    EXPECT_EQ(items->RowCount(), 10);  // 440 to 449
    EXPECT_FALSE(items->CanFetchMore());
}

TEST_F(CatalogueFixture, CategoryCannotBecomeItsOwnAncestor) {
    auto cats = MakeCategoriesEditor(db.Connection());
    cats->Open();
    cats->Append();
    cats->SetValue(QStringLiteral("name"), QStringLiteral("Parent"));
    ASSERT_TRUE(cats->Post());
    const int parent = cats->Key(cats->Current());
    // A new category gets this btcolor value without one being set.
    EXPECT_EQ(cats->Value(cats->Current(), QStringLiteral("btcolor")).toInt(), 14480885);
    cats->Append();
    cats->SetValue(QStringLiteral("name"), QStringLiteral("Child"));
    cats->SetValue(QStringLiteral("parenticid"), parent);
    ASSERT_TRUE(cats->Post());
    const int child = cats->Key(cats->Current());

    // As the calls show, the arguments are the category and its proposed parent. Giving Parent its
    // own child, or itself, as parent makes a cycle. Giving Child the Parent it already has does
    // not.
    EXPECT_TRUE(WouldBeOwnAncestor(db.Connection(), parent, child));
    EXPECT_TRUE(WouldBeOwnAncestor(db.Connection(), parent, parent));
    EXPECT_FALSE(WouldBeOwnAncestor(db.Connection(), child, parent));
    // Through the editor: the parent row pointed at its child is refused.
    cats->Open();
    // The editor was reopened, so Parent's row is found by its key rather than by an earlier
    // position.
    for (int r = 0; r < cats->RowCount(); ++r)
        if (cats->Key(r) == parent) cats->SetCurrent(r);
    cats->Edit();
    cats->SetValue(QStringLiteral("parenticid"), child);
    QString error;
    EXPECT_FALSE(cats->Post(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Catalogue, IconNamesAndQuestions) {
    // In both examples every character other than letters, digits and spaces is dropped and ".bmp"
    // is appended, so no slash or dot is left before the extension.
    EXPECT_EQ(IconFileName(QStringLiteral("Cafe/Bar #1")), QStringLiteral("CafeBar 1.bmp"));
    EXPECT_EQ(IconFileName(QStringLiteral("../../etc/passwd")), QStringLiteral("etcpasswd.bmp"));
    EXPECT_EQ(DeleteCategoryQuestion(QStringLiteral("Drinks")),
              QStringLiteral("Are you sure you want to delete item category \"Drinks\"?"));
    // Unlike the category question, the order type's name is put in without quotes.
    EXPECT_EQ(DeleteOrderTypeQuestion(QStringLiteral("Take away")),
              QStringLiteral("Are you sure you want to delete Take away?"));
}

TEST_F(CatalogueFixture, NewOrderTypeChargesTipsAndAllTaxes) {
    auto types = MakeOrderTypesEditor(db.Connection());
    types->Open();
    types->Append();
    types->SetValue(QStringLiteral("name"), QStringLiteral("Delivery"));
    ASSERT_TRUE(types->Post());
    // A new order type given only a name gets "1" in chargetips and in each of the four calctax
    // flags.
    for (const char* flag : {"chargetips", "calctax", "calctax2", "calctax3", "calctax4"})
        EXPECT_EQ(types->Value(types->Current(), QString::fromLatin1(flag)).toString(),
                  QStringLiteral("1"))
            << flag;
}
