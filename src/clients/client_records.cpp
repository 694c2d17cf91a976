/*
 * Does the clients window's database work over one connection: searching clients, loading and
 * saving the form, deleting a client, reading the order, account, loyalty and file pages, and
 * keeping client types and form templates. TClientRecords holds the connection and the rights.
 * Every command that changes data checks the rights first and raises EClientRefused before
 * touching the database. Save and Delete run their writes inside InTransaction. Delete asks its
 * question first, then locks the row and compares the balance and points the person saw before it
 * removes the client's rows. Free functions parse card swipes and split file names for storage.
 */
#include "clients/client_records.h"

#include <QFileInfo>
#include <QLocale>

#include "core/messages.h"
#include "data/db_transaction.h"
#include "data/row_rules.h"

namespace {

// Longer texts match no column (the widest holds 100 characters).
constexpr int kMaxSearch = 100;

// These columns are matched by substring with LIKE. Code and barcode are compared whole instead,
// in Search.
const char* const kLikeColumns[] = {"fname", "lname", "company", "phone",   "mobile", "fax",
                                    "city",  "zip",   "street1", "street2", "email",  "jobtitle"};

// An invalid value, a null value or a blank string becomes a null QVariant, so an emptied
// birthdate is stored as NULL rather than as text.
QVariant DateOrNull(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()) return {};
    return v;
}

// Uses the C locale with two decimals, so 12.5 gives "12.50" in the delete question.
QString Money(double amount) {
    return QLocale::c().toString(amount, 'f', 2);
}

}  // namespace

std::optional<TCardTracks> ParseCardTracks(const QString& text) {
    // The quick test needs "%", ";" and at least two "?" anywhere in the text. After that, each
    // track is cut on its own.
    if (!text.contains(u'%') || !text.contains(u';') || text.count(u'?') < 2) return std::nullopt;
    // Takes the text after the first start character, up to the next "?" after it, or to the end
    // when no "?" follows. For example, "%AB?;12=34?" gives track1 "AB" and track2 "12=34".
    const auto Between = [&](QChar start) {
        const qsizetype from = text.indexOf(start);
        if (from < 0) return QString();
        const qsizetype end = text.indexOf(u'?', from + 1);
        return end < 0 ? text.mid(from + 1) : text.mid(from + 1, end - from - 1);
    };
    return TCardTracks{Between(u'%'), Between(u';')};
}

TClientSearchText ClientSearchText(const QString& typed, bool cardReaderOn) {
    const QString t = typed.trimmed();
    if (cardReaderOn) {
        // A card text that does not pass ParseCardTracks falls through and is searched as typed,
        // with fromCard false.
        if (const auto tracks = ParseCardTracks(t)) return {tracks->track2.trimmed(), true};
    }
    return {t, false};
}

// The list is built once as a function-local static. Load selects these columns, and Save writes
// only keys found in this list, so any other key in the fields is ignored.
const QStringList& ClientFormColumns() {
    static const QStringList columns = {
        "fname",     "lname",     "company",      "jobtitle",     "email",    "ccemail",
        "phone",     "mobile",    "fax",          "street1",      "street2",  "zip",
        "city",      "stateid",   "countryid",    "code",         "barcode",  "vatid",
        "birthdate", "disc_perc", "clienttypeid", "accountlimit", "sendnews", "notes"};
    return columns;
}

// The sort column is spliced into the SQL text rather than bound, so Search accepts only a name
// from this list.
const QStringList& TClientRecords::SortColumns() {
    static const QStringList columns = {"lname", "fname", "company", "phone",   "mobile",
                                        "email", "city",  "code",    "barcode", "accountbalance"};
    return columns;
}

void TClientRecords::RequireEdit() const {
    // Every command that changes a client calls this first, so a refusal happens before any query
    // runs.
    if (!rights_.canEdit)
        throw EClientRefused(QStringLiteral("You are not allowed to change clients."));
}

