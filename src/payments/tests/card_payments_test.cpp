// Card texts (the track a keyboard reader types, the masked number, expiration dates), the kept
// card data of offline payments, and card payments through the payment workflow.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QFile>
#include <QTemporaryDir>

#include "payments/take_payment.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/suite_database.h"
#include "support/temp_database.h"

namespace {

TEST(CardTexts, TrackMaskAndExpiration) {
    struct Typed {
        const char* typed;
        std::optional<QString> track;
    };
    const QList<Typed> typed = {
        {"%B4111111111111111^DOE/JOHN^2607101?;4111111111111111=2607101?",
         QStringLiteral("B4111111111111111^DOE/JOHN^2607101")},
        {"xx%B41^A/B^2607?", QStringLiteral("B41^A/B^2607")},  // before "%" ignored
        {"%B4111111111111111^DOE/JOHN^2607", std::nullopt},    // "?" not arrived yet
        {";4111111111111111=2607101?", std::nullopt},          // no track 1
        {"%?", QString()},
    };
    for (const Typed& t : typed) EXPECT_EQ(Track1FromTyped(t.typed), t.track) << t.typed;

    struct Track {
        const char* track;
        bool ok;
        const char* account;
        const char* expiration;
    };
    const QList<Track> tracks = {
        {"B4111111111111111^DOE/JOHN^2607101", true, "4111111111111111", "07/26"},
        {"B4111 1111 1111 1111^DOE/JOHN^2612", true, "4111111111111111", "12/26"},
        {"B4111111111111111^DOE/JOHN^2613101", false, "", ""},  // month 13
        {"B4111111111111111^DOE/JOHN", false, "", ""},
        {"BABCD^DOE/JOHN^2607", false, "", ""},
    };
    for (const Track& t : tracks) {
        QString account, expiration;
        EXPECT_EQ(CardFromTrack1(t.track, &account, &expiration), t.ok) << t.track;
        if (t.ok) {
            EXPECT_EQ(account, t.account);
            EXPECT_EQ(expiration, t.expiration);
        }
    }

    EXPECT_EQ(MaskCardNumber("4111111111111111"), "************1111");
    EXPECT_EQ(MaskCardNumber("1234"), "1234");
    EXPECT_EQ(MaskCardNumber("12345"), "*2345");
    EXPECT_EQ(MaskCardNumber(""), "");

    EXPECT_EQ(ExpirationText("7", "26"), QStringLiteral("07/26"));
    EXPECT_EQ(ExpirationText("12", "2031"), QStringLiteral("12/31"));
    EXPECT_EQ(ExpirationText("13", "26"), std::nullopt);
    EXPECT_EQ(ExpirationText("0", "26"), std::nullopt);
    EXPECT_EQ(ExpirationText("7", "6"), std::nullopt);
}

// The key is the store's: a card sealed on one workstation opens on any other of the store,
// whatever each keeps of its own.
TEST(CardVault, SealsUnderTheStoreKeyThatEveryWorkstationOfTheStoreHas) {
    QTemporaryDir dir;
    const QByteArray storeKey(32, '\x11');
    TCardVault vault;
    vault.SetStoreKey(storeKey);
    TCardTransData card;
    card.Track1 = "B4111111111111111^DOE/JOHN^2607101";
    const auto sealed = vault.Seal(card);
    ASSERT_TRUE(sealed) << vault.Error().toStdString();
    EXPECT_TRUE(sealed->startsWith("v1:"));
    EXPECT_FALSE(sealed->contains("4111"));

    // Another workstation of the store; only account and expiry come back.
    TCardVault other;
    other.SetStoreKey(storeKey);
    TCardTransData opened;
    opened.Track1 = "left over";
    ASSERT_TRUE(other.Open(*sealed, opened)) << other.Error().toStdString();
    EXPECT_TRUE(opened.Track1.isEmpty());
    EXPECT_EQ(opened.AccountNumber, "4111111111111111");
    EXPECT_EQ(opened.ExpirationDate, "07/26");

    // One bit changed anywhere, or another store's key: refused.
    QByteArray raw = QByteArray::fromBase64(sealed->mid(3).toLatin1());
    for (int at : {0, 14, int(raw.size()) - 1}) {
        QByteArray bent = raw;
        bent[at] = char(bent[at] ^ 1);
        TCardTransData c;
        EXPECT_FALSE(other.Open("v1:" + QString::fromLatin1(bent.toBase64()), c)) << at;
        EXPECT_TRUE(c.AccountNumber.isEmpty());
    }
    TCardVault stranger;
    stranger.SetStoreKey(QByteArray(32, '\x22'));
    TCardTransData c;
    EXPECT_FALSE(stranger.Open(*sealed, c));
    EXPECT_FALSE(stranger.Open("not sealed", c));

    // A store key file that every workstation reads does the same; the till never makes one.
    const QString keyFile = dir.filePath("store.key");
    TCardVault missing(keyFile);
    EXPECT_FALSE(missing.Seal(card));
    EXPECT_TRUE(missing.Error().contains("does not exist")) << missing.Error().toStdString();
    EXPECT_FALSE(QFile::exists(keyFile));
    QFile f(keyFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(storeKey);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TCardVault fromFile(keyFile);
    ASSERT_TRUE(fromFile.Open(*sealed, c)) << fromFile.Error().toStdString();
    f.setPermissions(f.permissions() | QFileDevice::ReadOther);
    TCardVault readable(keyFile);
    EXPECT_FALSE(readable.Open(*sealed, c));
    EXPECT_TRUE(readable.Error().contains("anyone")) << readable.Error().toStdString();
}

TEST(CardVault, WithoutAStoreKeyNothingIsSealedAndOldWorkstationKeysStillOpen) {
    QTemporaryDir dir;
    TCardTransData card;
    card.AccountNumber = "4111111111111111";
    card.ExpirationDate = "07/26";
    TCardVault none;
    EXPECT_FALSE(none.Seal(card));
    EXPECT_TRUE(none.Error().contains("no card key")) << none.Error().toStdString();

    // A card sealed under a workstation's own key of an earlier version still opens there.
    const QByteArray oldKey(32, '\x33');
    const QString oldFile = dir.filePath("card.key");
    QFile f(oldFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(oldKey);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TCardVault earlier(oldFile);
    const auto sealed = earlier.Seal(card);
    ASSERT_TRUE(sealed) << earlier.Error().toStdString();
    TCardVault now;
    now.SetStoreKey(QByteArray(32, '\x11'));
    now.SetOldKeyFile(oldFile);
    TCardTransData opened;
    ASSERT_TRUE(now.Open(*sealed, opened)) << now.Error().toStdString();
    EXPECT_EQ(opened.AccountNumber, "4111111111111111");
    // New cards go under the store key, never the old one.
    const auto fresh = now.Seal(card);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(earlier.Open(*fresh, opened));
}

// A gateway that answers from a queue and records what it was given.
class TFakeGateway : public ICardGateway {
public:
    QList<TCardResult::TOutcome> outcomes;
    QList<TCardTransData> given;
    TCardResult Process(TCardTransData& card) override {
        given << card;
        TCardResult r;
        r.outcome = outcomes.takeFirst();
        r.lines << "gateway line";
        if (r.Approved()) {
            card.AuthCode = "AUTH1";
            card.TransId = "T" + QString::number(given.size());
        }
        return r;
    }
    // How the voids asked for end (Unavailable once the list is used up).
    QList<TCardResult::TOutcome> voids;
    QList<TCardTransData> voided;
    TCardResult Void(const TCardTransData& card) override {
        voided << card;
        TCardResult r;
        r.outcome = voids.isEmpty() ? TCardResult::TOutcome::Unavailable : voids.takeFirst();
        return r;
    }
};

class CardPaymentTest : public TSuiteDatabase<TTempDatabase::Store::Demo> {
protected:
    static constexpr int kOrder = 808;
    static constexpr int kCardOption = 6;  // a card method of the demo store
    void SetUp() override {
        C().Execute("delete from OrderPmnt");
        // The database refuses payment rows while FAIL_PMNT is set on the connection.
        C().Execute(
            "create or alter trigger test_fail_pmnt for OrderPmnt active before insert or update "
            "position 90 as begin if (rdb$get_context('USER_SESSION', 'FAIL_PMNT') = '1') then "
            "new.net = 1 / 0; end");
        vault_.SetStoreKey(QByteArray(32, '\x44'));
        settings_.ProcessCreditCards = true;
        settings_.AcceptOffline = true;
    }

    void TearDown() override { DatabaseFails(false); }
    void DatabaseFails(bool on) {
        TQuery q(C(), QStringLiteral("select rdb$set_context('USER_SESSION', 'FAIL_PMNT', %1) "
                                     "from rdb$database")
                          .arg(on ? "'1'" : "null"));
        q.Open();
    }
    int Rows(const QString& where = "1=1") {
        TQuery q(C(), "select count(*) from OrderPmnt where " + where);
        q.Open();
        return q.Field(0).AsInteger();
    }

    std::unique_ptr<TTakePayment> Make(bool isDeposit = false) {
        // A new journal object on the same file, as a program started again would have.
        journal_ = std::make_unique<TCardJournal>(dir_.filePath("card-journal.jsonl"));
        cards_ = std::make_unique<TCardPayments>(settings_, &gateway_, vault_, *journal_, prompts_);
        cards_->SetCapture([this](TCardTransData& c, bool byReader, bool) {
            EXPECT_TRUE(byReader);
            c.Track1 = swipe_;
            return true;
        });
        auto p = std::make_unique<TTakePayment>(C(), clock_, prompts_, TPaymentSettings{}, session_,
                                                nullptr, cards_.get());
        p->Open(kOrder, 0, isDeposit, 15.98);
        for (int i = 0; i < p->Methods().size(); ++i)
            if (p->Methods()[i].PayOptionId == kCardOption) p->SelectMethod(i);
        return p;
    }
    QVariant Column(const QString& column, int orderPmntId) {
        TQuery q(C(), "select " + column + " from OrderPmnt where orderpmntid=:id");
        q.Param("id", orderPmntId).Open();
        return q.IsEmpty() || q.Field(0).IsNull() ? QVariant() : QVariant(q.Field(0).AsString());
    }

    QTemporaryDir dir_;
    std::unique_ptr<TCardJournal> journal_;
    TCardVault vault_;
    TFakeGateway gateway_;
    TCardSettings settings_;
    std::unique_ptr<TCardPayments> cards_;
    QString swipe_ = "B4111111111111111^DOE/JOHN^2607101";
    TFakeClock clock_;
    TScriptedPrompts prompts_;
    const TWorkerSession session_{7, 3};
};

using TOutcome = TCardResult::TOutcome;

TEST_F(CardPaymentTest, ApprovedCardIsRecordedWithItsResultsAndMaskedNumber) {
    gateway_.outcomes = {TOutcome::Approved};
    auto p = Make();
    EXPECT_EQ(p->AddPayment(20), TTakePayment::TAddResult::AboveDue);  // a card pays no change
    EXPECT_EQ(p->AddPayment(15.98), TTakePayment::TAddResult::Added);
    ASSERT_EQ(gateway_.given.size(), 1);
    EXPECT_DOUBLE_EQ(gateway_.given[0].Amount, 15.98);
    EXPECT_EQ(gateway_.given[0].RefNo, kOrder);
    EXPECT_EQ(gateway_.given[0].Reference, "O808-1");
    ASSERT_EQ(p->Rows().size(), 1);
    const TPaymentRow& row = p->Rows()[0];
    EXPECT_EQ(row.MediaNumber, "************1111");
    EXPECT_EQ(row.AuthCode, "AUTH1");
    EXPECT_FALSE(row.Held);
    EXPECT_EQ(Column("transid", row.OrderPmntId), QVariant("T1"));
    EXPECT_EQ(Column("mediainfo", row.OrderPmntId), QVariant());
    EXPECT_FALSE(p->DeletePayment(row.OrderPmntId));
    EXPECT_TRUE(p->Confirm({}));
}

TEST_F(CardPaymentTest, OnlyACardThatNeverReachedTheGatewayIsTakenOffline) {
    struct Case {
        TOutcome outcome;
        bool acceptOffline;
        TTakePayment::TAddResult result;
    };
    const QList<Case> cases = {
        {TOutcome::NotReached, true, TTakePayment::TAddResult::Added},
        {TOutcome::NotReached, false, TTakePayment::TAddResult::CardNotTaken},
        {TOutcome::Unknown, true, TTakePayment::TAddResult::CardUnknown},
        {TOutcome::Declined, true, TTakePayment::TAddResult::CardNotTaken},
        {TOutcome::Voided, true, TTakePayment::TAddResult::CardNotTaken},
        {TOutcome::Unavailable, true, TTakePayment::TAddResult::CardNotTaken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        C().Execute("delete from OrderPmnt");
        settings_.AcceptOffline = c.acceptOffline;
        gateway_.outcomes = {c.outcome};
        auto p = Make();
        EXPECT_EQ(p->AddPayment(10), c.result);
        EXPECT_EQ(p->Rows().size(), c.result == TTakePayment::TAddResult::Added ? 1 : 0);
    }
}

TEST_F(CardPaymentTest, HeldCardIsProcessedBeforeTheOrderClosesAndItsDataCleared) {
    gateway_.outcomes = {TOutcome::NotReached, TOutcome::NotReached, TOutcome::Approved};
    auto p = Make();
    ASSERT_EQ(p->AddPayment(15.98), TTakePayment::TAddResult::Added);
    const int id = p->Rows()[0].OrderPmntId;
    EXPECT_TRUE(p->Rows()[0].Held);
    EXPECT_EQ(p->Rows()[0].MediaNumber, "************1111");
    const QString kept = Column("mediainfo", id).toString();
    EXPECT_TRUE(kept.startsWith("v1:"));
    EXPECT_FALSE(kept.contains("4111"));

    // The worker declines: the order stays open.
    prompts_.Answer(TModalResult::No);
    EXPECT_FALSE(p->Confirm({}));
    EXPECT_TRUE(prompts_.WasAsked("There is unprocessed credit card payment for this order."));
    EXPECT_EQ(prompts_.Messages().last(),
              "Cannot close order: there is unprocessed credit card payment.");

    // Still unreachable, then processed: the kept data goes, the results come.
    prompts_.Answer(TModalResult::Yes);
    prompts_.Answer(TModalResult::Yes);
    EXPECT_TRUE(p->Confirm({}));
    ASSERT_EQ(gateway_.given.size(), 3);
    for (int i : {1, 2}) {
        EXPECT_EQ(gateway_.given[i].Reference, QStringLiteral("P%1").arg(id));  // one per row
        EXPECT_EQ(gateway_.given[i].AccountNumber, "4111111111111111");
        EXPECT_EQ(gateway_.given[i].ExpirationDate, "07/26");
        EXPECT_TRUE(gateway_.given[i].Track1.isEmpty());
        EXPECT_DOUBLE_EQ(gateway_.given[i].Amount, 15.98);
    }
    EXPECT_EQ(Column("mediainfo", id), QVariant());
    EXPECT_EQ(Column("authcode", id), QVariant("AUTH1"));
    EXPECT_FALSE(p->Rows()[0].Held);
}

TEST_F(CardPaymentTest, DeletingAHeldPaymentTakesItsCardDataWithIt) {
    gateway_.outcomes = {TOutcome::NotReached};
    auto p = Make();
    ASSERT_EQ(p->AddPayment(5), TTakePayment::TAddResult::Added);
    ASSERT_TRUE(p->DeletePayment(p->Rows()[0].OrderPmntId));
    TQuery q(C(), "select count(*) from OrderPmnt where mediainfo is not null");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);
}

// The database fails after the approval: the charge is voided where the gateway can, and
// otherwise recorded from the journal on the disk at the next payment, never charged again.
TEST_F(CardPaymentTest, AnApprovedChargeTheDatabaseRefusesIsVoidedOrRecordedLater) {
    gateway_.outcomes = {TOutcome::Approved};
    gateway_.voids = {TOutcome::Voided};
    auto p = Make();
    DatabaseFails(true);
    EXPECT_EQ(p->AddPayment(15.98), TTakePayment::TAddResult::CardNotRecorded);
    DatabaseFails(false);
    ASSERT_EQ(gateway_.voided.size(), 1);
    EXPECT_EQ(gateway_.voided[0].TransId, "T1");
    EXPECT_EQ(gateway_.voided[0].Reference, "O808-1");
    EXPECT_TRUE(prompts_.Messages().last().contains("voided"))
        << prompts_.Messages().last().toStdString();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(journal_->Pending().isEmpty());

    // The gateway cannot void: the charge waits on the disk, and the next payment window
    // (after a restart) records it before anything else; the card is not charged again.
    gateway_.outcomes = {TOutcome::Approved};
    gateway_.voids = {TOutcome::Unknown};
    prompts_.Reset();
    DatabaseFails(true);
    EXPECT_EQ(p->AddPayment(15.98), TTakePayment::TAddResult::CardNotRecorded);
    DatabaseFails(false);
    EXPECT_TRUE(prompts_.Messages().last().contains("keeps the charge"))
        << prompts_.Messages().last().toStdString();
    EXPECT_EQ(Rows(), 0);
    ASSERT_EQ(journal_->Pending().size(), 1);
    p.reset();
    auto again = Make();
    ASSERT_EQ(again->Rows().size(), 1);
    const TPaymentRow& row = again->Rows()[0];
    EXPECT_DOUBLE_EQ(row.Paid, 15.98);
    EXPECT_DOUBLE_EQ(row.Net, 15.98);
    EXPECT_EQ(row.AuthCode, "AUTH1");
    EXPECT_EQ(row.TransId, "T2");
    EXPECT_EQ(row.MediaNumber, "************1111");
    EXPECT_EQ(Column("workerid", row.OrderPmntId), QVariant("7"));
    EXPECT_TRUE(journal_->Pending().isEmpty());
    EXPECT_EQ(gateway_.given.size(), 2);
    EXPECT_TRUE(again->Confirm({}));
    Make();  // recorded once
    EXPECT_EQ(Rows(), 1);
}

TEST_F(CardPaymentTest, AHeldCardWhoseResultCannotBeWrittenIsNeverChargedTwice) {
    gateway_.outcomes = {TOutcome::NotReached, TOutcome::Approved};
    auto p = Make();
    ASSERT_EQ(p->AddPayment(15.98), TTakePayment::TAddResult::Added);
    const int id = p->Rows()[0].OrderPmntId;
    ASSERT_TRUE(p->Rows()[0].Held);

    // Charged, then the database refuses the result and the charge cannot be voided.
    prompts_.Answer(TModalResult::Yes);
    DatabaseFails(true);
    EXPECT_FALSE(p->Confirm({}));
    DatabaseFails(false);
    EXPECT_EQ(gateway_.given.size(), 2);
    EXPECT_EQ(Rows("mediainfo is not null"), 1);

    // Tried again: the kept approval is written, nothing is charged, and the order may close.
    prompts_.Reset();
    EXPECT_TRUE(p->Confirm({}));
    EXPECT_EQ(gateway_.given.size(), 2);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Column("authcode", id), QVariant("AUTH1"));
    EXPECT_EQ(Column("transid", id), QVariant("T2"));
    EXPECT_EQ(Column("mediainfo", id), QVariant());
    EXPECT_FALSE(prompts_.WasAsked("There is unprocessed credit card payment for this order."));
}

// "Saved for later processing" only once the card is sealed; a negative amount is never a
// sale.
TEST_F(CardPaymentTest, NothingIsSaidSavedOrSentThatWasNot) {
    vault_.SetStoreKey({});  // no store key
    gateway_.outcomes = {TOutcome::NotReached};
    auto offline = Make();
    EXPECT_EQ(offline->AddPayment(10), TTakePayment::TAddResult::CardNotTaken);
    EXPECT_EQ(Rows(), 0);
    const QString shown = prompts_.Messages().join('|');
    EXPECT_FALSE(shown.contains("saved for later")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("no card key")) << shown.toStdString();

    // A deposit takes a minus sign; a card never sends one.
    auto deposit = Make(true);
    gateway_.given.clear();
    EXPECT_EQ(deposit->AddPayment(-5), TTakePayment::TAddResult::NegativeCard);
    EXPECT_TRUE(gateway_.given.isEmpty());
    EXPECT_EQ(Rows(), 0);
}

}  // namespace
