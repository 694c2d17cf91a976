/*
 * Reads and writes the Vendor table. Find and Load select the kColumns list and turn each row into
 * a TVendor through VendorOf, which relies on that column order. Save inserts or updates one row
 * and binds empty texts as null, and Named matches display names against the list Find returns.
 * MakeVendorsEditor builds a grid editor on the same table with its own search query;
 * SetVendorsSearch sets that query's parameters and is called once at creation.
 */
#include "purchasing/vendors.h"

#include "data/table_editor.h"

namespace {

// VendorOf reads columns in this order: vendorid at 0, then the thirteen texts in the order of its
// fields array.
const char* const kColumns =
    "vendorid, fname, lname, company, jobtitle, phone, mobile, fax, email, street1, street2, "
    "city, zip, notes";

TVendor VendorOf(const TQuery& q) {
    TVendor v;
    v.id = q.Field(0).AsInteger();
    // Field i+1 goes to fields[i], so field 1 is fname and field 13 is notes. Adding a column
    // means changing kColumns, this array and the count 13 together.
    QString* fields[] = {&v.fname, &v.lname,   &v.company, &v.jobtitle, &v.phone, &v.mobile, &v.fax,
                         &v.email, &v.street1, &v.street2, &v.city,     &v.zip,   &v.notes};
    for (int i = 0; i < 13; ++i) *fields[i] = q.Field(i + 1).AsString();
    return v;
}

// An empty text is bound as a null QVariant rather than as an empty string.
QVariant Text(const QString& s) {
    return s.isEmpty() ? QVariant() : QVariant(s);
}

}  // namespace

// Company wins when it has non-space text. Otherwise first and last name are joined, and the outer
// trim drops the space when one is empty: fname "Ann" with lname "" gives "Ann".
QString TVendor::DisplayName() const {
    if (!company.trimmed().isEmpty()) return company.trimmed();
    return (fname.trimmed() + u' ' + lname.trimmed()).trimmed();
}

QList<TVendor> TVendors::Find(const QString& text) {
    TQuery q(co_, QStringLiteral("select %1 from Vendor where :text = '' or "
                                 "upper(fname) containing :text or upper(lname) containing :text "
                                 "or upper(company) containing :text or upper(phone) containing "
                                 ":text or upper(mobile) containing :text or upper(fax) containing "
                                 ":text order by lname, vendorid")
                      .arg(QLatin1String(kColumns)));
    // The text is trimmed and uppercased and compared with uppercased columns by containing, so
    // matching is a case-insensitive substring search. An empty text makes ":text = ''" true and
    // returns every vendor, ordered by last name, then id.
    q.SetParam(QStringLiteral("text"), text.trimmed().toUpper());
    q.Open();
    QList<TVendor> out;
    for (; !q.Eof(); q.Next()) out.append(VendorOf(q));
    return out;
}

std::optional<TVendor> TVendors::Load(int id) {
    TQuery q(
        co_,
        QStringLiteral("select %1 from Vendor where vendorid = :id").arg(QLatin1String(kColumns)));
    q.SetParam(QStringLiteral("id"), id);
    q.Open();
    // nullopt when no vendor has this id.
    if (q.IsEmpty()) return std::nullopt;
    return VendorOf(q);
}