QList<TClientListRow> TClientRecords::Search(const QString& text, const QString& sortColumn,
                                             bool descending) {
    // The text is lowered here and compared against lower() of each column, which makes the search
    // case-insensitive. Cutting it to kMaxSearch characters keeps it within the casts below.
    const QString t = text.trimmed().toLower().left(kMaxSearch);
    const QString sort = SortColumns().contains(sortColumn) ? sortColumn : QStringLiteral("lname");
    QString sql = QStringLiteral(
        "select clientid, fname, lname, company, phone, mobile, email, city, code, barcode, "
        "accountbalance from Client");
    if (!t.isEmpty()) {
        // The pattern is cast to a width of 2 * 100 + 2 = 202 characters, and backslash is
        // declared as the LIKE escape character.
        const QString pattern = QStringLiteral(" like cast(:pattern as varchar(%1)) escape '\\'")
                                    .arg(2 * kMaxSearch + 2);
        QStringList where;
        for (const char* column : kLikeColumns)
            where << QStringLiteral("lower(%1)").arg(QLatin1String(column)) + pattern;
        // Code and barcode match only the whole text, e.g. "ab1" finds code "AB1" but not "AB12".
        const QString exact = QStringLiteral(" = cast(:exact as varchar(%1))").arg(kMaxSearch);
        where << QStringLiteral("lower(code)") + exact << QStringLiteral("lower(barcode)") + exact;
        sql += QStringLiteral(" where ") + where.join(QStringLiteral(" or "));
    }
    // The key breaks ties, so clients with equal sort values keep a fixed order between searches.
    sql += QStringLiteral(" order by %1 %2, clientid")
               .arg(sort, descending ? QStringLiteral("desc") : QStringLiteral("asc"));
    TQuery q(co_, sql);
    // The parameters are bound only when the where clause that names them was added.
    if (!t.isEmpty()) q.Param("pattern", LikeContains(t)).Param("exact", t);
    q.Open();
    QList<TClientListRow> rows;
    for (; !q.Eof(); q.Next()) {
        TClientListRow r;
        // The field indexes follow the order of the select list above.
        r.clientId = q.Field(0).AsInteger();
        r.fname = q.Field(1).AsString();
        r.lname = q.Field(2).AsString();
        r.company = q.Field(3).AsString();
        r.phone = q.Field(4).AsString();
        r.mobile = q.Field(5).AsString();
        r.email = q.Field(6).AsString();
        r.city = q.Field(7).AsString();
        r.code = q.Field(8).AsString();
        r.barcode = q.Field(9).AsString();
        r.balance = q.Field(10).AsFloat();
        rows << r;
    }
    return rows;
}

TClientFields TClientRecords::Load(int clientId) {
    TQuery q(co_, QStringLiteral("select clientid, accountbalance, %1 from Client where "
                                 "clientid=:clientid")
                      .arg(ClientFormColumns().join(QStringLiteral(", "))));
    q.Param("clientid", clientId).Open();
    TClientFields fields;
    // No row gives an empty map, and Delete relies on that emptiness to detect a missing client.
    if (q.IsEmpty()) return fields;
    for (const QString& name : q.FieldNames())
        fields.insert(name.toLower(), q.FieldByName(name).Value());
    return fields;
}

int TClientRecords::Save(int clientId, const TClientFields& given, double defaultLimit) {
    RequireEdit();
    TClientFields f = given;
    // First and last name are trimmed before the check, so a name of spaces alone counts as empty.
    for (const char* name : {"fname", "lname"})
        f.insert(QLatin1String(name), f.value(QLatin1String(name)).toString().trimmed());
    const TRuleCheck names =
        CheckPersonNames(f.value("fname").toString(), f.value("lname").toString());
    if (!names.ok) throw EClientRefused(names.message);
    // The birthdate is normalised only when the caller sent one, so an update without it leaves
    // the stored date as it is.
    if (f.contains("birthdate")) f.insert("birthdate", DateOrNull(f.value("birthdate")));

    QStringList columns;
    for (const QString& c : ClientFormColumns()) {
        if (!f.contains(c)) continue;
        // A non-administrator's account limit is dropped silently. On update the stored limit
        // stays, and on insert defaultLimit is used.
        if (c == u"accountlimit" && !rights_.isAdmin) continue;
        columns << c;
    }
    int id = clientId;
    InTransaction(co_, [&] {
        if (clientId == 0) {
            QStringList cols = columns;
            cols << QStringLiteral("accountbalance");
            // For example, a non-administrator's new client gets accountbalance 0 and
            // defaultLimit, even when the fields carried a limit.
            if (!cols.contains(u"accountlimit")) cols << QStringLiteral("accountlimit");
            QStringList params;
            for (const QString& c : cols) params << u':' + c;
            TQuery q(co_, QStringLiteral("insert into Client (%1) values (%2) returning clientid")
                              .arg(cols.join(u", "), params.join(u", ")));
            for (const QString& c : columns) q.Param(c, f.value(c));
            q.Param("accountbalance", 0.0);
            if (!columns.contains(u"accountlimit")) q.Param("accountlimit", defaultLimit);
            q.ExecSQL();
            id = q.Field(0).AsInteger();
            // This returns from the lambda only; id already holds the new key for the return
            // below.
            return;
        }
        QStringList sets;
        // Only the columns present in the fields are set, so a partial map changes just those
        // columns.
        for (const QString& c : columns) sets << c + QStringLiteral("=:") + c;
        TQuery q(
            co_,
            QStringLiteral("update Client set %1 where clientid=:clientid").arg(sets.join(u", ")));
        for (const QString& c : columns) q.Param(c, f.value(c));
        q.Param("clientid", clientId);
        // ExecSQL reports the rows changed. Zero means the row no longer exists, and the person
        // gets a message instead of a silent no-op.
        if (q.ExecSQL() == 0)
            throw EClientRefused(QStringLiteral("This client was deleted on another workstation."));
    });
    return id;
}

