// The forward-only cursor on embedded Firebird: the same rows and values as a query, one at a
// time.
#include <gtest/gtest.h>

#include "support/temp_database.h"

namespace {

class FbCursor : public ::testing::Test {
protected:
    void SetUp() override {
        co.ExecuteDirect(
            "create table r (id integer not null primary key, grp integer, amount numeric(15,2), "
            "d double precision, name varchar(30), ts timestamp, memo blob sub_type text, "
            "ok boolean)");
        co.ExecuteDirect(
            "execute block as declare i integer = 1; begin while (i <= 3000) do begin "
            "insert into r values (:i, mod(:i, 7), :i / 4.0, :i / 3.0, 'name ' || :i, "
            "dateadd(:i second to timestamp '2026-01-01 08:00:00'), "
            "iif(mod(:i, 5) = 0, null, 'memo ' || :i), mod(:i, 2) = 0); i = i + 1; end end");
    }

    TTempDatabase db;
    TFbConnection& co = db.Connection();
};

TEST_F(FbCursor, ReadsTheSameRowsAsAQuery) {
    const QString sql = "select * from r where grp <> :skip order by id";
    TQuery q(co, sql);
    q.Param("skip", 3).Open();
    ASSERT_GT(q.RecordCount(), 2000);

    TCursor c(co, sql);
    c.Param("skip", 3).Open();
    EXPECT_EQ(c.FieldNames(), q.FieldNames());
    EXPECT_TRUE(c.Eof());  // before the first row
    int rows = 0;
    for (q.First(); c.Next(); q.Next(), ++rows) {
        ASSERT_FALSE(q.Eof());
        for (int i = 0; i < q.FieldNames().size(); ++i) {
            const QVariant expected = q.Field(i).Value();
            const QVariant got = c.Field(i).Value();
            ASSERT_EQ(got, expected) << q.FieldNames()[i].toStdString() << " row " << rows;
            ASSERT_EQ(got.typeId(), expected.typeId());
        }
        ASSERT_EQ(c.FieldByName("name").AsString(), q.FieldByName("NAME").AsString());
    }
    EXPECT_EQ(rows, q.RecordCount());
    EXPECT_TRUE(q.Eof());

    // After the end: more calls are harmless and there is no current row.
    EXPECT_FALSE(c.Next());
    EXPECT_FALSE(c.Next());
    EXPECT_TRUE(c.Eof());
    EXPECT_TRUE(c.FieldByName("id").IsNull());
    c.Close();
    EXPECT_FALSE(c.Active());
    EXPECT_THROW(c.Next(), EDatabaseError);  // closed, not merely at the end
}

TEST_F(FbCursor, ParametersAsInAQuery) {
    TCursor c(co, "select id, name from r where grp = :grp and id <= :top order by id");
    c.Param("grp", 2);
    try {
        c.Open();
        ADD_FAILURE() << "an unbound parameter was taken as NULL";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(":top")) << e.Message().toStdString();
    }
    EXPECT_FALSE(c.Active());

    c.Param(":TOP", 20).Open();
    QList<int> ids;
    while (c.Next()) ids.append(c.Field(0).AsInteger());
    EXPECT_EQ(ids, (QList<int>{2, 9, 16}));

    c.Param("grp", QVariant()).Open();  // NULL bound on purpose matches nothing
    EXPECT_FALSE(c.Next());
    EXPECT_THROW(c.FieldByName("nosuch"), EDatabaseError);
}

// Outside a transaction the cursor reads in one of its own, which ends with the rows; inside the
// connection's transaction it sees that transaction's own changes and must not outlive it.
TEST_F(FbCursor, ReadsInTheActiveTransaction) {
    auto other = db.OpenAnother();
    TCursor c(co, "select count(*) from r");
    {
        TFbTransaction tr(co);
        co.Execute("delete from r where id > 10");
        c.Open();
        ASSERT_TRUE(c.Next());
        EXPECT_EQ(c.Field(0).AsInteger(), 10);
        // Left open while its transaction ends.
        TCursor open(co, "select id from r");
        open.Open();
        ASSERT_TRUE(open.Next());
        tr.Rollback();
        EXPECT_THROW(open.Next(), EDatabaseError);
    }
    TCursor reader(*other, "select id from r order by id");
    reader.Open();
    ASSERT_TRUE(reader.Next());
    // A writer is not held up by the reader's transaction.
    co.Execute("delete from r where id = 3000");
    int n = 1;
    while (reader.Next()) ++n;
    EXPECT_GE(n, 2999);
    c.Open();
    ASSERT_TRUE(c.Next());
    EXPECT_EQ(c.Field(0).AsInteger(), 2999);
}

// A cursor whose attachment is gone: killed by the server, the next row raises the lost
// connection's error; closed, its connection's error. The cursor is let go without a word to
// the server either way, and the connection opens again and reads.
TEST_F(FbCursor, OutlivesItsAttachment) {
    auto admin = db.OpenAnother();
    TCursor c(co, "select id from r order by id");
    c.Open();
    ASSERT_TRUE(c.Next());
    TQuery me(co, "select current_connection from rdb$database");
    me.Open();
    admin->Execute("delete from mon$attachments where mon$attachment_id = :id",
                   {{"id", me.Field(0).AsInt64()}});
    try {
        while (c.Next()) {
        }
        ADD_FAILURE() << "the cursor read on a killed attachment";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.IsConnectionLost()) << e.Message().toStdString();
    }
    c.Close();

    co.Open(db.Params());
    c.Open();
    ASSERT_TRUE(c.Next());
    co.Close();
    EXPECT_THROW(c.Next(), EDatabaseError);
    c.Close();
    co.Open(db.Params());
    EXPECT_EQ(co.Execute("delete from r where id = 1"), 1);
}

}  // namespace