// An id above 0 updates that row; otherwise a new row is inserted. Both return vendorid through
// RETURNING, and 0 comes back when no row was returned, such as an update of an id that no longer
// exists.
int TVendors::Save(const TVendor& v) {
    const QString sql =
        v.id > 0 ? QStringLiteral(
                       "update Vendor set fname = :fname, lname = :lname, company = :company, "
                       "jobtitle = :jobtitle, phone = :phone, mobile = :mobile, fax = :fax, "
                       "email = :email, street1 = :street1, street2 = :street2, city = :city, "
                       "zip = :zip, notes = :notes where vendorid = :id returning vendorid")
                 : QStringLiteral(
                       "insert into Vendor (fname, lname, company, jobtitle, phone, mobile, fax, "
                       "email, street1, street2, city, zip, notes) values (:fname, :lname, "
                       ":company, :jobtitle, :phone, :mobile, :fax, :email, :street1, :street2, "
                       ":city, :zip, :notes) returning vendorid");
    TQuery q(co_, sql);
    // Only the update statement has an :id parameter.
    if (v.id > 0) q.SetParam(QStringLiteral("id"), v.id);
    q.SetParam(QStringLiteral("fname"), Text(v.fname));
    q.SetParam(QStringLiteral("lname"), Text(v.lname));
    q.SetParam(QStringLiteral("company"), Text(v.company));
    q.SetParam(QStringLiteral("jobtitle"), Text(v.jobtitle));
    q.SetParam(QStringLiteral("phone"), Text(v.phone));
    q.SetParam(QStringLiteral("mobile"), Text(v.mobile));
    q.SetParam(QStringLiteral("fax"), Text(v.fax));
    q.SetParam(QStringLiteral("email"), Text(v.email));
    q.SetParam(QStringLiteral("street1"), Text(v.street1));
    q.SetParam(QStringLiteral("street2"), Text(v.street2));
    q.SetParam(QStringLiteral("city"), Text(v.city));
    q.SetParam(QStringLiteral("zip"), Text(v.zip));
    q.SetParam(QStringLiteral("notes"), Text(v.notes));
    q.ExecSQL();
    return q.IsEmpty() ? 0 : q.Field(0).AsInteger();
}

void TVendors::Delete(int id) {
    co_.Execute(QStringLiteral("delete from Vendor where vendorid = :id"),
                {{QStringLiteral("id"), id}});
}

// Compares whole display names, trimmed and lowercased, against the list Find() returns with no
// argument. Two vendors with the same name both come back; no match gives an empty list.
QList<int> TVendors::Named(const QString& name) {
    QList<int> out;
    const QString wanted = name.trimmed().toLower();
    for (const TVendor& v : Find())
        if (v.DisplayName().toLower() == wanted) out.append(v.id);
    return out;
}

std::unique_ptr<TTableEditor> MakeVendorsEditor(TFbConnection& co) {
    // The query uses an :everything flag instead of testing :t for emptiness. The columns from
    // jobtitle on are given no caption.
    auto editor = std::make_unique<TTableEditor>(
        co, QStringLiteral("Vendor"), QStringLiteral("vendorid"),
        QStringLiteral("select * from Vendor where :everything = 1 or upper(fname) containing "
                       ":t or upper(lname) containing :t or upper(company) containing :t or "
                       "upper(phone) containing :t or upper(mobile) containing :t or upper(fax) "
                       "containing :t order by lname, vendorid"),
        QList<TTableEditor::Column>{{QStringLiteral("company"), QStringLiteral("Company")},
                                    {QStringLiteral("fname"), QStringLiteral("First Name")},
                                    {QStringLiteral("lname"), QStringLiteral("Last Name")},
                                    {QStringLiteral("phone"), QStringLiteral("Phone")},
                                    {QStringLiteral("mobile"), QStringLiteral("Mobile")},
                                    {QStringLiteral("fax"), QStringLiteral("Fax")},
                                    {QStringLiteral("email"), QStringLiteral("E-mail")},
                                    {QStringLiteral("jobtitle"), QString()},
                                    {QStringLiteral("street1"), QString()},
                                    {QStringLiteral("street2"), QString()},
                                    {QStringLiteral("city"), QString()},
                                    {QStringLiteral("zip"), QString()},
                                    {QStringLiteral("notes"), QString()}});
    // Sets both parameters before the editor is used, so its first open lists every vendor.
    SetVendorsSearch(*editor, {});
    return editor;
}

// An empty search sets everything to 1 and lists all vendors. Any other text sets it to 0, and a
// row must then contain the text in one of the uppercased columns; for example, " smi" is bound as
// "SMI".
void SetVendorsSearch(TTableEditor& vendors, const QString& search) {
    const QString text = search.trimmed().toUpper();
    vendors.SetOpenParam(QStringLiteral("everything"), text.isEmpty() ? 1 : 0);
    vendors.SetOpenParam(QStringLiteral("t"), text);
}