TClientHoldings TClientRecords::Holdings(int clientId) {
    // Coalesce makes a null balance or a client without loyalty rows read 0. With no client row,
    // both values stay 0.
    TQuery q(co_,
             "select coalesce(accountbalance, 0), (select coalesce(sum(points), 0) from "
             "loyaltypoint where clientid=:clientid) from Client where clientid=:clientid");
    q.Param("clientid", clientId).Open();
    TClientHoldings h;
    if (q.IsEmpty()) return h;
    h.balance = q.Field(0).AsFloat();
    h.points = q.Field(1).AsInteger();
    return h;
}

TClientRecords::TDeleteOutcome TClientRecords::Delete(int clientId, IPrompts& prompts) {
    RequireEdit();
    // A client already missing is reported as Gone before any question is asked.
    if (Load(clientId).isEmpty()) return TDeleteOutcome::Gone;
    // This snapshot is what the question shows, and it is compared again under the lock.
    const TClientHoldings seen = Holdings(clientId);
    QString question =
        LookupMessage(662, QStringLiteral("Are you sure you want to delete this client?"));
    if (seen.Any())
        question = QStringLiteral(
                       "This client has an account balance of %1 and %2 loyalty points, which "
                       "go with him.\n\n")
                       .arg(Money(seen.balance))
                       .arg(seen.points) +
                   question;
    if (!prompts.AskYesNo(question)) return TDeleteOutcome::Declined;
    bool gone = false;
    InTransaction(co_, [&] {
        // Reset inside the lambda, so the outcome comes only from the run that finished.
        gone = false;
        // The row locked first: a payment on another workstation waits, or was first.
        TQuery lock(co_, "select clientid from Client where clientid=:clientid with lock");
        lock.Param("clientid", clientId).Open();
        // The row vanished after the question, so it was deleted elsewhere and the outcome is
        // Gone.
        if (lock.IsEmpty()) {
            gone = true;
            return;
        }
        const TClientHoldings now = Holdings(clientId);
        // The values are compared exactly with what the question showed, so any payment or point
        // made meanwhile stops the delete.
        if (now.balance != seen.balance || now.points != seen.points)
            throw EClientRefused(QStringLiteral(
                "The client's balance or points changed meanwhile. Nothing was deleted."));
        // The rows that carry the clientid are removed first, and the Client row itself last.
        for (const char* table : {"ClientFile", "ClientAccount", "loyaltypoint", "Client"}) {
            TQuery d(co_, QStringLiteral("delete from %1 where clientid=:clientid")
                              .arg(QLatin1String(table)));
            d.Param("clientid", clientId).ExecSQL();
        }
    });
    return gone ? TDeleteOutcome::Gone : TDeleteOutcome::Deleted;
}

QList<TClientOrderRow> TClientRecords::Orders(int clientId) {
    TQuery q(co_,
             "select orderid, orderno, sdate, edate, status, total from SOrder where "
             "clientid=:clientid and ordertype=1 order by sdate desc, orderid desc");
    q.Param("clientid", clientId).Open();
    QList<TClientOrderRow> rows;
    for (; !q.Eof(); q.Next())
        rows << TClientOrderRow{q.Field(0).AsInteger(),  q.Field(1).AsInteger(),
                                q.Field(2).AsDateTime(), q.Field(3).AsDateTime(),
                                q.Field(4).AsInteger(),  q.Field(5).AsFloat()};
    return rows;
}

