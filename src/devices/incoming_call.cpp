/*
 * Finds the client behind an incoming call by matching the caller's number against the client
 * table's phone and mobile columns. ClientForCall adds a new client from the caller's name or
 * number when no client matches. Both functions return early for a withheld or blank number, so no
 * query runs for such calls.
 */
#include "devices/incoming_call.h"

#include "core/log.h"
#include "data/fb_database.h"

TCaller FindCaller(TFbConnection& co, const TCallerIDData& call) {
    TCaller caller;
    caller.clientName = QStringLiteral("Unknown client");
    // The early return keeps the defaults: clientId 0 and the "Unknown client" name.
    if (call.withheld || call.number.trimmed().isEmpty()) return caller;
    TQuery q(co, QStringLiteral("select clientid, fname, lname from client "
                                "where phone=:phone or mobile=:mobile order by clientid"));
    q.Param(QStringLiteral("phone"), call.number).Param(QStringLiteral("mobile"), call.number);
    q.Open();
    // When several clients match, the order by clientid makes the lowest id the one taken.
    if (q.IsEmpty()) return caller;
    caller.clientId = q.FieldByName(QStringLiteral("clientid")).AsInteger();
    // Trimming removes the joining space when one part is empty, e.g. "" and "Smith" give "Smith".
    caller.clientName = (q.FieldByName(QStringLiteral("fname")).AsString() + u' ' +
                         q.FieldByName(QStringLiteral("lname")).AsString())
                            .trimmed();
    return caller;
}

int ClientForCall(TFbConnection& co, const TCallerIDData& call) {
    if (call.withheld || call.number.trimmed().isEmpty()) return 0;
    const TCaller found = FindCaller(co, call);
    if (found.clientId) return found.clientId;
    TQuery q(co, QStringLiteral("insert into Client (lname, phone) values (:lname, :phone) "
                                "returning clientid"));
    // The name and number are cut to 50 and 100 characters before the insert.
    q.Param(QStringLiteral("lname"),
            (call.name.trimmed().isEmpty() ? call.number : call.name).left(50))
        .Param(QStringLiteral("phone"), call.number.left(100));
    q.ExecSQL();
    // The new id comes from the returning clause.
    const int id = q.Field(0).AsInteger();
    qCInfo(lcDevices) << "client" << id << "made for an incoming call";
    return id;
}
