/*
 * Reads and writes the customer display's event switches and per-event messages in the PoleEvent
 * and PoleMsg tables, through the one connection the object holds. Flags are stored as the strings
 * "1" and "0", and only "1" reads back as true. An unset cursor row or column is written as null
 * and read back as an empty optional, so a message keeps whether it is placed. Each method runs
 * its own statement, and nothing is cached between calls.
 */
#include "devices/pole_settings.h"

#include <QVariant>

#include "data/fb_database.h"

namespace {

// An empty optional becomes a null QVariant, so the column is stored as null rather than 0; a set
// value of 0 is stored as 0.
QVariant Optional(const std::optional<int>& v) {
    return v ? QVariant(*v) : QVariant();
}

}  // namespace

QList<TPoleEventRow> TPoleSettings::Events() {
    QList<TPoleEventRow> rows;
    TQuery q(co_, QStringLiteral("select poleeventid, code, name, useevent from PoleEvent "
                                 "order by poleeventid"));
    q.Open();
    // Rows come in key order, and any useevent value other than the string "1" reads as not used.
    for (; !q.Eof(); q.Next())
        rows.append({q.Field(0).AsInteger(), q.Field(1).AsString(), q.Field(2).AsString(),
                     q.Field(3).AsString() == QLatin1String("1")});
    return rows;
}

void TPoleSettings::SetUseEvent(int eventId, bool use) {
    co_.Execute(QStringLiteral("update PoleEvent set useevent=:useevent where poleeventid=:id"),
                {{QStringLiteral("useevent"), use ? QStringLiteral("1") : QStringLiteral("0")},
                 {QStringLiteral("id"), eventId}});
}

QList<TPoleMsgRow> TPoleSettings::Messages(int eventId) {
    QList<TPoleMsgRow> rows;
    TQuery q(co_, QStringLiteral("select polemsgid, ptext, cursorrow, cursorcolumn, blink from "
                                 "PoleMsg where poleeventid=:id order by polemsgid"));
    q.Param(QStringLiteral("id"), eventId);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        TPoleMsgRow m;
        m.id = q.Field(0).AsInteger();
        m.text = q.Field(1).AsString();
        // A null cursor row or column leaves the optional empty, so an unplaced message stays
        // unplaced when it is saved again.
        if (!q.Field(2).IsNull()) m.row = q.Field(2).AsInteger();
        if (!q.Field(3).IsNull()) m.column = q.Field(3).AsInteger();
        m.blink = q.Field(4).AsString() == QLatin1String("1");
        rows.append(m);
    }
    return rows;
}

int TPoleSettings::AddMessage(int eventId, const TPoleMsgRow& m) {
    TQuery q(co_,
             QStringLiteral("insert into PoleMsg (poleeventid, ptext, cursorrow, cursorcolumn, "
                            "blink) values (:e, :t, :r, :c, :b) returning polemsgid"));
    // Text longer than 250 characters is cut to its first 250 before it is stored, and
    // UpdateMessage cuts it the same way.
    q.Param(QStringLiteral("e"), eventId)
        .Param(QStringLiteral("t"), m.text.left(250))
        .Param(QStringLiteral("r"), Optional(m.row))
        .Param(QStringLiteral("c"), Optional(m.column))
        .Param(QStringLiteral("b"), m.blink ? QStringLiteral("1") : QStringLiteral("0"));
    q.ExecSQL();
    // The returning clause gives the key the database assigned to the new row, and it is read from
    // the first field after the insert runs.
    return q.Field(0).AsInteger();
}

void TPoleSettings::UpdateMessage(const TPoleMsgRow& m) {
    TQuery q(co_, QStringLiteral("update PoleMsg set ptext=:t, cursorrow=:r, cursorcolumn=:c, "
                                 "blink=:b where polemsgid=:id"));
    q.Param(QStringLiteral("t"), m.text.left(250))
        .Param(QStringLiteral("r"), Optional(m.row))
        .Param(QStringLiteral("c"), Optional(m.column))
        .Param(QStringLiteral("b"), m.blink ? QStringLiteral("1") : QStringLiteral("0"))
        .Param(QStringLiteral("id"), m.id);
    q.ExecSQL();
}

void TPoleSettings::DeleteMessage(int messageId) {
    co_.Execute(QStringLiteral("delete from PoleMsg where polemsgid=:id"),
                {{QStringLiteral("id"), messageId}});
}
