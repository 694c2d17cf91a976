/*
 * Builds the modifier chooser of one order line: the constructor reads the category's modifiers
 * with the price the store gives for each now, then the line's chosen modifiers. Add, Delete and
 * AddBarcode each make one store call and then read the chosen list again, so Chosen shows the
 * stored rows. Once a store call answers that the order is closed, closed_ stays set and later
 * actions do nothing.
 */
#include "orders/modifier_choice.h"

#include "data/fb_database.h"
#include "orders/order_store.h"

TModifierChoice::TModifierChoice(TFbConnection& co, TOrderStore& store, int menuItemId,
                                 int modCatId, bool barcodes)
    : co_(co), store_(store), menuItemId_(menuItemId), barcodes_(barcodes) {
    TQuery m(co_,
             "select modifierid, name from Modifier where modcatid=:modcatid order by modifierid");
    m.Param("modcatid", modCatId);
    m.Open();
    for (; !m.Eof(); m.Next()) {
        const int id = m.FieldByName("modifierid").AsInteger();
        offered_.append({id, m.FieldByName("name").AsString(), store_.ModifierNowPrice(id)});
    }
    ReadChosen();
}

void TModifierChoice::ReadChosen() {
    chosen_.clear();
    // Several MenuMod rows of one modifier show as one entry: their quantities are summed, the
    // highest price is shown, and the entry keeps the place of its earliest row.
    TQuery q(co_,
             "select mm.modifierid, m.name, sum(mm.qty) as qty, max(mm.price) as price from "
             "MenuMod mm join Modifier m on m.modifierid = mm.modifierid where "
             "mm.menuitemid=:menuitemid group by mm.modifierid, m.name order by min(mm.menumodid)");
    q.Param("menuitemid", menuItemId_);
    q.Open();
    for (; !q.Eof(); q.Next())
        chosen_.append({q.FieldByName("modifierid").AsInteger(), q.FieldByName("name").AsString(),
                        q.FieldByName("qty").AsInteger(), q.FieldByName("price").AsFloat()});
}

void TModifierChoice::Add(int offerIndex) {
    // Out-of-range indices and a closed order are ignored without a call to the store.
    if (closed_ || offerIndex < 0 || offerIndex >= offered_.size()) return;
    // A result of 0 marks the order as closed; the chosen list is read again in either case.
    closed_ = store_.AddModifierToLine(menuItemId_, offered_[offerIndex].modifierId) == 0;
    ReadChosen();
}

void TModifierChoice::Delete(int chosenIndex) {
    if (closed_ || chosenIndex < 0 || chosenIndex >= chosen_.size()) return;
    // A false answer from the store marks the order as closed.
    closed_ = !store_.TakeOneModifierFromLine(menuItemId_, chosen_[chosenIndex].modifierId);
    ReadChosen();
}

bool TModifierChoice::AddBarcode(const QString& barcode) {
    const QString code = barcode.trimmed();
    if (code.isEmpty()) return false;
    // The lookup spans all categories; when several modifiers share a barcode, the lowest
    // modifierid is taken.
    TQuery q(co_,
             "select first 1 modifierid from Modifier where barcode=:barcode order by "
             "modifierid");
    q.Param("barcode", code);
    q.Open();
    if (q.IsEmpty() || closed_) return false;
    closed_ = store_.AddModifierToLine(menuItemId_, q.FieldByName("modifierid").AsInteger()) == 0;
    ReadChosen();
    // False also when the store answers that the order is closed.
    return !closed_;
}
