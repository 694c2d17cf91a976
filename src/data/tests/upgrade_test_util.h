/*
 * Lets the upgrade tests build the version-56 store from a script kept in the source tree, read
 * single values and whether a column exists, and compare two schemas. SchemaSnapshot turns the
 * engine's system tables into a map from kind and name to a text description. SchemaDifferences
 * walks two such maps and lists what is missing, what differs and what is extra, so a store built
 * by upgrading can be checked against one created new.
 */
#pragma once

// Helpers of the schema upgrade tests: the version-56 fixture and a comparable description of
// a database's schema read from the system tables.

#include <QFile>
#include <QMap>
#include <QStringList>

#include "core/source_dir.h"
#include "data/fb_database.h"
#include "support/temp_database.h"

inline QString Fixture56() {
    QFile f(SourceDir() + QStringLiteral("/src/data/tests/fixtures/schema_56.sql"));
    // If the file cannot be opened, the result is an empty string instead of an error.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// A throwaway database holding the version-56 fixture.
inline std::unique_ptr<TTempDatabase> Database56() {
    auto db = std::make_unique<TTempDatabase>();
    db->RunScript(Fixture56());
    return db;
}

inline QString ValueOf(TFbConnection& c, const QString& sql, const QVariantMap& params = {}) {
    TQuery q(c, sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.SetParam(it.key(), it.value());
    q.Open();
    return q.IsEmpty() ? QStringLiteral("<none>") : q.Field(0).AsString().trimmed();
}

// The system tables hold unquoted names in upper case, so callers pass table and column names
// uppercased. Any count other than exactly 1 gives false.
inline bool HasColumn(TFbConnection& c, const QString& table, const QString& column) {
    return ValueOf(c,
                   "select count(*) from rdb$relation_fields where rdb$relation_name = :t "
                   "and rdb$field_name = :f",
                   {{"t", table}, {"f", column}}) == u"1";
}

// Every user object of the schema as "kind name" -> description.
inline QMap<QString, QString> SchemaSnapshot(TFbConnection& c) {
    QMap<QString, QString> out;
    auto rows = [&](const QString& sql, auto each) {
        TQuery q(c, sql);
        q.Open();
        for (; !q.Eof(); q.Next()) each(q);
    };
    // simplified collapses runs of whitespace, so padded names and source texts compare by their
    // words alone.
    auto text = [](const TQuery& q, int i) { return q.Field(i).AsString().simplified(); };

    rows(
        "select rdb$relation_name, rdb$view_source from rdb$relations "
        "where coalesce(rdb$system_flag, 0) = 0",
        [&](const TQuery& q) {
            // A relation with view source is keyed as a VIEW and described by that source; a table
            // is keyed as a TABLE with an empty description.
            const QString view = text(q, 1);
            out.insert((view.isEmpty() ? "TABLE " : "VIEW ") + text(q, 0), view);
        });
    rows(
        "select rf.rdb$relation_name, rf.rdb$field_name, f.rdb$field_type, "
        "f.rdb$field_sub_type, f.rdb$field_length, f.rdb$character_length, "
        "f.rdb$field_precision, f.rdb$field_scale, coalesce(rf.rdb$null_flag, 0), "
        "rf.rdb$default_source "
        "from rdb$relation_fields rf "
        "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
        "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where coalesce(r.rdb$system_flag, 0) = 0",
        [&](const TQuery& q) {
            // Each column is described by its domain's type fields, its nullability and its
            // default source, so a change in any of them shows as a difference.
            out.insert("COLUMN " + text(q, 0) + "." + text(q, 1),
                       QStringLiteral("type %1 sub %2 len %3 chars %4 prec %5 scale %6 "
                                      "notnull %7 %8")
                           .arg(text(q, 2), text(q, 3), text(q, 4), text(q, 5), text(q, 6),
                                text(q, 7), text(q, 8), text(q, 9)));
        });
    rows("select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0",
         [&](const TQuery& q) { out.insert("GENERATOR " + text(q, 0), QString()); });
    rows(
        "select rdb$trigger_name, rdb$relation_name, rdb$trigger_type, rdb$trigger_sequence, "
        "coalesce(rdb$trigger_inactive, 0), rdb$trigger_source from rdb$triggers "
        "where coalesce(rdb$system_flag, 0) = 0",
        [&](const TQuery& q) {
            out.insert("TRIGGER " + text(q, 0),
                       QStringLiteral("on %1 type %2 pos %3 inactive %4: %5")
                           .arg(text(q, 1), text(q, 2), text(q, 3), text(q, 4), text(q, 5)));
        });
    rows("select rdb$procedure_name from rdb$procedures where coalesce(rdb$system_flag, 0) = 0",
         [&](const TQuery& q) { out.insert("PROCEDURE " + text(q, 0), QString()); });
    // Index columns are gathered first, in position order, so each index description can list
    // them.
    QMap<QString, QStringList> segments;
    rows(
        "select s.rdb$index_name, s.rdb$field_name from rdb$index_segments s "
        "join rdb$indices i on i.rdb$index_name = s.rdb$index_name "
        "where coalesce(i.rdb$system_flag, 0) = 0 order by s.rdb$field_position",
        [&](const TQuery& q) { segments[text(q, 0)] << text(q, 1); });
    rows(
        "select rdb$index_name, rdb$relation_name, coalesce(rdb$unique_flag, 0), "
        "coalesce(rdb$index_type, 0), coalesce(rdb$index_inactive, 0), rdb$expression_source "
        "from rdb$indices "
        "where coalesce(rdb$system_flag, 0) = 0",
        [&](const TQuery& q) {
            const QString name = text(q, 0);
            const QString what = QStringLiteral("on %1 (%2) unique %3 descending %4 inactive %5")
                                     .arg(text(q, 1), segments.value(name).join(","), text(q, 2),
                                          text(q, 3), text(q, 4));
            // Names the engine makes up differ between databases: key those by content.
            out.insert(name.startsWith("RDB$") ? "INDEX " + what : "INDEX " + name, what);
        });
    rows(
        "select rdb$constraint_name, rdb$constraint_type, rdb$relation_name, rdb$index_name "
        "from rdb$relation_constraints "
        "where rdb$constraint_type in ('PRIMARY KEY', 'FOREIGN KEY', 'UNIQUE')",
        [&](const TQuery& q) {
            out.insert("CONSTRAINT " + text(q, 0),
                       text(q, 1) + " on " + text(q, 2) + " index " + text(q, 3));
        });
    return out;
}

// Every difference between two snapshots, one per line; empty when they agree.
inline QStringList SchemaDifferences(const QMap<QString, QString>& expected,
                                     const QMap<QString, QString>& actual) {
    // Expected is walked first for missing and differing keys, then actual for extras. QMap's key
    // order keeps each pass sorted by kind and name.
    QStringList out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            out << "missing: " + it.key() + " " + it.value();
        else if (actual.value(it.key()) != it.value())
            out << "differs: " + it.key() + "\n    expected: " + it.value() +
                       "\n    upgraded: " + actual.value(it.key());
    }
    // Only keys absent from expected are reported here, since shared keys were already compared
    // above.
    for (auto it = actual.cbegin(); it != actual.cend(); ++it)
        if (!expected.contains(it.key())) out << "extra: " + it.key() + " " + it.value();
    return out;
}
