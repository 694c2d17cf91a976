#pragma once

// A store shared by the tests of a suite, emptied of tasks before each test, and a way to write
// a small tree in one line per task.

#include <gtest/gtest.h>

#include <QVariantMap>

#include "data/fb_database.h"
#include "support/fake_clock.h"
#include "support/suite_database.h"
#include "tasks/task_store.h"

namespace task_test {

// Inserts a task as older versions wrote them (only what the test names is set).
inline int AddRow(TFbConnection& c, int parent, const QString& title, int progress = 0,
                  int pos = 0) {
    TQuery q(c, QStringLiteral("insert into task (parentid, title, progress, pos, cdate, mdate) "
                               "values (:p, :t, :g, :pos, :d, :d) returning taskid"));
    q.Param("p", parent)
        .Param("t", title)
        .Param("g", progress)
        .Param("pos", pos)
        .Param("d", QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    q.ExecSQL();
    return q.Field(0).AsInteger();
}

inline QVariant Value(TFbConnection& c, const QString& sql, const QVariantMap& params = {}) {
    TQuery q(c, sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.SetParam(it.key(), it.value());
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Field(0).Value();
}

inline QVariant Column(TFbConnection& c, int taskId, const QString& column) {
    return Value(c, QStringLiteral("select %1 from task where taskid=:id").arg(column),
                 {{"id", taskId}});
}

class TaskSuite : public TSuiteDatabase<TTempDatabase::Store::Plain> {
protected:
    void SetUp() override { C().ExecuteDirect(QStringLiteral("delete from task")); }
    TFakeClock clock_;
};

}  // namespace task_test
