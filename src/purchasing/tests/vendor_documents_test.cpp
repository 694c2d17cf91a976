#include "purchasing/vendor_documents.h"

#include "purchasing_fixture.h"

using namespace purchasing_test;
using K = TVoucherKind;

namespace {

// ---- the figures, by a table ----

struct TSpreadCase {
    const char* name;
    QList<TSpreadLine> lines;
    double total;
    QList<double> unitCosts;
};

TEST(VoucherFigures, SpreadGivesEachLineItsShareToTheCent) {
    const QList<TSpreadCase> cases = {
        // Subtotal 100.00, discount 10.00, freight 5.00: 2 x 30.00 enters at 28.50.
        {"discount and freight", {{2, 30}, {1, 40}}, 95, {28.50, 38.00}},
        // Three equal lines sharing 20.00: the cent too many comes off one line.
        {"cents left over", {{1, 10}, {1, 10}, {1, 10}}, 20, {6.66, 6.67, 6.67}},
        // Freight of one cent on two equal lines.
        {"one cent of freight", {{1, 50}, {1, 50}}, 100.01, {50.01, 50.00}},
        // The whole subtotal taken off: every line at 0, none below.
        {"all of it off", {{3, 0.01}, {1, 99.97}}, 0, {0, 0}},
        // A tiny line next to a big one with almost all of it off.
        {"tiny line", {{1, 0.01}, {1, 1000}}, 0.01, {0, 0.01}},
        // Nothing to spread over: the costs stay.
        {"free lines", {{2, 0}}, 5, {0}},
    };
    for (const TSpreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> got = SpreadUnitCosts(c.lines, c.total, 2);
        ASSERT_EQ(got.size(), c.unitCosts.size());
        double value = 0;
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.unitCosts[i], 1e-9) << "line " << i;
            EXPECT_GE(got[i], 0);
            value += got[i] * c.lines[i].qty;
        }
        double subtotal = 0;
        for (const TSpreadLine& l : c.lines) subtotal += l.qty * l.cost;
        if (subtotal > 0) EXPECT_NEAR(value, c.total, 1e-9);
    }
}

TEST(VoucherFigures, DiscountAndPercentFollowEachOther) {
    EXPECT_DOUBLE_EQ(DiscountFromPercent(80.00, 12.345, 2), 9.88);
    EXPECT_DOUBLE_EQ(PercentFromDiscount(80.00, 9.88), 12.35);
    EXPECT_DOUBLE_EQ(DiscountFromPercent(100.00, 5, 2), 5.00);
    EXPECT_DOUBLE_EQ(PercentFromDiscount(0, 3), 0);
}

TEST(VoucherFigures, FileNumbers) {
    EXPECT_EQ(ParseFileNumber(QStringLiteral(" 12.5 ")), 12.5);
    EXPECT_EQ(ParseFileNumber(QStringLiteral("12,5")), 12.5);
    for (const char* bad : {"", "abc", "1,234.5", "1.2.3", "nan", "inf", "1,2,3"})
        EXPECT_FALSE(ParseFileNumber(QLatin1String(bad))) << bad;
}

// ---- documents on the store ----

class VendorDocs : public PurchasingTest {
protected:
    TVendorDocuments docs_{Co(), ledger_, clock_};
    int New(K kind) {
        const TVoucherResult r = docs_.Create(kind);
        EXPECT_TRUE(r.Ok());
        return r.id;
    }
    TVoucherHeader Header(int id) { return docs_.Load(id)->header; }
};

TEST_F(VendorDocs, CodesCountPerKindFromTheGenerator) {
    // Other tests of the process may have made documents already: count from what is there.
    const int lastReceiving = static_cast<int>(Scalar(
        Co(), QStringLiteral("select coalesce(max(code), 0) from VOrder where ordertype = 1")));
    const TVoucherResult po1 = docs_.Create(K::PurchaseOrder);
    const TVoucherResult po2 = docs_.Create(K::PurchaseOrder);
    const TVoucherResult rv = docs_.Create(K::Receiving);
    EXPECT_EQ(po2.code, po1.code + 1);
    EXPECT_EQ(rv.code, lastReceiving + 1);
    EXPECT_NE(po1.id, po2.id);
    const TVoucherHeader h = Header(rv.id);
    EXPECT_EQ(h.kind, K::Receiving);
    EXPECT_EQ(h.status, kVoucherOpen);
    EXPECT_EQ(h.date, clock_.Now().date());
    EXPECT_EQ(docs_.FindByCode(K::Receiving, rv.code), rv.id);
}

