/*
 * Gathers everything a bill or slip template shows for one order into a TDocumentData. That covers
 * the property lines from the source, the order row with its joined names, the client and loyalty
 * points, the lines with their modifiers, the totals and the payments. LoadTotalsOrder supplies
 * the totals input, which is filled in line by line while the document lines are read, so both
 * lists share indexes. CalcTotal runs only after the modifiers are added. The small helpers turn
 * nulls into an empty string, false or nullopt, and a missing order gives nullopt.
 */
#include "documents/document_data.h"

namespace {

// A null field reads as an empty string, so template fields never receive a null.
QString Str(const TQuery& q, const char* field) {
    const TField f = q.FieldByName(QString::fromLatin1(field));
    return f.IsNull() ? QString() : f.AsString();
}

// True only for the text 1 after trimming: " 1" counts, while "0", "Y" and null do not.
bool IsOne(const TQuery& q, const char* field) {
    return Str(q, field).trimmed() == u"1";
}

// Keeps null apart from zero, so an unset balance or limit stays absent instead of becoming 0.
std::optional<double> Num(const TQuery& q, const char* field) {
    const TField f = q.FieldByName(QString::fromLatin1(field));
    if (f.IsNull()) return std::nullopt;
    return f.AsFloat();
}

// An id of 0 or below means none and returns empty without a query, and a missing row also returns
// empty. Table and key are spliced into the SQL text and come only from this file's literals.
QString NameOf(TFbConnection& co, const char* table, const char* key, int id) {
    if (id <= 0) return QString();
    TQuery q(co, QStringLiteral("select name from %1 where %2=:id")
                     .arg(QLatin1String(table), QLatin1String(key)));
    q.Param("id", id);
    q.Open();
    return q.IsEmpty() ? QString() : Str(q, "name");
}

}  // namespace

void SetPropertyLines(TDocumentData& d, const TPropertyIdentity& identity,
                      const TPropertyAddress& address) {
    d.propertyName = identity.Name;
    d.propertyAddress = address.Adr;
    d.propertyZip = address.ZIP;
    d.propertyCity = address.City;
    d.propertyPhone = address.Phone;
    d.propertyFax = address.Fax;
}

