/*
 * Builds a store at schema version 94 by copying the plain store template and undoing step 95. It
 * drops, with direct statements, each table, generator, index, trigger, column and info row that
 * step 95 adds, then stamps the version row as 94. The caller owns the temporary database, and
 * destroying it drops the store.
 */
#include "support/previous_schema.h"

#include "data/fb_database.h"

std::unique_ptr<TTempDatabase> Database94() {
    auto db = std::make_unique<TTempDatabase>(TTempDatabase::Store::Plain);
    TFbConnection& c = db->Connection();
    // -- purchasing and counts --
    for (const char* sql :
         {"DROP TABLE INVCOUNT", "DROP GENERATOR GEN_INVCOUNTID", "DROP GENERATOR GEN_VORDERCODE0",
          "DROP GENERATOR GEN_VORDERCODE1", "DROP GENERATOR GEN_VORDERCODE2",
          "ALTER TABLE INVUPDATE DROP STOCKLOCID"})
        c.ExecuteDirect(QLatin1String(sql));
    // -- customers, mail and import --
    // clients and their files
    for (const char* index : {"CLIENTFILE_CLIENTID", "CLIENT_PHONE", "CLIENT_MOBILE"})
        c.ExecuteDirect(QStringLiteral("drop index %1").arg(QLatin1String(index)));
    // -- store sync --
    c.ExecuteDirect("drop trigger SYNCORDER_BI");
    c.ExecuteDirect("drop table SYNCORDER");
    c.ExecuteDirect("drop generator GEN_SYNCORDERID");
    c.ExecuteDirect("alter table Workstation drop storeid");
    // The store id row goes along with the column, so the info table matches what a version 94
    // store holds.
    c.ExecuteDirect("delete from DbInfo where param = 'storeid'");
    // -- tasks --
    // -- reports on years of data --
    for (const char* index : {"INVCHANGE_SDATE", "WSHIFT_SDATE", "VORDER_VENDORID_SDATE"})
        c.ExecuteDirect(QStringLiteral("drop index %1").arg(QLatin1String(index)));
    // The version is stamped after every object is gone, so an upgrade test runs step 95 from its
    // start.
    c.ExecuteDirect("update DbInfo set val = '94' where param = 'version'");
    return db;
}
