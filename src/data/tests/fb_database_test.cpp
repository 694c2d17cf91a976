// The database layer on embedded Firebird (and, where the test script started one, on the
// loopback server with two connections standing for two workstations).
#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "data/db_transaction.h"
#include "support/temp_database.h"

namespace {

class FbDatabase : public ::testing::Test {
protected:
    TTempDatabase db;
    TFbConnection& co = db.Connection();
};

TEST_F(FbDatabase, TypesRoundTrip) {
    co.ExecuteDirect(
        "create table t (id integer not null primary key, s smallint, b bigint, d double "
        "precision, f float, n numeric(15,2), dc decimal(9,3), v varchar(40), c char(5), "
        "ts timestamp, dt date, tm time, tb blob sub_type text, bb blob sub_type binary, "
        "ok boolean, yn char(1), oct varchar(8) character set octets)");
    QByteArray binary;
    for (int i = 0; i < 70000; ++i) binary.append(static_cast<char>(i % 256));
    const QString longText = QString::fromUtf8("Grüße, 東京 — ").repeated(5000);
    const QDateTime ts(QDate(2026, 3, 14), QTime(15, 9, 26, 535));
    TQuery ins(co,
               "insert into t values (:id, :s, :b, :d, :f, :n, :dc, :v, :c, :ts, :dt, :tm, :tb, "
               ":bb, :ok, :yn, :oct)");
    ins.Param("id", 1)
        .Param("s", -7)
        .Param("b", Q_INT64_C(9000000000123))
        .Param("d", 1.0 / 3)
        .Param("f", 2.5)
        .Param("n", 12.345)    // rounded by the column
        .Param("dc", "7.125")  // text into a number column
        .Param("v", QString::fromUtf8("Café ñ 東京 🙂"))
        .Param("c", "ab")
        .Param("ts", ts)
        .Param("dt", QDate(1999, 12, 31))
        .Param("tm", QTime(23, 59, 58))
        .Param("tb", longText)
        .Param("bb", binary)
        .Param("ok", true)
        .Param("yn", true)  // a yes/no column takes "1"
        .Param("oct", QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(ins.ExecSQL(), 1);

    TQuery q(co, "select * from t");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("S").Value(), QVariant(-7));
    EXPECT_EQ(q.FieldByName("b").AsInt64(), Q_INT64_C(9000000000123));
    EXPECT_DOUBLE_EQ(q.FieldByName("d").AsFloat(), 1.0 / 3);
    EXPECT_DOUBLE_EQ(q.FieldByName("f").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(q.FieldByName("n").AsFloat(), 12.35);
    EXPECT_EQ(q.FieldByName("n").Value().typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(q.FieldByName("dc").AsFloat(), 7.125);
    EXPECT_EQ(q.FieldByName("v").AsString(), QString::fromUtf8("Café ñ 東京 🙂"));
    EXPECT_EQ(q.FieldByName("c").AsString(), "ab");  // padding trimmed
    EXPECT_EQ(q.FieldByName("ts").AsDateTime(), ts);
    EXPECT_EQ(q.FieldByName("dt").Value().toDate(), QDate(1999, 12, 31));
    EXPECT_EQ(q.FieldByName("tm").Value().toTime(), QTime(23, 59, 58));
    EXPECT_EQ(q.FieldByName("tb").AsString(), longText);
    EXPECT_EQ(q.FieldByName("bb").AsBytes(), binary);
    EXPECT_TRUE(q.FieldByName("ok").AsBoolean());
    EXPECT_EQ(q.FieldByName("yn").AsString(), "1");
    EXPECT_EQ(q.FieldByName("oct").AsBytes(), QByteArray("\x00\x01\xff", 3));

    // NULL for every type, bound as a null QVariant.
    TQuery nul(co,
               "insert into t (id, s, d, n, v, ts, tb, bb, ok) values (2, :s, :d, :n, :v, "
               ":ts, :tb, :bb, :ok)");
    for (const char* p : {"s", "d", "n", "v", "ts", "tb", "bb", "ok"}) nul.Param(p, QVariant());
    nul.ExecSQL();
    q.SetSQL("select * from t where id = :id");
    q.Param("id", "2").Open();  // text bound to an integer parameter
    ASSERT_EQ(q.RecordCount(), 1);
    for (const QString& f : q.FieldNames()) {
        if (f != "ID") {
            EXPECT_TRUE(q.FieldByName(f).IsNull()) << f.toStdString();
        }
    }
    EXPECT_EQ(q.FieldByName("v").AsString(), "");
    EXPECT_EQ(q.FieldByName("n").AsFloat(), 0.0);
    EXPECT_THROW(q.FieldByName("nosuchfield"), EDatabaseError);

    // Text longer than a text parameter can carry: a clear error, nothing written.
    EXPECT_THROW(co.Execute("insert into t (id, v) values (3, :v)", {{"v", longText}}),
                 EDatabaseError);
    EXPECT_THROW(co.Execute("insert into t (id, v) values (3, :v)", {{"v", QString(41, 'x')}}),
                 EDatabaseError);
    q.SetSQL("select count(*) from t");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 2);
}

// One statement run again and again with values of other kinds, lengths and NULLs: each run
// stores its own values, text too long for its column is refused, and the next run goes on.
TEST_F(FbDatabase, RunAgainWithOtherKindsAndLengthsStoresEachRunsValues) {
    co.ExecuteDirect(
        "create table r (id integer, v varchar(10), n double precision, c char(3), t timestamp)");
    const QDateTime ts(QDate(2026, 5, 1), QTime(8, 30));
    struct TRun {
        QVariant v, n, c, t;
        bool refused;
    };
    const QList<TRun> runs{
        {"a", 1.5, "x", ts, false},
        {"ten chars!", QVariant(), "abc", QVariant(), false},
        {QVariant(), 7, "", ts, false},
        {QString::fromUtf8("é東"), "2.25", QVariant(), QVariant(), false},
        {"eleven char", 1.0, "x", ts, true},
        {"b", 3.0, "yz", ts.addDays(1), false},
    };
    TQuery ins(co, "insert into r values (:id, :v, :n, :c, :t)");
    for (int i = 0; i < runs.size(); ++i) {
        const TRun& r = runs[i];
        ins.Param("id", i).Param("v", r.v).Param("n", r.n).Param("c", r.c).Param("t", r.t);
        if (r.refused)
            EXPECT_THROW(ins.ExecSQL(), EDatabaseError) << i;
        else
            EXPECT_EQ(ins.ExecSQL(), 1) << i;
    }
    TQuery q(co, "select id, v, n, c, t from r order by id");
    q.Open();
    ASSERT_EQ(q.RecordCount(), runs.size() - 1);
    for (; !q.Eof(); q.Next()) {
        const TRun& r = runs[q.Field(0).AsInteger()];
        const int id = q.Field(0).AsInteger();
        EXPECT_EQ(q.Field(1).Value(), r.v.isNull() ? QVariant() : QVariant(r.v.toString())) << id;
        EXPECT_EQ(q.Field(2).IsNull(), r.n.isNull()) << id;
        EXPECT_DOUBLE_EQ(q.Field(2).AsFloat(), r.n.toDouble()) << id;
        EXPECT_EQ(q.Field(3).AsString(), r.c.toString()) << id;
        EXPECT_EQ(q.Field(4).AsDateTime(), r.t.toDateTime()) << id;
    }

    // Compared with, text longer than the column is refused too, and the next run goes on.
    TQuery find(co, "select count(*) from r where v = :v");
    find.Param("v", "ten chars!").Open();
    EXPECT_EQ(find.Field(0).AsInteger(), 1);
    EXPECT_THROW(find.Param("v", "longer than the column").Open(), EDatabaseError);
    find.Param("v", "a").Open();
    EXPECT_EQ(find.Field(0).AsInteger(), 1);
}

// A parameter left unbound is a mistake of the caller, never a silent NULL: every way of running
// a statement refuses it, names it, and runs nothing.
TEST_F(FbDatabase, UnboundParameterIsAnError) {
    co.ExecuteDirect("create table u (id integer, note varchar(20))");
    const QString insert = "insert into u (id, note) values (:id, :note)";
    auto expectNamesNote = [](const std::function<void()>& run) {
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(":note")) << e.Message().toStdString();
        }
    };
    TQuery q(co, insert);
    q.Param("id", 1);
    expectNamesNote([&] { q.ExecSQL(); });
    expectNamesNote([&] { co.Execute(insert, {{"id", 1}}); });
    TQuery sel(co, "select id from u where id = :id or note = :note");
    sel.Param("id", 1);
    expectNamesNote([&] { sel.Open(); });
    {
        TFbTransaction tr(co);  // inside a transaction, too; and the transaction goes on
        expectNamesNote([&] { co.Execute(insert, {{"id", 1}}); });
        co.Execute(insert, {{"id", 2}, {"NOTE", QVariant()}});  // names are case-insensitive
        tr.Commit();
    }
    sel.SetSQL("select id, note from u");
    sel.Open();
    ASSERT_EQ(sel.RecordCount(), 1);
    EXPECT_EQ(sel.Field(0).AsInteger(), 2);
    EXPECT_TRUE(sel.Field(1).IsNull());
}

