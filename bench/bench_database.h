#pragma once

// Where a benchmark keeps its database: a new file in a temporary folder, reached as SYSDBA on
// the embedded engine.

#include <QDir>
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
