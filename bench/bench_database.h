#pragma once

// Where a benchmark keeps its database: a new file in a temporary folder, reached as SYSDBA on
// the embedded engine.

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>

#include "data/fb_database.h"

// Fills params for the file in dir; false (with a message) when the folder could not be made.
inline bool BenchDatabase(const QTemporaryDir& dir, const char* file, TDbParams& params) {
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return false;
    }
    params.database = QDir(dir.path()).filePath(QString::fromLatin1(file));
    params.user = QStringLiteral("SYSDBA");
    return true;
}

// Pages this connection has written to the database file so far (each one a forced write).
inline qint64 PageWrites(TFbConnection& co) {
    TQuery q(co,
             "select s.mon$page_writes from mon$io_stats s join mon$attachments a on "
             "s.mon$stat_id=a.mon$stat_id where a.mon$attachment_id=current_connection");
    q.Open();
    return q.Field(0).AsInt64();
}

// The barcode of item n of AddBenchItems: "2" and n in twelve digits.
inline QString BenchBarcode(int n) {
    return QStringLiteral("2%1").arg(n, 12, 10, QChar(u'0'));
}

// The category 1 ("Bench") and the items 1..count in it: "Item n", code n, barcode
// BenchBarcode(n), price 1 + n mod 50.
inline void AddBenchItems(TFbConnection& co, int count) {
    co.Execute("insert into ItemCat (itemcatid, name) values (1, 'Bench')");
    co.ExecuteDirect(QStringLiteral("execute block as declare i integer = 1; begin "
                                    "while (i <= %1) do begin "
                                    "insert into Item (itemcatid, name, code, barcode, price) "
                                    "values (1, 'Item ' || :i, :i, '2' || lpad(:i, 12, '0'), "
                                    "1 + mod(:i, 50)); i = i + 1; end end")
                         .arg(count));
}