// A field a caller keeps holds its value: moving on, reopening or closing the query (which
// drops the rows it came from) leaves it as it was.
TEST_F(FbDatabase, KeptFieldOutlivesItsRow) {
    co.ExecuteDirect("create table k (id integer, name varchar(20))");
    co.Execute("insert into k values (1, 'first')");
    co.Execute("insert into k values (2, 'second')");
    TQuery q(co, "select id, name from k order by id");
    q.Open();
    const TField name = q.FieldByName("name");
    const TField id = q.Field(0);
    q.Next();
    EXPECT_EQ(q.FieldByName("name").AsString(), "second");
    co.Execute("update k set name = 'changed'");
    q.Open();
    EXPECT_EQ(q.FieldByName("name").AsString(), "changed");
    q.Close();
    q.SetSQL("select 1 from rdb$database");
    q.Open();
    EXPECT_EQ(name.AsString(), "first");
    EXPECT_EQ(name.Name(), "NAME");
    EXPECT_EQ(id.AsInteger(), 1);
    q.Next();
    EXPECT_TRUE(q.Field(0).IsNull());  // past the last row
}

TEST_F(FbDatabase, NewDatabaseIsUtf8WithLargePages) {
    TQuery q(co,
             "select m.mon$page_size, r.rdb$character_set_name, m.mon$sql_dialect "
             "from mon$database m cross join rdb$database r");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 8192);
    EXPECT_EQ(q.Field(1).AsString(), "UTF8");
    EXPECT_EQ(q.Field(2).AsInteger(), 3);
    q.SetSQL(
        "select c.rdb$character_set_name from mon$attachments a join rdb$character_sets c "
        "on c.rdb$character_set_id = a.mon$character_set_id "
        "where a.mon$attachment_id = current_connection");
    q.Open();
    EXPECT_EQ(q.Field(0).AsString(), "UTF8");
}

