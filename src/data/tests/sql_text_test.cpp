// Text handling of the database layer that needs no database: named parameters, connection
// strings, database arguments and the splitting of scripts.
#include <gtest/gtest.h>

#include "data/fb_database.h"

namespace {

// Each case pairs input SQL with the text expected once every real parameter becomes "?", and with
// the parameter names in order of appearance, upper-cased, so ":B_2" yields "B_2" and ":näme"
// yields "NÄME".
struct TNamedCase {
    const char* sql;
    const char* translated;
    QStringList names;
};

// Only a colon directly followed by a name starts a parameter; quoted strings, quoted identifiers,
// comments, "::" casts, ": b", ":1" and the rest of an unterminated quote all stay text.
TEST(NamedParams, TranslatesOnlyRealParameters) {
    const TNamedCase cases[] = {
        {"select * from t where a=:a and b = :B_2",
         "select * from t where a=? and b = ?",
         {"A", "B_2"}},
        // Repeats are bound once per place.
        {"update t set x=:v where y=:v or z=:w",
         "update t set x=? where y=? or z=?",
         {"V", "V", "W"}},
        // Inside quotes, doubled quotes and quoted identifiers: text, not parameters.
        {"select ':no', 'it''s :no', \"col:no\" from t where a=:yes",
         "select ':no', 'it''s :no', \"col:no\" from t where a=?",
         {"YES"}},
        // Comments keep their colons.
        {"select a -- :no\nfrom t /* :no\n:no */ where b=:yes",
         "select a -- :no\nfrom t /* :no\n:no */ where b=?",
         {"YES"}},
        // A colon not followed by a name stays as it is.
        {"select '10:30', x from t where a = : b and c=:1",
         "select '10:30', x from t where a = : b and c=:1",
         {}},
        {"select a::int from t", "select a::int from t", {}},
        {"insert into t (name) values (:name) returning id",
         "insert into t (name) values (?) returning id",
         {"NAME"}},
        {"select 'unterminated :x", "select 'unterminated :x", {}},
        {"select :näme", "select ?", {"NÄME"}},
    };
    // Names are collected per case, so a repeated ":v" appears once per place, and each
    // expectation prints the input SQL to identify a failing case.
    for (const auto& c : cases) {
        QStringList names;
        EXPECT_EQ(TranslateNamedParams(QString::fromUtf8(c.sql), &names),
                  QString::fromUtf8(c.translated))
            << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

// Fields split on ";" as database, host, port, user, password; missing trailing fields come back
// empty, an empty port gives 0, the port is trimmed (" 3051 " gives 3051), and the password keeps
// any further semicolons ("pa;ss"), while "30a0" and "99999" are rejected.
TEST(ConnectionString, FiveFieldsInOrder) {
    struct {
        const char* text;
        bool ok;
        const char* database;
        const char* host;
        int port;
        const char* user;
        const char* password;
    } cases[] = {
        {"/db/store.fdb;db.example.com;3050;SYSDBA;secret", true, "/db/store.fdb", "db.example.com",
         3050, "SYSDBA", "secret"},
        {"/db/store.fdb;host;3050;SYSDBA", true, "/db/store.fdb", "host", 3050, "SYSDBA", ""},
        {"/db/store.fdb;host;;u;p", true, "/db/store.fdb", "host", 0, "u", "p"},
        {"/local.fdb", true, "/local.fdb", "", 0, "", ""},
        {"/db/x.fdb;host;3050;u;pa;ss", true, "/db/x.fdb", "host", 3050, "u", "pa;ss"},
        {"/db/x.fdb;host; 3051 ;u;p", true, "/db/x.fdb", "host", 3051, "u", "p"},
        {"/db/x.fdb;host;30a0;u;p", false, "", "", 0, "", ""},
        {"/db/x.fdb;host;99999;u;p", false, "", "", 0, "", ""},
    };
    for (const auto& c : cases) {
        QString error;
        const auto p = ParseConnectionString(QString::fromUtf8(c.text), &error);
        // ASSERT ends the test at the first mismatch, because the field checks below dereference p
        // and need a value.
        ASSERT_EQ(p.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(p->database, c.database) << c.text;
        EXPECT_EQ(p->host, c.host) << c.text;
        EXPECT_EQ(p->port, c.port) << c.text;
        EXPECT_EQ(p->user, c.user) << c.text;
        EXPECT_EQ(p->password, c.password) << c.text;
    }
    // The exact error wording is checked once, for a non-numeric port.
    QString error;
    ParseConnectionString("/x.fdb;h;abc;u;p", &error);
    EXPECT_EQ(error, "'abc' is not a valid integer value");
}

// Text is a local path unless it starts with a "host:" or "host/port:" prefix; "C:\db" and
// "./a:b.fdb" stay local, while a non-numeric port, an empty path after the colon and empty text
// are errors.
TEST(DatabaseArgument, LocalOrServer) {
    struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
        const char* database;
    } cases[] = {
        {"/var/db/store.fdb", true, "", 0, "/var/db/store.fdb"},
        {"store.fdb", true, "", 0, "store.fdb"},
        {"C:\\db\\store.fdb", true, "", 0, "C:\\db\\store.fdb"},
        {"./a:b.fdb", true, "", 0, "./a:b.fdb"},
        {"server:/var/db/store.fdb", true, "server", 0, "/var/db/store.fdb"},
        {"127.0.0.1/3051:/var/db/store.fdb", true, "127.0.0.1", 3051, "/var/db/store.fdb"},
        {"server/x:/db.fdb", false, "", 0, ""},
        {"server:", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        QString error;
        const auto p = ParseDatabaseArgument(QString::fromUtf8(c.text), &error);
        ASSERT_EQ(p.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << c.text;
            continue;
        }
        EXPECT_EQ(p->host, c.host) << c.text;
        EXPECT_EQ(p->port, c.port) << c.text;
        EXPECT_EQ(p->database, QString::fromUtf8(c.database)) << c.text;
    }
    // AttachString rebuilds the prefix form: "h/3051:/db.fdb" with a port, "h:/db.fdb" when port
    // is 0, the bare path when host is empty.
    TDbParams server{"/db.fdb", "h", 3051, {}, {}};
    EXPECT_EQ(server.AttachString(), "h/3051:/db.fdb");
    server.port = 0;
    EXPECT_EQ(server.AttachString(), "h:/db.fdb");
    server.host.clear();
    EXPECT_EQ(server.AttachString(), "/db.fdb");
}

TEST(ScriptSplit, TerminatorsCommentsAndLines) {
    const QString script =
        "-- a comment; with a terminator\n"
        "CREATE TABLE a (x INTEGER);\n"
        "\n"
        "/* block; comment */ INSERT INTO a VALUES (1);  INSERT INTO a VALUES (2);\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER t FOR a BEFORE INSERT AS\n"
        "BEGIN\n"
        "  NEW.x = NEW.x + 1; -- ';' inside the body\n"
        "END^\n"
        "SET TERM ; ^\n"
        "INSERT INTO a VALUES (';');\n";
    const auto statements = TScriptRunner::Split(script);
    ASSERT_EQ(statements.size(), 5);
    EXPECT_EQ(statements[0].sql, "CREATE TABLE a (x INTEGER)");
    EXPECT_EQ(statements[0].line, 2);
    EXPECT_EQ(statements[1].sql, "INSERT INTO a VALUES (1)");
    EXPECT_EQ(statements[1].line, 4);
    EXPECT_EQ(statements[2].line, 4);
    EXPECT_TRUE(statements[3].sql.startsWith("CREATE TRIGGER t"));
    EXPECT_TRUE(statements[3].sql.endsWith("END"));
    EXPECT_TRUE(statements[3].sql.contains("NEW.x = NEW.x + 1;"));
    EXPECT_EQ(statements[3].line, 6);
    EXPECT_EQ(statements[4].sql, "INSERT INTO a VALUES (';')");
    EXPECT_EQ(statements[4].line, 11);
}

TEST(ScriptSplit, UnterminatedTextNamesItsLine) {
    struct {
        const char* script;
        int line;
    } cases[] = {
        // The block is never switched back: the last statement has no "^".
        {"CREATE TABLE a (x INTEGER);\nSET TERM ^ ;\nCREATE PROCEDURE p AS BEGIN END^\n"
         "INSERT INTO a VALUES (1);\n",
         4},
        {"SELECT 1 FROM rdb$database;\nSELECT 2\nFROM rdb$database", 2},
        {"INSERT INTO a VALUES ('open;\n);\n", 1},
        {"SELECT 1 FROM rdb$database;\n\n/* never closed;\n", 3},
    };
    for (const auto& c : cases) {
        try {
            TScriptRunner::Split(c.script);
            // Reached only if Split returned without throwing.
            ADD_FAILURE() << "no error for: " << c.script;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("line %1").arg(c.line)))
                << e.Message().toStdString();
        }
    }
}

}  // namespace
