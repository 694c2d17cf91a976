// A category of thousands of items in the program's order window: a page of tiles at a time,
// paged with the window's own buttons to the very last item, which is then sold.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSet>
#include <QTableWidget>

#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

constexpr int kItems = 5000;

struct BigCatalogueCase {
    const char* name;
    const char* mainLines;
};

// Item i of the category is named "Jar " and i mod 2500 (each name twice, told apart by key);
// its code is "P" and i in five digits, none for every thousandth item (they come first by
// code). Either way the last item is item 4999.
struct UiBigCatalogue : ::testing::TestWithParam<BigCatalogueCase> {
    TTempDatabase db{TTempDatabase::Store::Plain};
    TFakeClock clock;
    TStoreRows rows{db.Connection()};
    TTill till{clock};

    void SetUp() override {
        SetAdminPassword(db.Connection(), TTill::kPassword);
        db.Connection().ExecuteDirect(
            QStringLiteral(
                "execute block as declare i integer = 1; declare c integer; begin "
                "insert into ItemCat (name) values ('Pantry') returning itemcatid into :c; "
                "while (i <= %1) do begin "
                "insert into Item (itemcatid, name, code, price, isstockitem) values (:c, "
                "'Jar ' || lpad(mod(:i, 2500), 4, '0'), "
                "iif(mod(:i, 1000) = 0, null, 'P' || lpad(:i, 5, '0')), 1 + :i / 100.0, '0'); "
                "i = i + 1; end end")
                .arg(kItems));
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                               QString::fromLatin1(GetParam().mainLines)));
        till.window->resize(1024, 768);
        Settle();
    }

    static void Settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }

    int ItemNo(int i) {
        TQuery q(db.Connection(), "select itemid from Item where code=:code");
        q.Param("code", QStringLiteral("P%1").arg(i, 5, 10, QChar(u'0'))).Open();
        return q.IsEmpty() ? -1 : q.Field(0).AsInteger();
    }

    // The visible tile whose caption starts with text.
    static QPushButton* Tile(TfrmOrder& frm, const QString& text) {
        for (QPushButton* b : frm.findChildren<QPushButton*>())
            if (b->isVisible() && b->text().startsWith(text)) return b;
        return nullptr;
    }
};

TEST_P(UiBigCatalogue, PagesToTheLastItemAndSellsIt) {
    TfrmOrder* frm = till.Order();
    ASSERT_NE(frm, nullptr);
    QPushButton* pantry = Tile(*frm, QStringLiteral("Pantry"));
    ASSERT_NE(pantry, nullptr);
    QTest::mouseClick(pantry, Qt::LeftButton);
    Settle();
    TOrderEntry* entry = till.Entry();
    ASSERT_NE(entry, nullptr);

    // One page of tiles, never a widget per item.
    const int pageSize = int(entry->Items().size());
    EXPECT_GE(pageSize, 4);
    EXPECT_LE(pageSize, 60);
    EXPECT_LE(frm->findChildren<QPushButton*>().size(), 250);
    EXPECT_FALSE(frm->btnItemsPrev->isEnabled());
    ASSERT_TRUE(frm->btnItemsNext->isVisible());

    // Every item once, in order, page after page.
    QSet<int> seen;
    int pages = 1;
    for (const TCatalogueItem& i : entry->Items()) seen.insert(i.itemId);
    while (frm->btnItemsNext->isEnabled() && pages <= kItems) {
        const QString firstBefore = entry->Items().first().name;
        QTest::mouseClick(frm->btnItemsNext, Qt::LeftButton);
        Settle();
        ++pages;
        ASSERT_FALSE(entry->Items().isEmpty());
        for (const TCatalogueItem& i : entry->Items())
            EXPECT_TRUE(!seen.contains(i.itemId)) << "shown twice: " << i.name.toStdString();
        for (const TCatalogueItem& i : entry->Items()) seen.insert(i.itemId);
        if (QString::fromLatin1(GetParam().name) == u"ByName") {
            EXPECT_LE(firstBefore, entry->Items().first().name);
        }
        ASSERT_LE(int(entry->Items().size()), 60);
    }
    EXPECT_EQ(seen.size(), kItems);
    EXPECT_TRUE(frm->btnItemsPrev->isEnabled());
    EXPECT_TRUE(frm->lblItemsPage->text().endsWith(QString::number(kItems)))
        << frm->lblItemsPage->text().toStdString();

    // The last tile is item 4999: sold with a touch.
    const int last = ItemNo(4999);
    ASSERT_EQ(entry->Items().last().itemId, last);
    // The last tile of the page, the lowest and rightmost (two items share each name).
    QPushButton* tile = nullptr;
    auto place = [frm](QPushButton* b) { return b->mapTo(frm, QPoint(0, 0)); };
    for (QPushButton* b :
         frm->findChild<QWidget*>(QStringLiteral("pnlItems"))->findChildren<QPushButton*>())
        if (b->isVisible() && (!tile || place(b).y() > place(tile).y() ||
                               (place(b).y() == place(tile).y() && place(b).x() > place(tile).x())))
            tile = b;
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->text().startsWith(entry->Items().last().name));
    QTest::mouseClick(tile, Qt::LeftButton);
    Settle();
    const int order = rows.NewestOrder();
    EXPECT_EQ(rows.Int("select count(*) from MenuItem where orderid=:id and itemid=" +
                           QString::number(last),
                       order),
              1);
    EXPECT_EQ(frm->grdLines->rowCount(), 1);
    // The page stays where it was after the sale, and pages back.
    EXPECT_EQ(entry->Items().last().itemId, last);
    const int firstOfLast = entry->FirstItemPosition();
    QTest::mouseClick(frm->btnItemsPrev, Qt::LeftButton);
    Settle();
    EXPECT_LT(entry->FirstItemPosition(), firstOfLast);
    EXPECT_TRUE(frm->btnItemsNext->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Sorts, UiBigCatalogue,
                         ::testing::Values(BigCatalogueCase{"ByCode", ""},
                                           BigCatalogueCase{"ByName", "SortItemsByName=1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