// Subtotal 100.00, discount 10.00, freight 5.00: total 95.00, and the lines enter stock with
// their share of it.
TEST_F(VendorDocs, ClosingAReceivingVoucherPostsTheSpreadCosts) {
    const int a = Item(), b = Item();
    const int id = New(K::Receiving);
    ASSERT_TRUE(docs_.AddLine(id, a, 2, 30).Ok());
    ASSERT_TRUE(docs_.AddLine(id, b, 1, 40).Ok());
    ASSERT_TRUE(docs_.SetDiscountAmount(id, 10).Ok());
    ASSERT_TRUE(docs_.SetFreight(id, 5).Ok());
    TVoucherHeader h = Header(id);
    EXPECT_DOUBLE_EQ(h.subtotal, 100);
    EXPECT_DOUBLE_EQ(h.discPerc, 10);
    EXPECT_DOUBLE_EQ(h.total, 95);

    ASSERT_TRUE(docs_.Close(id).Ok());
    EXPECT_EQ(Moves(Co(), a), QStringList{QStringLiteral("3 2 28.50")});
    EXPECT_EQ(Moves(Co(), b), QStringList{QStringLiteral("3 1 38.00")});
    EXPECT_TRUE(Header(id).Closed());

    // Closed is read only, and a second close posts nothing.
    EXPECT_EQ(docs_.Close(id).outcome, TVoucherOutcome::AlreadyClosed);
    EXPECT_EQ(docs_.AddLine(id, a, 1, 1).outcome, TVoucherOutcome::AlreadyClosed);
    EXPECT_EQ(docs_.SetFreight(id, 7).outcome, TVoucherOutcome::AlreadyClosed);
    EXPECT_EQ(Moves(Co(), a).size(), 1);
}

TEST_F(VendorDocs, WithoutSpreadTheLinesKeepTheirCost) {
    docs_.SetOptions({false, 2});
    const int a = Item();
    const int id = New(K::Receiving);
    docs_.AddLine(id, a, 2, 30);
    docs_.SetDiscountPercent(id, 50);
    ASSERT_TRUE(docs_.Close(id).Ok());
    EXPECT_EQ(Moves(Co(), a), QStringList{QStringLiteral("3 2 30.00")});
}

TEST_F(VendorDocs, DiscountStaysWithinTheSubtotal) {
    const int a = Item(), b = Item();
    const int id = New(K::PurchaseOrder);
    docs_.AddLine(id, a, 1, 60);
    const int lineB = docs_.AddLine(id, b, 1, 20).id;
    ASSERT_TRUE(docs_.SetDiscountPercent(id, 12.345).Ok());
    EXPECT_DOUBLE_EQ(Header(id).discount, 9.88);

    for (double percent : {-1.0, 100.0, 150.0})
        EXPECT_EQ(docs_.SetDiscountPercent(id, percent).message, InvalidDiscountText());
    for (double amount : {-0.01, 80.01})
        EXPECT_EQ(docs_.SetDiscountAmount(id, amount).message, InvalidDiscountText());
    EXPECT_DOUBLE_EQ(Header(id).discount, 9.88);

    ASSERT_TRUE(docs_.SetDiscountAmount(id, 80).Ok());
    // Deleting a line leaves a discount no bigger than what is left.
    ASSERT_TRUE(docs_.DeleteLine(id, lineB).Ok());
    const TVoucherHeader h = Header(id);
    EXPECT_DOUBLE_EQ(h.subtotal, 60);
    EXPECT_DOUBLE_EQ(h.discount, 60);
    EXPECT_DOUBLE_EQ(h.discPerc, 100);
    EXPECT_DOUBLE_EQ(h.total, 0);
    EXPECT_EQ(docs_.SetFreight(id, -1).outcome, TVoucherOutcome::Invalid);
}

