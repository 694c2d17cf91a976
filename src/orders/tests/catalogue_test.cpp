#include <gtest/gtest.h>

#include "orders/catalogue.h"
#include "support/temp_database.h"

namespace {
struct CatalogueFixture : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Demo};
};
}  // namespace

TEST_F(CatalogueFixture, NewItemBearsTheTaxesThatAreSwitchedOnAndIsStoredWithItsKey) {
    auto items = MakeItemsEditor(db.Connection(), {}, {true, false, true, false});
    items->Open();
    const int before = items->RowCount();
    items->Append();
    items->SetValue(QStringLiteral("name"), QStringLiteral("Tea"));
    items->SetValue(QStringLiteral("price"), QVariant());  // an empty price is stored as 0
    QString error;
    ASSERT_TRUE(items->Post(&error)) << error.toStdString();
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
    const QString taken = items->Value(0, QStringLiteral("code")).toString();
    ASSERT_FALSE(taken.isEmpty());
    items->Append();
    items->SetValue(QStringLiteral("name"), QStringLiteral("Copy"));
    items->SetValue(QStringLiteral("code"), taken);
    QString error;
    EXPECT_FALSE(items->Post(&error));
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("The list of items already contains an item with this code.")));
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

TEST_F(CatalogueFixture, CategoryCannotBecomeItsOwnAncestor) {
    auto cats = MakeCategoriesEditor(db.Connection());
    cats->Open();
    cats->Append();
    cats->SetValue(QStringLiteral("name"), QStringLiteral("Parent"));
    ASSERT_TRUE(cats->Post());
    const int parent = cats->Key(cats->Current());
    EXPECT_EQ(cats->Value(cats->Current(), QStringLiteral("btcolor")).toInt(), 14480885);
    cats->Append();
    cats->SetValue(QStringLiteral("name"), QStringLiteral("Child"));
    cats->SetValue(QStringLiteral("parenticid"), parent);
    ASSERT_TRUE(cats->Post());
    const int child = cats->Key(cats->Current());

    EXPECT_TRUE(WouldBeOwnAncestor(db.Connection(), parent, child));
    EXPECT_TRUE(WouldBeOwnAncestor(db.Connection(), parent, parent));
    EXPECT_FALSE(WouldBeOwnAncestor(db.Connection(), child, parent));
    // Through the editor: the parent row pointed at its child is refused.
    cats->Open();
    for (int r = 0; r < cats->RowCount(); ++r)
        if (cats->Key(r) == parent) cats->SetCurrent(r);
    cats->Edit();
    cats->SetValue(QStringLiteral("parenticid"), child);
    QString error;
    EXPECT_FALSE(cats->Post(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Catalogue, IconNamesAndQuestions) {
    EXPECT_EQ(IconFileName(QStringLiteral("Cafe/Bar #1")), QStringLiteral("CafeBar 1.bmp"));
    EXPECT_EQ(IconFileName(QStringLiteral("../../etc/passwd")), QStringLiteral("etcpasswd.bmp"));
    EXPECT_EQ(DeleteCategoryQuestion(QStringLiteral("Drinks")),
              QStringLiteral("Are you sure you want to delete item category \"Drinks\"?"));
    EXPECT_EQ(DeleteOrderTypeQuestion(QStringLiteral("Take away")),
              QStringLiteral("Are you sure you want to delete Take away?"));
}

TEST_F(CatalogueFixture, NewOrderTypeChargesTipsAndAllTaxes) {
    auto types = MakeOrderTypesEditor(db.Connection());
    types->Open();
    types->Append();
    types->SetValue(QStringLiteral("name"), QStringLiteral("Delivery"));
    ASSERT_TRUE(types->Post());
    for (const char* flag : {"chargetips", "calctax", "calctax2", "calctax3", "calctax4"})
        EXPECT_EQ(types->Value(types->Current(), QString::fromLatin1(flag)).toString(),
                  QStringLiteral("1"))
            << flag;
}
