/*
 * Reads, adds, renames and removes PayOption rows through queries on the shared connection co_.
 * List returns every row sorted by name. Add takes the new key from the insert's returning clause.
 * Delete asks the user first and only then checks OrderPmnt, refusing with InUse when any payment
 * uses the method.
 */
#include "payments/payment_methods.h"

QList<TPayMethod> TPaymentMethods::List() {
    QList<TPayMethod> out;
    // Sorting by payoptionid after name gives methods that share a name a fixed order.
    TQuery q(co_, "select payoptionid, name, mediatype from PayOption order by name, payoptionid");
    q.Open();
    for (; !q.Eof(); q.Next()) {
        out.append({q.FieldByName("payoptionid").AsInteger(), q.FieldByName("name").AsString(),
                    q.FieldByName("mediatype").AsInteger()});
    }
    return out;
}

int TPaymentMethods::Add(const QString& name, int mediaType) {
    TQuery q(co_,
             "insert into PayOption (name, mediatype) values (:name, :mediatype) "
             "returning payoptionid");
    q.Param("name", name).Param("mediatype", mediaType).ExecSQL();
    // Field 0 is the payoptionid that the returning clause hands back.
    return q.Field(0).AsInteger();
}

void TPaymentMethods::Update(int payOptionId, const QString& name, int mediaType) {
    TQuery q(co_,
             "update PayOption set name=:name, mediatype=:mediatype where "
             "payoptionid=:payoptionid");
    q.Param("name", name).Param("mediatype", mediaType).Param("payoptionid", payOptionId);
    q.ExecSQL();
}

TPaymentMethods::TDeleteResult TPaymentMethods::Delete(int payOptionId, IPrompts& prompts) {
    TQuery n(co_, "select name from PayOption where payoptionid=:payoptionid");
    n.Param("payoptionid", payOptionId).Open();
    // When no row matches, the prompt still appears, with an empty name.
    const QString name = n.IsEmpty() ? QString() : n.FieldByName("name").AsString();
    if (prompts.ShowMessageDialog(QStringLiteral("Delete payment method \"%1\"?").arg(name),
                                  TMsgDlgType::Warning, TMsgDlgButtons::YesNo) != TModalResult::Yes)
        return TDeleteResult::Declined;
    // first 1 stops at the first payment found, since only whether one exists matters.
    TQuery used(co_, "select first 1 orderpmntid from OrderPmnt where payoptionid=:payoptionid");
    used.Param("payoptionid", payOptionId).Open();
    if (!used.IsEmpty()) {
        prompts.ShowError("This payment method has payments and cannot be deleted.");
        return TDeleteResult::InUse;
    }
    TQuery d(co_, "delete from PayOption where payoptionid=:payoptionid");
    d.Param("payoptionid", payOptionId).ExecSQL();
    return TDeleteResult::Deleted;
}