TEST_F(FbDatabase, ScriptWithTriggerRuns) {
    db.RunScript(
        "CREATE GENERATOR GEN_A;\n"
        "CREATE TABLE a (id INTEGER NOT NULL, name VARCHAR(20));\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER a_bi FOR a ACTIVE BEFORE INSERT AS\n"
        "BEGIN\n"
        "  IF (NEW.id IS NULL) THEN NEW.id = GEN_ID(GEN_A, 1);\n"
        "END^\n"
        "CREATE PROCEDURE count_a RETURNS (n INTEGER) AS\n"
        "BEGIN\n"
        "  SELECT COUNT(*) FROM a INTO :n;\n"
        "  SUSPEND;\n"
        "END^\n"
        "CREATE PROCEDURE add_a (name VARCHAR(20)) RETURNS (id INTEGER) AS\n"
        "BEGIN\n"
        "  INSERT INTO a (name) VALUES (:name) RETURNING id INTO :id;\n"
        "  SUSPEND;\n"
        "END^\n"
        "SET TERM ; ^\n"
        "COMMIT WORK;\n"
        "INSERT INTO a (name) VALUES ('one');\n"
        "INSERT INTO a (name) VALUES ('two;three');\n");
    TQuery q(co, "select id, name from a order by id");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("id").AsInteger(), 1);
    q.Next();
    EXPECT_EQ(q.FieldByName("name").AsString(), "two;three");
    q.SetSQL("select n from count_a");
    q.Open();
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 2);
    // A SELECT from a procedure that writes still runs, and commits.
    q.SetSQL("select id from add_a(:name)");
    q.Param("name", "four").Open();
    EXPECT_EQ(q.FieldByName("id").AsInteger(), 3);
    co.Execute("delete from a where id = 3");

    // A failing statement names its line; with stopOnError off the rest still runs.
    TScriptRunner runner(co);
    try {
        runner.Run("INSERT INTO a (name) VALUES ('x');\nINSERT INTO nosuch VALUES (1);\n");
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith("Script line 2:")) << e.Message().toStdString();
    }
    const auto errors =
        runner.Run("INSERT INTO nosuch VALUES (1);\nINSERT INTO a (name) VALUES ('y');\n", false);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].line, 1);
    q.SetSQL("select count(*) from a");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 4);
}