TEST_F(VendorDocs, ReturnVoucherPostsAndItsDeletionReversesOnce) {
    const int a = Item();
    ledger_.AddToStock(a, 10, 4);
    const int id = New(K::Return);
    docs_.AddLine(id, a, 3, 4);
    ASSERT_TRUE(docs_.Close(id).Ok());
    ASSERT_TRUE(docs_.Delete(id).Ok());
    EXPECT_EQ(Moves(Co(), a),
              (QStringList{QStringLiteral("14 10 4.00"), QStringLiteral("13 -3 4.00"),
                           QStringLiteral("6 3 4.00")}));
    EXPECT_EQ(docs_.Delete(id).outcome, TVoucherOutcome::NotFound);
    EXPECT_FALSE(docs_.Load(id));
    EXPECT_EQ(Scalar(Co(), QStringLiteral("select count(*) from VOItem where vorderid=:id"),
                     {{QStringLiteral("id"), id}}),
              0);
}

// The reversal takes back what was posted, at its cost and at its location, even when the
// ledger works at another location now.
TEST_F(VendorDocs, ReversalUsesThePostedCostAndLocation) {
    const int a = Item();
    const int id = New(K::Receiving);
    docs_.AddLine(id, a, 4, 10);
    docs_.SetFee(id, 2);
    ASSERT_TRUE(docs_.Close(id).Ok());
    ledger_.SetCurrentLocations(0, 2);
    ASSERT_TRUE(docs_.Delete(id).Ok());
    ledger_.SetCurrentLocations(0, 1);
    EXPECT_EQ(Moves(Co(), a),
              (QStringList{QStringLiteral("3 4 10.50"), QStringLiteral("10 -4 10.50")}));
    EXPECT_DOUBLE_EQ(OnHand(Co(), a, 1), 0);
    EXPECT_DOUBLE_EQ(OnHand(Co(), a, 2), 0);
}

TEST_F(VendorDocs, OpenVouchersAndPurchaseOrdersNeverTouchStock) {
    const int a = Item();
    const int open = New(K::Receiving);
    docs_.AddLine(open, a, 5, 1);
    ASSERT_TRUE(docs_.Delete(open).Ok());
    const int po = New(K::PurchaseOrder);
    docs_.AddLine(po, a, 5, 1);
    ASSERT_TRUE(docs_.Close(po).Ok());
    ASSERT_TRUE(docs_.Delete(po).Ok());
    EXPECT_TRUE(Moves(Co(), a).isEmpty());
}

TEST_F(VendorDocs, LinesFollowTheItemsRules) {
    const int phone = Item({.serialized = true});
    const int milk = Item({.hasExpDate = true});
    const int rv = New(K::Receiving);
    // A serialized unit: one, with its number.
    EXPECT_EQ(docs_.AddLine(rv, phone, 2, 100).message, SerializedQtyText());
    EXPECT_EQ(docs_.AddItem(rv, phone).outcome, TVoucherOutcome::Invalid);
    const int line = docs_.AddItem(rv, phone, QStringLiteral("SN-1")).id;
    ASSERT_GT(line, 0);
    EXPECT_EQ(docs_.SetLineQty(rv, line, 2).message, SerializedQtyText());
    EXPECT_DOUBLE_EQ(docs_.Load(rv)->lines.first().qty, 1);
    EXPECT_EQ(docs_.AddItem(rv, phone, QStringLiteral("SN-1")).outcome, TVoucherOutcome::Invalid);
    EXPECT_EQ(docs_.Load(rv)->lines.first().DisplayName(),
              docs_.Load(rv)->lines.first().itemName + QStringLiteral(". Serial #: SN-1"));
    // An item with expiration dates needs its date.
    EXPECT_EQ(docs_.AddItem(rv, milk).outcome, TVoucherOutcome::Invalid);
    EXPECT_TRUE(docs_.AddItem(rv, milk, {}, QDateTime(QDate(2027, 1, 1), QTime(0, 0))).Ok());
    ASSERT_TRUE(docs_.Close(rv).Ok());

    // Sending back: only a unit that is in stock.
    const int ret = New(K::Return);
    EXPECT_EQ(docs_.AddItem(ret, phone, QStringLiteral("SN-2")).outcome, TVoucherOutcome::Invalid);
    EXPECT_TRUE(docs_.AddItem(ret, phone, QStringLiteral("SN-1")).Ok());
    EXPECT_EQ(docs_.AddLine(ret, milk, 1, 1, {}, QDateTime(QDate(2027, 1, 2), QTime(0, 0))).outcome,
              TVoucherOutcome::Invalid);
    // Defaults of the next line: the item's latest line.
    EXPECT_DOUBLE_EQ(docs_.LineDefaults(milk).qty, 1);
    const int po = New(K::PurchaseOrder);
    const int plain = Item();
    docs_.AddLine(po, plain, 6, 2.5);
    EXPECT_DOUBLE_EQ(docs_.LineDefaults(plain).qty, 6);
    EXPECT_DOUBLE_EQ(docs_.LineDefaults(plain).cost, 2.5);
}

