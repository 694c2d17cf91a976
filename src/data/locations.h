#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <memory>

#include "data/table_editor.h"

// The three location screens: "Workstations", "Sales Locations" and "Stock Locations". Each is
// a grid with one column "Name", a detail choice where the screen has one, and its buttons.
struct TLocationScreen {
    enum class Kind { Workstations, SalesLocations, StockLocations };
    Kind kind;
    QString title;          // "Workstations"
    QString layoutSection;  // settings section of the grid's column layout
    QString detailCaption;  // "Sales Location:", "Stock Location", or empty
    QString detailColumn;   // saleslocid / stocklocid
    QString detailSql;      // the choices of the detail field
    bool canAdd = false, canDelete = false, canSetCurrent = false;

    static TLocationScreen Of(Kind kind);
    std::unique_ptr<TTableEditor> MakeEditor(TFbConnection& connection) const;
    // The detail choices (id, name).
    QList<QPair<int, QString>> DetailChoices(TFbConnection& connection) const;
};