TEST_F(FbDatabase, UnterminatedScriptRunsNothing) {
    TScriptRunner runner(co);
    try {
        runner.Run(
            "CREATE TABLE b (x INTEGER);\n"
            "SET TERM ^ ;\n"
            "CREATE PROCEDURE p AS BEGIN END^\n"
            "CREATE TABLE c (x INTEGER);\n");
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("line 4")) << e.Message().toStdString();
    }
    TQuery q(co, "select count(*) from rdb$relations where rdb$relation_name in ('B', 'C')");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);
}

TEST_F(FbDatabase, MissingDatabaseGivesClearError) {
    TFbConnection other;
    TDbParams p = db.Params();
    p.database = QDir(QFileInfo(db.Path()).path()).filePath("nosuch.fdb");
    try {
        other.Open(p);
        ADD_FAILURE() << "opened a missing database";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("nosuch.fdb")) << e.Message().toStdString();
        EXPECT_FALSE(e.IsConnectionLost());
    }
    EXPECT_FALSE(other.IsOpen());
    EXPECT_THROW(other.Execute("select 1 from rdb$database"), EDatabaseError);
}

TEST_F(FbDatabase, TransactionGuardRollsBackUnlessCommitted) {
    co.ExecuteDirect("create table m (id integer, amount double precision)");
    {
        TFbTransaction tr(co);
        co.Execute("insert into m values (1, 10)");
        TQuery q(co, "select count(*) from m");
        q.Open();  // sees its own transaction's row
        EXPECT_EQ(q.Field(0).AsInteger(), 1);
        EXPECT_THROW(TFbTransaction second(co), EDatabaseError);
    }  // no commit: rolled back
    TQuery q(co, "select count(*) from m");
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);

    try {
        TFbTransaction tr(co);
        co.Execute("insert into m values (2, 20)");
        co.Execute("insert into nosuch values (1)");
        tr.Commit();
    } catch (const EDatabaseError&) {
    }
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);  // the first insert went with the failed change

    {
        TFbTransaction tr(co);
        co.Execute("insert into m values (3, 30)");
        tr.Commit();
        EXPECT_FALSE(tr.IsActive());
    }
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 1);
    EXPECT_FALSE(co.InTransaction());
}