QList<TAccountMoveRow> TClientRecords::AccountMoves(int clientId) {
    TQuery q(co_,
             "select clientaccountid, sdate, amount, movetypeid, moveorderid from ClientAccount "
             "where clientid=:clientid order by sdate desc, clientaccountid desc");
    q.Param("clientid", clientId).Open();
    QList<TAccountMoveRow> rows;
    for (; !q.Eof(); q.Next()) {
        // The name starts empty and is filled from the move type and amount on the next line.
        TAccountMoveRow r{q.Field(0).AsInteger(), q.Field(1).AsDateTime(), q.Field(2).AsFloat(),
                          q.Field(3).AsInteger(), q.Field(4).AsInteger(),  {}};
        r.name = AccountMoveName(r.moveTypeId, r.amount);
        rows << r;
    }
    return rows;
}

QList<TLoyaltyRow> TClientRecords::LoyaltyPoints(int clientId) {
    TQuery q(co_,
             "select sdate, orderid, points from loyaltypoint where clientid=:clientid order by "
             "sdate, loyaltypointid");
    q.Param("clientid", clientId).Open();
    QList<TLoyaltyRow> rows;
    for (; !q.Eof(); q.Next())
        rows << TLoyaltyRow{q.Field(0).AsDateTime(), q.Field(1).AsInteger(),
                            q.Field(2).AsInteger()};
    return rows;
}

int TClientRecords::LoyaltyTotal(int clientId) {
    // Coalesce gives 0 for a client with no points.
    TQuery q(co_, "select coalesce(sum(points), 0) from loyaltypoint where clientid=:clientid");
    q.Param("clientid", clientId).Open();
    return q.Field(0).AsInteger();
}

double TClientRecords::DepositPaid(int depositId) {
    TQuery q(co_,
             "select coalesce(sum(net), 0) from OrderPmnt where orderid=:orderid and "
             "paidforid=:paidfor");
    // Sums the net of the payments of that order whose paidforid is 2.
    q.Param("orderid", depositId).Param("paidfor", 2).Open();
    return q.Field(0).AsFloat();
}

TStoredFileName SplitStoredFileName(const QString& fileName) {
    QString base = fileName;
    // Backslashes become slashes so that Windows and Unix paths both lose their folders.
    // "C:\docs\scan.final.PDF" leaves "scan.final.PDF".
    base.replace(u'\\', u'/');
    base = base.section(u'/', -1).trimmed();
    TStoredFileName f;
    const qsizetype dot = base.lastIndexOf(u'.');
    // The last dot splits the name, so the example gives name "scan.final" and ext "PDF". A
    // leading dot, as in ".profile", counts as part of the name.
    if (dot > 0) {
        f.ext = base.mid(dot + 1);
        base = base.left(dot);
    }
    QString ext;
    for (const QChar c : f.ext)
        if (c.isLetterOrNumber() && c.unicode() < 128) ext += c;
    f.ext = ext.left(20);
    f.name = base.left(250);
    // A name that ends up empty, as from "folder/", is stored as "file".
    if (f.name.isEmpty()) f.name = QStringLiteral("file");
    return f;
}

QList<TClientFileRow> TClientRecords::Files(int clientId) {
    TQuery q(co_,
             "select clientfileid, name, ext, octet_length(body) from ClientFile where "
             "clientid=:clientid order by clientfileid");
    q.Param("clientid", clientId).Open();
    QList<TClientFileRow> rows;
    for (; !q.Eof(); q.Next())
        rows << TClientFileRow{q.Field(0).AsInteger(), q.Field(1).AsString(), q.Field(2).AsString(),
                               q.Field(3).AsInt64()};
    return rows;
}

