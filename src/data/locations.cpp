/*
 * Describes the three location screens and builds what each one needs from the database. Of fills
 * a plain TLocationScreen with the texts, the detail query and the button switches of one kind.
 * MakeEditor makes the table editor of that kind on a given connection. DetailChoices runs the
 * screen's detail query and turns its rows into (id, name) pairs for the detail field. Of must
 * come first, since the other two read the kind and the detailSql that it sets.
 */
#include "data/locations.h"

TLocationScreen TLocationScreen::Of(Kind kind) {
    // Aggregate initialisation leaves the three button flags at their false defaults, so a kind
    // that sets none of them, such as Workstations, shows no add, delete or set-current button.
    TLocationScreen s{kind, {}, {}, {}, {}, {}};
    switch (kind) {
        case Kind::Workstations:
            s.title = QStringLiteral("Workstations");
            s.layoutSection = QStringLiteral("Workstations");
            s.detailCaption = QStringLiteral("Sales Location:");
            s.detailColumn = QStringLiteral("saleslocid");
            s.detailSql = QStringLiteral("select * from salesloc");
            break;
        case Kind::SalesLocations:
            s.title = QStringLiteral("Sales Locations");
            s.layoutSection = QStringLiteral("SalesLocations");
            s.detailCaption = QStringLiteral("Stock Location");
            s.detailColumn = QStringLiteral("stocklocid");
            s.detailSql = QStringLiteral("select * from stockloc order by stocklocid");
            s.canAdd = s.canDelete = s.canSetCurrent = true;
            break;
        // Stock locations have no detail field: detailSql stays empty, so DetailChoices gives an
        // empty list.
        case Kind::StockLocations:
            s.title = QStringLiteral("Stock Locations");
            s.layoutSection = QStringLiteral("StockLocations");
            s.canAdd = s.canDelete = true;
            break;
    }
    return s;
}

std::unique_ptr<TTableEditor> TLocationScreen::MakeEditor(TFbConnection& connection) const {
    switch (kind) {
        case Kind::Workstations:
            // Rows come from the registration at login: the name cannot be edited here.
            return std::make_unique<TTableEditor>(
                connection, QStringLiteral("WorkStation"), QStringLiteral("workstationid"),
                QStringLiteral("select * from Workstation"),
                QList<TTableEditor::Column>{{QStringLiteral("name"), QStringLiteral("Name"), true},
                                            {QStringLiteral("saleslocid"), QString(), false}});
        case Kind::SalesLocations:
            return std::make_unique<TTableEditor>(
                connection, QStringLiteral("SalesLoc"), QStringLiteral("saleslocid"),
                QStringLiteral("select * from salesloc order by saleslocid"),
                QList<TTableEditor::Column>{{QStringLiteral("name"), QStringLiteral("Name"), false},
                                            {QStringLiteral("stocklocid"), QString(), false}});
        case Kind::StockLocations:
            return std::make_unique<TTableEditor>(
                connection, QStringLiteral("StockLoc"), QStringLiteral("stocklocid"),
                QStringLiteral("select * from stockloc order by stocklocid"),
                QList<TTableEditor::Column>{
                    {QStringLiteral("name"), QStringLiteral("Name"), false}});
    }
    // Reached only when kind holds a value outside the three enumerators; the caller then gets no
    // editor.
    return nullptr;
}

QList<QPair<int, QString>> TLocationScreen::DetailChoices(TFbConnection& connection) const {
    QList<QPair<int, QString>> out;
    if (detailSql.isEmpty()) return out;
    TQuery q(connection, detailSql);
    q.Open();
    // Each row gives its first column as the id and its name column as the text. For Sales
    // Locations the query lists stock locations by stocklocid, so the pairs come out in key order.
    for (; !q.Eof(); q.Next())
        out.append({q.Field(0).AsInteger(), q.FieldByName(QStringLiteral("name")).AsString()});
    return out;
}
