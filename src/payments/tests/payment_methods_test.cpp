// Editing payment methods.
#include <gtest/gtest.h>

#include "payments/payment_methods.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"

namespace {

// The demo store lists "Account" first and includes "Cash". A new method is renamed and given
// media type 0 through Update, then found again by its id in List.
TEST(PaymentMethods, AddEditAndDeleteWithItsQuestion) {
    TTempDatabase db(TTempDatabase::Store::Demo);
    TPaymentMethods methods(db.Connection());
    QStringList names;
    for (const TPayMethod& m : methods.List()) names << m.Name;
    EXPECT_EQ(names.first(), "Account");
    EXPECT_TRUE(names.contains("Cash"));

    const int id = methods.Add("Voucher", 2);
    methods.Update(id, "Bank voucher", 0);
    TPayMethod added;
    for (const TPayMethod& m : methods.List())
        if (m.PayOptionId == id) added = m;
    EXPECT_EQ(added.Name, "Bank voucher");
    EXPECT_EQ(added.MediaType, 0);

    TScriptedPrompts prompts;
    // Answering No declines the delete after exactly one warning, which quotes the method's
    // current name.
    prompts.Answer(TModalResult::No);
    EXPECT_EQ(methods.Delete(id, prompts), TPaymentMethods::TDeleteResult::Declined);
    ASSERT_EQ(prompts.Questions().size(), 1);
    EXPECT_EQ(prompts.Questions()[0].text, "Delete payment method \"Bank voucher\"?");
    EXPECT_EQ(prompts.Questions()[0].kind, TMsgDlgType::Warning);

    // While a payment row uses the method, Delete reports InUse even when the answer is Yes; once
    // the row is gone, the same answer deletes it.
    db.Connection().Execute(
        "insert into OrderPmnt (orderid, payoptionid, paid, net) "
        "values (1, :p, 1, 1)",
        {{"p", id}});
    prompts.Answer(TModalResult::Yes);
    EXPECT_EQ(methods.Delete(id, prompts), TPaymentMethods::TDeleteResult::InUse);
    db.Connection().Execute("delete from OrderPmnt where payoptionid=:p", {{"p", id}});
    prompts.Answer(TModalResult::Yes);
    EXPECT_EQ(methods.Delete(id, prompts), TPaymentMethods::TDeleteResult::Deleted);
    for (const TPayMethod& m : methods.List()) EXPECT_NE(m.PayOptionId, id);
}

}  // namespace
