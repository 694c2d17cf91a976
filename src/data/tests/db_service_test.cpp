// Backup, restore and validation of a store through the engine's services, and the admin
// commands around them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <atomic>
#include <cstring>
#include <thread>

#include "data/db_command.h"
#include "data/db_service.h"
#include "support/temp_database.h"

namespace {

// Tests put their scratch directories under TILLORA_TEST_TMP when it is set and not empty, and
// otherwise under the system temp directory.
QString TempRoot() {
    const QString root = qEnvironmentVariable("TILLORA_TEST_TMP");
    return root.isEmpty() ? QDir::tempPath() : root;
}

// Every row of a table as text, in key order.
QStringList Rows(TFbConnection& co, const QString& sql) {
    // Each row becomes one string of its fields joined by '|', so whole tables compare as two
    // lists of strings.
    QStringList rows;
    TQuery q(co, sql);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        QStringList fields;
        for (int i = 0; i < q.FieldNames().size(); ++i) fields << q.Field(i).AsString();
        rows << fields.join(u'|');
    }
    return rows;
}

struct TRun {
    int code;
    QString out, err;
};

// Runs the admin command in-process with an empty QProcessEnvironment and returns its exit code,
// along with what it wrote to standard output and standard error.
TRun Db(const QStringList& args) {
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = RunDbCommand(args, QProcessEnvironment(), o, e);
    return {code, out, err};
}

}  // namespace

// A backup taken while another workstation keeps writing holds a consistent store: the
// writer's pairs are whole, and every other table is as it was, row for row.
TEST(DbService, BackupOfAStoreInUseRestoresConsistent) {
    TTempDatabase db(TTempDatabase::Store::Demo);
    db.Connection().ExecuteDirect("create table Journal (id integer, amount integer)");
    QTemporaryDir dir(QDir(TempRoot()).filePath("svc-XXXXXX"));
    ASSERT_TRUE(dir.isValid());

    std::atomic<bool> stop{false};
    std::atomic<int> pairs{0};
    // The writer has its own connection and commits +5 and -5 in one transaction. Any consistent
    // picture of Journal therefore holds an even row count and a sum of 0.
    std::thread writer([&] {
        auto co = db.OpenAnother();
        for (int i = 0; !stop; ++i) {
            TFbTransaction tx(*co);
            co->Execute("insert into Journal (id, amount) values (:i, 5)", {{"i", i}});
            co->Execute("insert into Journal (id, amount) values (:i, -5)", {{"i", i}});
            tx.Commit();
            ++pairs;
        }
    });
    while (pairs < 20) std::this_thread::yield();
    const QString backup = dir.filePath("store.fbk");
    const TServiceResult b = BackupDatabase(db.Params(), backup);
    // The writer is stopped only after the backup returns, so it keeps writing for the whole
    // backup.
    stop = true;
    writer.join();
    ASSERT_TRUE(b.ok) << b.error.toStdString();
    EXPECT_EQ(QFileInfo(backup).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    TDbParams restored = db.Params();
    restored.database = dir.filePath("restored.fdb");
    const TServiceResult r = RestoreDatabase(backup, restored, false);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    TFbConnection copy;
    copy.Open(restored);
    const QStringList journal = Rows(copy, "select count(*), sum(amount) from Journal");
    ASSERT_EQ(journal.size(), 1);
    const QStringList counts = journal[0].split(u'|');
    // With 23 pairs in the backup, the count is 46 and the sum is 0. A pair split by the backup
    // would give an odd count and a sum of 5.
    EXPECT_GE(counts[0].toInt(), 40);
    EXPECT_EQ(counts[0].toInt() % 2, 0);
    EXPECT_EQ(counts[1].toInt(), 0);
    // The writer never touches these tables, so the restored copy must match the live store
    // exactly.
    for (const char* sql : {"select * from Item order by itemid",
                            "select * from Worker order by "
                            "workerid",
                            "select * from ItemCat order by itemcatid"})
        EXPECT_EQ(Rows(copy, sql), Rows(db.Connection(), sql)) << sql;
    copy.DropDatabase();
}

TEST(DbService, RestoreNeverOverwritesUnlessAskedAndCheckTellsSoundFromDamaged) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    QTemporaryDir dir(QDir(TempRoot()).filePath("svc-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString backup = dir.filePath("store.fbk");
    const QString copy = dir.filePath("copy.fdb");
    ASSERT_EQ(Db({"backup", db.Path(), backup}).code, 0);
    ASSERT_EQ(Db({"restore", backup, copy}).code, 0);

    // A second restore onto the existing copy.fdb must fail with exit code 1. Adding --replace
    // lets it go through.
    const TRun again = Db({"restore", backup, copy});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains("exists")) << again.err.toStdString();
    EXPECT_EQ(Db({"restore", backup, copy, "--replace"}).code, 0);

    const TRun sound = Db({"check", copy});
    EXPECT_EQ(sound.code, 0) << sound.out.toStdString();
    EXPECT_TRUE(sound.out.contains("is sound"));

    // A data page of a table of ours whose first record now points outside the page.
    {
        // QFile closes when this block ends, so the damaged bytes are on disk before check runs.
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        constexpr qint64 kPage = 8192;
        bool damaged = false;
        // Each page's first 32 bytes are read. The two 16-bit values at offsets 20 and 22 are
        // taken in host byte order.
        for (qint64 page = 0; !damaged && page < f.size() / kPage; ++page) {
            f.seek(page * kPage);
            const QByteArray p = f.read(32);
            quint16 relation = 0, count = 0;
            std::memcpy(&relation, p.constData() + 20, 2);
            std::memcpy(&count, p.constData() + 22, 2);
            if (p[0] != 5 || relation < 128 || count == 0) continue;  // not a data page of ours
            // Two 16-bit values are written at offset 24. The first, 9000, is larger than the
            // 8192-byte page.
            const quint16 bad[2] = {9000, 500};
            f.seek(page * kPage + 24);
            f.write(reinterpret_cast<const char*>(bad), sizeof(bad));
            // Only the first matching page is damaged, because the loop stops here.
            damaged = true;
        }
        // If no page qualified, check would still report the file as sound, so the test stops
        // here.
        ASSERT_TRUE(damaged);
    }
    const TRun broken = Db({"check", copy});
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(broken.out.contains("is damaged")) << broken.out.toStdString();
    EXPECT_TRUE(broken.out.contains("Error")) << broken.out.toStdString();
}