std::optional<TDocumentData> LoadDocumentData(TFbConnection& co, int orderId,
                                              const TDocumentSource& source) {
    // The order's totals part; its lines are read with the document's below.
    auto loaded = LoadTotalsOrder(co, orderId, source.worker.id, source.totals);
    if (!loaded) return std::nullopt;
    TTotalsInput& input = loaded->Input;

    TDocumentData d;
    SetPropertyLines(d, source.identity, source.address);
    // State and country names come from the property address and currency ids; an unset id leaves
    // them empty.
    d.propertyState = NameOf(co, "State", "stateid", source.address.StateId);
    d.propertyCountry = NameOf(co, "Country", "countryid", source.totals.Currency.CountryId);
    d.worker = source.worker;
    d.now = source.now;

    TQuery o(co,
             "select o.orderid, o.orderno, o.ordertype, o.status, o.sdate, o.edate, o.persons, "
             "o.chit, o.address, o.clienttypeno, o.partscount, o.clientid, o.waitressid, "
             "t.code as tablecode, ot.name as ordertypename, tg.name as ordertagname, "
             "ct.name as clienttypename, ct.code as clienttypecode, od.disc_name, "
             "w.fname as wfname, w.lname as wlname, w.login as wlogin "
             "from SOrder o left join RTable t on t.tableid=o.tableid "
             "left join OrderType ot on ot.ordertypeid=o.ordertypeid "
             "left join OrderTag tg on tg.ordertagid=o.ordertagid "
             "left join ClientType ct on ct.clienttypeid=o.clienttypeid "
             "left join OrderDisc od on od.orderdiscid=o.orderdiscid "
             "left join Worker w on w.workerid=o.waitressid where o.orderid=:orderid");
    o.Param("orderid", orderId);
    o.Open();
    // The order row is read again with its joins, and no row still gives nullopt.
    if (o.IsEmpty()) return std::nullopt;
    d.orderId = orderId;
    d.orderNo = o.FieldByName("orderno").AsInteger();
    d.kind = o.FieldByName("ordertype").AsInteger();
    d.status = o.FieldByName("status").AsInteger();
    if (!o.FieldByName("sdate").IsNull()) d.startTime = o.FieldByName("sdate").AsDateTime();
    if (!o.FieldByName("edate").IsNull()) d.closeTime = o.FieldByName("edate").AsDateTime();
    d.couverts = Str(o, "persons");
    d.chit = Str(o, "chit");
    d.address = Str(o, "address");
    d.tableNo = Str(o, "tablecode");
    if (!o.FieldByName("clienttypeno").IsNull())
        d.clientTypeNo = o.FieldByName("clienttypeno").AsInteger();
    d.partsCount = o.FieldByName("partscount").AsInteger();
    d.orderTypeName = Str(o, "ordertypename");
    d.orderTagName = Str(o, "ordertagname");
    d.clientTypeName = Str(o, "clienttypename");
    d.clientTypeCode = Str(o, "clienttypecode");
    d.discName = Str(o, "disc_name");
    // A waitress is set only when the order names one and the joined worker row has a login. A
    // waitressid with no matching worker therefore gives no waitress.
    if (!o.FieldByName("waitressid").IsNull() && !o.FieldByName("wlogin").IsNull()) {
        TDocWorker w;
        w.id = o.FieldByName("waitressid").AsInteger();
        w.fname = Str(o, "wfname");
        w.lname = Str(o, "wlname");
        w.login = Str(o, "wlogin");
        d.waitress = w;
    }

    const int clientId =
        o.FieldByName("clientid").IsNull() ? 0 : o.FieldByName("clientid").AsInteger();
    if (clientId > 0) {
        TQuery c(co, "select * from Client where clientid=:clientid");
        c.Param("clientid", clientId);
        c.Open();
        if (!c.IsEmpty()) {
            TDocClient cl;
            cl.fname = Str(c, "fname");
            cl.lname = Str(c, "lname");
            cl.phone = Str(c, "phone");
            cl.fax = Str(c, "fax");
            cl.mobile = Str(c, "mobile");
            cl.email = Str(c, "email");
            cl.street1 = Str(c, "street1");
            cl.street2 = Str(c, "street2");
            cl.notes = Str(c, "notes");
            cl.city = Str(c, "city");
            cl.zip = Str(c, "zip");
            cl.jobTitle = Str(c, "jobtitle");
            cl.company = Str(c, "company");
            cl.code = Str(c, "code");
            cl.barcode = Str(c, "barcode");
            cl.vatId = Str(c, "vatid");
            if (!c.FieldByName("birthdate").IsNull())
                cl.birthDate = c.FieldByName("birthdate").AsDateTime().date();
            cl.accountBalance = Num(c, "accountbalance");
            cl.accountLimit = Num(c, "accountlimit");
            d.client = cl;
        }
        // Points are summed only when the source asks for them; with no point rows the sum is null
        // and reads as 0.
        if (source.readClientPoints) {
            TQuery p(co, "select sum(points) as total from loyaltypoint where clientid=:clientid");
            p.Param("clientid", clientId);
            p.Open();
            d.clientPoints =
                p.FieldByName("total").IsNull() ? 0 : p.FieldByName("total").AsInteger();
        }
    }

    // The lines, once, with the printer of their category and what the totals take of them;
    // their modifiers in one more read.
    TQuery l(co,
             "select m.menuitemid, m.itemid, m.qty, m.price, m.status, m.addtime, m.notes, "
             "m.serialn, m.refundreason, i.name, i.altname, i.note, i.serialized, i.recipe, "
             "i.nondisc, i.nontaxable, i.applytax, i.applytax2, i.applytax3, i.applytax4, "
             "i.vatid, i.cfield1, i.cfield2, i.cfield3, "
             "i.cfield4, i.cfield5, i.cfield6, i.cfield7, i.cfield8, i.cfield9, i.itemcatid, "
             "case when i.largeicon is null then 0 else 1 end as haspicture, "
             "c.name as catname, c.nprinterid from MenuItem m join Item i on i.itemid=m.itemid "
             "left join ItemCat c on c.itemcatid=i.itemcatid where m.orderid=:orderid "
             "order by m.menuitemid + 0");
    l.Param("orderid", orderId);
    l.Open();
    QHash<int, qsizetype> byId;
    // Each line goes to d.lines and its TTotalsLine to input.Lines in the same step, so index i is
    // the same line in both lists. byId maps menuitemid to that index for the modifier pass below.
    // Lines whose item row is missing are dropped by the inner join.
    for (l.First(); !l.Eof(); l.Next()) {
        TDocLine line;
        line.menuItemId = l.FieldByName("menuitemid").AsInteger();
        line.itemId = l.FieldByName("itemid").AsInteger();
        line.qty = l.FieldByName("qty").AsFloat();
        line.price = l.FieldByName("price").AsFloat();
        line.status = l.FieldByName("status").AsInteger();
        if (!l.FieldByName("addtime").IsNull())
            line.addTime = l.FieldByName("addtime").AsDateTime();
        line.notes = Str(l, "notes");
        line.serialN = Str(l, "serialn");
        line.refundReason = Str(l, "refundreason");
        line.name = Str(l, "name");
        line.altName = Str(l, "altname");
        line.note = Str(l, "note");
        line.serialized = Str(l, "serialized") == u"1";
        line.recipe = Str(l, "recipe");
        static const char* const kApply[] = {"applytax", "applytax2", "applytax3", "applytax4"};
        for (int t = 0; t < 4; ++t) line.applyTax[t] = IsOne(l, kApply[t]);
        // Reads cfield1 to cfield9 into cfield[0] to cfield[8].
        for (int f = 0; f < 9; ++f)
            line.cfield[f] = Str(l, QStringLiteral("cfield%1").arg(f + 1).toLatin1().constData());
        line.itemCatId = l.FieldByName("itemcatid").AsInteger();
        line.catName = Str(l, "catname").trimmed();
        line.nprinterId = l.FieldByName("nprinterid").AsInteger();
        line.hasPicture = l.FieldByName("haspicture").AsInteger() != 0;
        line.nonTaxable = IsOne(l, "nontaxable");
        line.vatId = l.FieldByName("vatid").AsInteger();
        byId.insert(line.menuItemId, d.lines.size());
        d.lines.append(line);
        TTotalsLine totalsLine;
        totalsLine.Price = line.price;
        totalsLine.Qty = line.qty;
        totalsLine.NonDisc = IsOne(l, "nondisc");
        totalsLine.NonTaxable = IsOne(l, "nontaxable");
        totalsLine.ApplyTax = line.applyTax;
        input.Lines.append(totalsLine);
    }

    // One query fetches all the order's modifiers, ordered by line and then by menumodid, so each
    // line gets its modifiers in that order.
    TQuery m(co,
             "select mm.menuitemid, mm.qty, mm.price, md.name from MenuItem mi "
             "join MenuMod mm on mm.menuitemid=mi.menuitemid + 0 "
             "left join Modifier md on md.modifierid=mm.modifierid where mi.orderid=:orderid "
             "order by mm.menuitemid + 0, mm.menumodid + 0");
    m.Param("orderid", orderId);
    m.Open();
    for (m.First(); !m.Eof(); m.Next()) {
        const auto it = byId.constFind(m.FieldByName("menuitemid").AsInteger());
        // A modifier whose line was not read above, because its item row is missing, is skipped.
        if (it == byId.constEnd()) continue;
        TDocModifier mod;
        mod.name = Str(m, "name");
        mod.count = m.FieldByName("qty").AsInteger();
        mod.price = m.FieldByName("price").AsFloat();
        d.lines[*it].modifiers.append(mod);
        // Adds count times price to its line's modifier total before CalcTotal runs: a count of 2
        // at 1.50 adds 3.00.
        input.Lines[*it].ModTotal += mod.count * mod.price;
    }
    // Totals are computed once, after every line and modifier is in the input.
    d.totals = CalcTotal(input, source.totals);

    TQuery p(co,
             "select p.paid, p.change, p.authcode, p.transid, p.medianumber, o.name, o.mediatype, "
             "o.fiscname "
             "from OrderPmnt p left join PayOption o on o.payoptionid=p.payoptionid "
             "where p.orderid=:orderid and p.paidforid=0 order by p.orderpmntid");
    // Only rows with paidforid 0 are read, in orderpmntid order. A payment without a pay option
    // keeps an empty name and fiscal name.
    p.Param("orderid", orderId);
    p.Open();
    for (p.First(); !p.Eof(); p.Next()) {
        TDocPayment pay;
        pay.paid = p.FieldByName("paid").AsFloat();
        pay.change = p.FieldByName("change").AsFloat();
        pay.authCode = Str(p, "authcode");
        pay.transId = Str(p, "transid");
        pay.mediaNumber = Str(p, "medianumber");
        pay.name = Str(p, "name");
        pay.fiscName = Str(p, "fiscname");
        pay.mediaType = p.FieldByName("mediatype").AsInteger();
        d.payments.append(pay);
    }
    return d;
}