// Every statement outside a transaction is committed when the call returns: another
// workstation sees it at once, also when the statement returned a row.
void ExpectAutoCommitSeenByOther(TTempDatabase& db) {
    TFbConnection& first = db.Connection();
    first.ExecuteDirect(
        "create table w (id integer generated by default as identity primary key, "
        "name varchar(50))");
    auto second = db.OpenAnother();

    first.Execute("insert into w (name) values (:n)", {{"n", "plain"}});
    TQuery read(*second, "select name from w order by id");
    read.Open();
    ASSERT_EQ(read.RecordCount(), 1);

    TQuery ret(first, "insert into w (name) values (:n) returning id");
    ret.Param("n", "returned").ExecSQL();
    ASSERT_EQ(ret.RecordCount(), 1);
    const int id = ret.FieldByName("id").AsInteger();
    EXPECT_GT(id, 1);
    TQuery byId(*second, "select name from w where id = :id");
    byId.Param("id", id).Open();
    ASSERT_EQ(byId.RecordCount(), 1);
    EXPECT_EQ(byId.Field(0).AsString(), "returned");

    // The reader keeps no transaction open: the other side can change and drop at once.
    second->Execute("update w set name = 'changed' where id = :id", {{"id", id}});
    byId.Param("id", id).Open();
    EXPECT_EQ(byId.Field(0).AsString(), "changed");
    read.SetSQL("select name from w where id = :id");
    read.Param("id", id).Open();
    EXPECT_EQ(read.Field(0).AsString(), "changed");
    second->Execute("delete from w");
    TQuery count(first, "select count(*) from w");
    count.Open();
    EXPECT_EQ(count.Field(0).AsInteger(), 0);
}

// Reads outside a transaction, and read-only transactions, share one standing read-only
// transaction: each transaction costs two forced writes of the database's header and inventory
// pages. The monitoring tables are still read in a transaction of their own (they show one
// picture per transaction), and closing the connection ends the standing one with it.
TEST_F(FbDatabase, ReadsShareOneStandingTransaction) {
    co.ExecuteDirect("create table r (id integer)");
    co.Execute("insert into r values (1)");
    auto next = [](TFbConnection& c) {
        TQuery q(c, "select mon$next_transaction from mon$database");
        q.Open();
        return q.Field(0).AsInt64();
    };
    TQuery count(co, "select count(*) from r");
    const qint64 before = next(co);
    for (int i = 0; i < 10; ++i) {
        count.Open();
        InReadTransaction(co, [&] {
            count.Open();
            count.Open();
        });
    }
    co.Execute("insert into r values (2)");
    count.Open();
    EXPECT_EQ(count.Field(0).AsInteger(), 2);
    // The monitoring read's own, the standing one, the insert: not one per read.
    EXPECT_EQ(next(co) - before, 3);

    // A failed read ends the standing transaction; the next read starts another.
    EXPECT_THROW(co.Execute("select * from nosuch"), EDatabaseError);
    const qint64 afterError = next(co);
    count.Open();
    count.Open();
    EXPECT_EQ(count.Field(0).AsInteger(), 2);
    EXPECT_EQ(next(co) - afterError, 2);  // the monitoring read's own and the new standing one

    // A second connection's commit is seen by the next read.
    auto other = db.OpenAnother();
    other->Execute("insert into r values (3)");
    count.Open();
    EXPECT_EQ(count.Field(0).AsInteger(), 3);

    auto attachments = [&] {
        TQuery q(*other, "select count(*) from mon$attachments where mon$system_flag = 0");
        q.Open();
        return q.Field(0).AsInteger();
    };
    const int open = attachments();
    co.Close();  // with the standing transaction open
    EXPECT_EQ(attachments(), open - 1);
}

TEST_F(FbDatabase, AutoCommitSeenBySecondConnection) {
    ExpectAutoCommitSeenByOther(db);
}

TEST(FbServer, AutoCommitSeenBySecondWorkstation) {
    const auto server = TestServerParams();
    if (!server) GTEST_SKIP() << "TILLORA_TEST_SERVER not set";
    TTempDatabase db(*server);
    ExpectAutoCommitSeenByOther(db);
}

}  // namespace