// A delivery note with every kind of row that cannot be taken: each is named with its line,
// and nothing is added until the rest is accepted.
TEST_F(VendorDocs, ImportChecksEveryLineAndAddsNothingBeforeAcceptance) {
    const QString tag = QString::number(++itemNo_);
    const int beans = NewItem(Co(), QStringLiteral("Coffee Beans ") + tag);
    const int phone = NewItem(Co(), QStringLiteral("Phone ") + tag, {.serialized = true});
    const int milk = NewItem(Co(), QStringLiteral("Milk ") + tag, {.hasExpDate = true});
    NewItem(Co(), QStringLiteral("Twin ") + tag);
    NewItem(Co(), QStringLiteral("twin ") + tag);
    const QString file = QStringLiteral(
                             "Item,Qty,Cost\n"                   // 1 column names
                             "\"coffee beans %1\",2,\"3,50\"\n"  // 2 good (any case)
                             "\n"                                // 3 empty: left out
                             "Tea %1,1,1\n"                      // 4 unknown item
                             "Coffee Beans %1,two,1\n"           // 5 quantity
                             "Coffee Beans %1,-1,1\n"            // 6 below 0
                             "Coffee Beans %1,1,x\n"             // 7 cost
                             "Phone %1,2,100,SN-9\n"             // 8 serialized, 2 units
                             "Phone %1,1,100\n"                  // 9 no serial number
                             "Phone %1,1,100,SN-9\n"             // 10 good
                             "Phone %1,1,100,SN-9\n"             // 11 serial twice
                             "Milk %1,4,1\n"                     // 12 no date
                             "Milk %1,4,1,,2027-13-01\n"         // 13 not a date
                             "Milk %1,4,1.25,,2027-03-01\n"      // 14 good
                             "Twin %1,1,1\n"                     // 15 two items
                             "Coffee Beans %1,1\n"               // 16 too few fields
                             "\"Coffee Beans %1\"x,1,1\n"        // 17 unreadable
                             "\"Coffee Beans %1\",\"1\n"         // 18 quote left open
                             )
                             .arg(tag);
    const int id = New(K::Receiving);
    const TVoucherImportCheck check =
        docs_.CheckImport(K::Receiving, id, file.toUtf8(), TSeparator::Comma);
    QList<int> badLines;
    for (const TVoucherImportProblem& p : check.problems) badLines << p.line;
    EXPECT_EQ(badLines, (QList<int>{4, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 18}));
    for (const TVoucherImportProblem& p : check.problems)
        EXPECT_TRUE(p.Text().startsWith(QStringLiteral("Line %1: ").arg(p.line)))
            << p.Text().toStdString();
    ASSERT_EQ(check.lines.size(), 3);
    EXPECT_EQ(check.lines[0].line, 2);
    EXPECT_EQ(check.lines[0].itemId, beans);
    EXPECT_DOUBLE_EQ(check.lines[0].cost, 3.5);
    EXPECT_EQ(check.lines[1].itemId, phone);
    EXPECT_EQ(check.lines[1].serialN, QStringLiteral("SN-9"));
    EXPECT_EQ(check.lines[2].itemId, milk);
    EXPECT_EQ(check.lines[2].expDate.date(), QDate(2027, 3, 1));
    EXPECT_TRUE(docs_.Load(id)->lines.isEmpty());

    ASSERT_TRUE(docs_.AddImported(id, check.lines).Ok());
    const TVoucher doc = *docs_.Load(id);
    EXPECT_EQ(doc.lines.size(), 3);
    EXPECT_DOUBLE_EQ(doc.header.subtotal, 7 + 100 + 5);
    // Imported serial numbers count for the next import into the same document.
    EXPECT_EQ(
        docs_
            .CheckImport(K::Receiving, id, QStringLiteral("Phone %1;1;100;SN-9").arg(tag).toUtf8(),
                         TSeparator::Semicolon)
            .problems.size(),
        1);
}

}  // namespace