int TClientRecords::AddFile(int clientId, const QString& fileName, const QByteArray& body) {
    RequireEdit();
    const TStoredFileName n = SplitStoredFileName(fileName);
    TQuery q(co_,
             "insert into ClientFile (clientid, name, ext, body) values (:clientid, :name, :ext, "
             ":body) returning clientfileid");
    q.Param("clientid", clientId).Param("name", n.name).Param("ext", n.ext).Param("body", body);
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

std::optional<TClientFileRow> TClientRecords::File(int clientFileId) {
    TQuery q(co_,
             "select clientfileid, name, ext, octet_length(body) from ClientFile where "
             "clientfileid=:id");
    q.Param("id", clientFileId).Open();
    if (q.IsEmpty()) return std::nullopt;
    // Reads the same columns as Files, for a single row.
    return TClientFileRow{q.Field(0).AsInteger(), q.Field(1).AsString(), q.Field(2).AsString(),
                          q.Field(3).AsInt64()};
}

QByteArray TClientRecords::FileBody(int clientFileId) {
    TQuery q(co_, "select body from ClientFile where clientfileid=:id");
    q.Param("id", clientFileId).Open();
    // An empty array stands for both a missing row and an empty stored body.
    return q.IsEmpty() ? QByteArray() : q.Field(0).AsBytes();
}

bool TClientRecords::DeleteFile(int clientFileId, IPrompts& prompts) {
    RequireEdit();
    if (!prompts.AskYesNo(QStringLiteral("Are you sure you want to delete this file?")))
        return false;
    TQuery q(co_, "delete from ClientFile where clientfileid=:id");
    // Returns true only when a row was removed: false after No, or when the file was already gone.
    return q.Param("id", clientFileId).ExecSQL() > 0;
}

QList<TClientTypeRow> TClientRecords::ClientTypes() {
    TQuery q(co_, "select clienttypeid, name, code, calccom from ClientType order by clienttypeid");
    q.Open();
    QList<TClientTypeRow> rows;
    for (; !q.Eof(); q.Next())
        rows << TClientTypeRow{q.Field(0).AsInteger(), q.Field(1).AsString(), q.Field(2).AsString(),
                               q.Field(3).AsString() == u"1"};
    return rows;
}

int TClientRecords::SaveClientType(const TClientTypeRow& type) {
    if (!rights_.isAdmin)
        throw EClientRefused(QStringLiteral("Only an administrator changes client types."));
    if (type.name.trimmed().isEmpty())
        throw EClientRefused(QStringLiteral("Please specify the name of the client type."));
    // The flag is written as "1" or "0" to match how ClientTypes reads it back.
    const QString calccom = type.calcCom ? QStringLiteral("1") : QStringLiteral("0");
    if (type.clientTypeId == 0) {
        TQuery q(co_,
                 "insert into ClientType (name, code, calccom) values (:name, :code, :calccom) "
                 "returning clienttypeid");
        // The name is trimmed before it is stored; the code is stored as given.
        q.Param("name", type.name.trimmed()).Param("code", type.code).Param("calccom", calccom);
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
    TQuery q(co_,
             "update ClientType set name=:name, code=:code, calccom=:calccom where "
             "clienttypeid=:id");
    q.Param("name", type.name.trimmed())
        .Param("code", type.code)
        .Param("calccom", calccom)
        .Param("id", type.clientTypeId)
        .ExecSQL();
    return type.clientTypeId;
}

bool TClientRecords::DeleteClientType(int clientTypeId, IPrompts& prompts) {
    if (!rights_.isAdmin)
        throw EClientRefused(QStringLiteral("Only an administrator changes client types."));
    // A single query fetches the name and counts the type's uses among clients and orders
    // together.
    TQuery n(co_,
             "select name, (select count(*) from Client where clienttypeid=:id) + (select "
             "count(*) from SOrder where clienttypeid=:id) from ClientType where clienttypeid=:id");
    n.Param("id", clientTypeId).Open();
    // A missing type returns false without any question.
    if (n.IsEmpty()) return false;
    if (n.Field(1).AsInteger() > 0)
        throw EClientRefused(
            QStringLiteral("The client type \"%1\" is used by clients or orders and stays.")
                .arg(n.Field(0).AsString()));
    // The question is asked only after the in-use check, so a type in use is refused without
    // asking.
    if (!prompts.AskYesNo(QStringLiteral("Are you sure you want to delete ") +
                          n.Field(0).AsString() + u'?'))
        return false;
    TQuery q(co_, "delete from ClientType where clienttypeid=:id");
    return q.Param("id", clientTypeId).ExecSQL() > 0;
}

QList<TTemplateRow> TClientRecords::ClientFormTemplates() {
    TQuery q(co_,
             "select templateid, name from template where templatetype=:templatetype order by "
             "templateid");
    // Only templates of the client-form type are listed, in key order.
    q.Param("templatetype", kClientFormTemplateType).Open();
    QList<TTemplateRow> rows;
    for (; !q.Eof(); q.Next()) rows << TTemplateRow{q.Field(0).AsInteger(), q.Field(1).AsString()};
    return rows;
}

QString TClientRecords::TemplateBody(int templateId) {
    TQuery q(co_, "select body from template where templateid=:id");
    q.Param("id", templateId).Open();
    // Returns an empty string when there is no such template.
    return q.IsEmpty() ? QString() : q.Field(0).AsString();
}
