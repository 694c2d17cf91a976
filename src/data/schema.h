#pragma once

// A new store database at the current schema version: the SQL scripts compiled into the
// program (resources/sql), the administrator worker, and the version read back.

#include <QString>
#include <optional>

#include "data/fb_database.h"

inline constexpr int CurrentSchemaVersion = 95;

struct TCreateOptions {
    bool demo = false;      // add the demo store (demo.sql and a "cashier" worker)
    QString adminPassword;  // password of worker "admin"; empty: a random one is made
};

struct TCreateResult {
    bool ok = false;
    QString error;            // one line, when !ok
    QString adminPassword;    // the administrator's password (given or generated)
    QString cashierPassword;  // the demo cashier's password (generated), empty without demo
};

// Text of a compiled-in script: "schema_95.sql", "seed.sql", "demo.sql". Empty when unknown.
QString SqlScript(const QString& name);

// Builds a store in an open, empty database: schema, seed rows (and the demo store), the
// administrator worker "admin" and, for the demo, the worker "cashier", each with the given
// password stored hashed. Raises EDatabaseError on the first failing statement.
void BuildStoreDatabase(TFbConnection& connection, const TCreateOptions& options,
                        const QString& cashierPassword = {});

// Creates the database file (embedded or on a server) and builds the store in it. An existing
// file is never touched. When building fails, the half-built database is dropped again.
TCreateResult CreateStoreDatabase(const TDbParams& params, const TCreateOptions& options);

// The text of DbInfo's 'version' row as stored; nullopt when the row is missing.
std::optional<QString> ReadSchemaVersionText(TFbConnection& connection);

// The version number of a stored text: the part before the first ",", trimmed, as an integer.
// nullopt when it is not a whole number.
std::optional<int> ParseSchemaVersion(const QString& text);

// A random password for a new worker: 12 letters and digits, no look-alike characters.
QString GenerateWorkerPassword();
