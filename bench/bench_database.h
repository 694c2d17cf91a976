#pragma once

// Where a benchmark keeps its database: a new file in a temporary folder, reached as SYSDBA on
// the embedded engine; and the catalogue the scanning benchmarks sell from.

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

// The barcode of the n-th item of the catalogue SeedBenchCatalogue makes.
inline QString BenchBarcode(int n) {
    return QStringLiteral("2%1").arg(n, 12, 10, QChar(u'0'));
}

// Category 1 "Bench" with count items in it (after BuildStoreDatabase): item i is named
// "Item i", has code i, barcode BenchBarcode(i) and a price of 1 to 50.
inline void SeedBenchCatalogue(TFbConnection& co, int count) {
    co.Execute("insert into ItemCat (itemcatid, name) values (1, 'Bench')");
    co.ExecuteDirect(
        QStringLiteral("execute block as declare i integer = 1; begin "
                       "while (i <= %1) do begin "
                       "insert into Item (itemcatid, name, code, barcode, price) values "
                       "(1, 'Item ' || :i, :i, '2' || lpad(:i, 12, '0'), 1 + mod(:i, 50)); "
                       "i = i + 1; end end")
            .arg(count));
}
