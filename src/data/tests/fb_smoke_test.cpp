/*
 * Creates a scratch table with integer, varchar, numeric and text-blob columns, inserts two rows
 * through named parameters and reads them back in id order. The checks show that an id given as
 * the string "5", non-ASCII text, the decimal 2.5 and blob text survive the round trip, and that a
 * null QVariant is stored as NULL.
 */
#include <gtest/gtest.h>

#include "support/temp_database.h"

TEST(FbSmoke, Basic) {
    TTempDatabase db;
    auto& c = db.Connection();
    c.Execute(
        "create table t (id integer, name varchar(20), n numeric(15,2), b blob sub_type text)");
    c.Execute("insert into t values (:id, :name, :n, :b)",
              {{"id", "5"}, {"name", "héllo"}, {"n", 2.5}, {"b", "blob text"}});
    c.Execute("insert into t values (:id, :name, :n, :b)",
              {{"id", 6}, {"name", QVariant()}, {"n", QVariant()}, {"b", QVariant()}});
    TQuery q(c, "select * from t order by id");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName("id").AsInteger(), 5);
    EXPECT_EQ(q.FieldByName("name").AsString(), QString("héllo"));
    EXPECT_EQ(q.FieldByName("n").AsFloat(), 2.5);
    EXPECT_EQ(q.FieldByName("b").AsString(), QString("blob text"));
    q.Next();
    EXPECT_TRUE(q.FieldByName("name").IsNull());
}
