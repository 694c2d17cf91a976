#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <thread>

#include "core/log.h"

namespace {

QStringList LinesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The message part of a line: what follows "[pid] ".
QString MessageOf(const QString& line) {
    const qsizetype at = line.indexOf(QLatin1String("] "));
    return at < 0 ? QString() : line.mid(at + 2);
}

TLogOptions Quiet() {
    TLogOptions o;
    o.toStandardError = false;
    return o;
}

class LogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString LogPath() const { return dir.filePath("Logs/tillora.log"); }
};

TEST_F(LogTest, WritesOneLinePerMessageWithTimeLevelCategoryAndProcess) {
    TLog log;
    ASSERT_TRUE(log.Install(dir.path(), Quiet()));
    EXPECT_EQ(log.FilePath(), LogPath());
    qCInfo(lcOrders, "Order %d closed", 1234);
    qCWarning(lcData, "first\nsecond");
    qCCritical(lcPayments, "declined");
    qCDebug(lcOrders, "not by default");
    QLoggingCategory::setFilterRules(QStringLiteral("tillora.orders.debug=true"));
    qCDebug(lcOrders, "asked for");
    QLoggingCategory::setFilterRules(QString());
    qCDebug(lcOrders, "off again");
    log.Uninstall();

    const QStringList lines = LinesOf(LogPath());
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    const QRegularExpression format(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d|Z) "
                       "info tillora\\.orders \\[%1\\] Order 1234 closed$")
            .arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(format.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(" warning tillora.data [")) << lines[1].toStdString();
    EXPECT_EQ(MessageOf(lines[1]), "first\\nsecond");
    EXPECT_TRUE(lines[2].contains(" error tillora.payments [")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(" debug tillora.orders [")) << lines[3].toStdString();
    EXPECT_EQ(MessageOf(lines[3]), "asked for");
}

TEST_F(LogTest, RotatesBeforePassingTheLimitAndKeepsTheNewestFiles) {
    TLogOptions options = Quiet();
    options.maxFileBytes = 400;
    options.keepFiles = 3;
    {
        TLog log;
        ASSERT_TRUE(log.Install(dir.path(), options));
        for (int i = 0; i < 100; ++i) qCInfo(lcApp, "message %03d", i);
    }
    // A log installed again goes on in the same file and the same rotation.
    {
        TLog log;
        ASSERT_TRUE(log.Install(dir.path(), options));
        for (int i = 100; i < 110; ++i) qCInfo(lcApp, "message %03d", i);
    }

    EXPECT_FALSE(QFile::exists(LogPath() + ".4"));
    QStringList messages;
    for (const QString& path : {LogPath() + ".3", LogPath() + ".2", LogPath() + ".1", LogPath()}) {
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_LE(QFile(path).size(), options.maxFileBytes) << path.toStdString();
        for (const QString& line : LinesOf(path)) messages << MessageOf(line);
    }
    // Together the files hold the latest messages, none lost or repeated in between.
    ASSERT_GT(messages.size(), 10);
    const int first = messages[0].mid(8).toInt();
    for (int i = 0; i < messages.size(); ++i)
        EXPECT_EQ(messages[i], QStringLiteral("message %1").arg(first + i, 3, 10, QChar('0')));
    EXPECT_EQ(messages.last(), "message 109");
}

TEST_F(LogTest, LinesOfManyThreadsStayWhole) {
    TLogOptions options = Quiet();
    options.maxFileBytes = 64 * 1024 * 1024;
    TLog log;
    ASSERT_TRUE(log.Install(dir.path(), options));
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    const QString filler(2000, u'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &filler] {
            for (int i = 0; i < kEach; ++i)
                qCInfo(lcSync, "%d-%d-%s-end", t, i, qUtf8Printable(filler));
        });
    }
    for (auto& th : threads) th.join();
    log.Uninstall();

    const QStringList lines = LinesOf(LogPath());
    ASSERT_EQ(lines.size(), kThreads * kEach);
    QSet<QString> seen;
    const QRegularExpression whole(QStringLiteral("^(\\d+-\\d+)-x{2000}-end$"));
    for (const QString& line : lines) {
        const auto m = whole.match(MessageOf(line));
        ASSERT_TRUE(m.hasMatch()) << line.left(120).toStdString();
        seen.insert(m.captured(1));
    }
    EXPECT_EQ(seen.size(), kThreads * kEach);
}

QStringList g_captured;
void CaptureHandler(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_captured << text;
}

TEST_F(LogTest, UninstallGivesBackTheHandlerItReplaced) {
    g_captured.clear();
    const QtMessageHandler before = qInstallMessageHandler(&CaptureHandler);
    QTemporaryDir other;
    {
        TLog outer;
        ASSERT_TRUE(outer.Install(dir.path(), Quiet()));
        qCInfo(lcApp, "to the outer file");
        {
            TLog inner;
            ASSERT_TRUE(inner.Install(other.path(), Quiet()));
            qCInfo(lcApp, "to the inner file");
        }
        qCInfo(lcApp, "outer again");
        outer.Uninstall();
        qCInfo(lcApp, "captured after uninstall");
        outer.Uninstall();  // a second time changes nothing
        ASSERT_TRUE(outer.Install(dir.path(), Quiet()));
        qCInfo(lcApp, "outer once more");
    }
    qCInfo(lcApp, "captured after destruction");
    qInstallMessageHandler(before);

    EXPECT_EQ(g_captured, QStringList({"captured after uninstall", "captured after destruction"}));
    QStringList outerMessages;
    for (const QString& line : LinesOf(LogPath())) outerMessages << MessageOf(line);
    EXPECT_EQ(outerMessages, QStringList({"to the outer file", "outer again", "outer once more"}));
    const QStringList innerLines = LinesOf(other.filePath("Logs/tillora.log"));
    ASSERT_EQ(innerLines.size(), 1);
    EXPECT_EQ(MessageOf(innerLines[0]), "to the inner file");
}

TEST_F(LogTest, SecretsReachNeitherFileNorStandardError) {
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(captured.handle(), STDERR_FILENO);
    {
        TLog log;
        ASSERT_TRUE(log.Install(dir.path()));
        qCWarning(lcMail, "login failed, password=hunter22 card 4111 1111 1111 1111");
    }
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    captured.seek(0);
    const QString toStderr = QString::fromUtf8(captured.readAll());
    const QStringList inFile = LinesOf(LogPath());
    ASSERT_EQ(inFile.size(), 1);
    EXPECT_EQ(MessageOf(inFile[0]), "login failed, password=*** card ***1111");
    EXPECT_EQ(toStderr, inFile[0] + '\n');
}

TEST_F(LogTest, FolderThatCannotHoldTheLogIsReported) {
    QFile blocker(dir.filePath("Logs"));  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TLog log;
    QString error;
    EXPECT_FALSE(log.Install(dir.path(), Quiet(), &error));
    EXPECT_TRUE(log.IsInstalled());
    EXPECT_FALSE(error.isEmpty());
}

struct MaskCase {
    const char* input;
    const char* expected;
};

TEST(MaskSecretsTest, MasksWhatLooksSecretAndLeavesTheRest) {
    const MaskCase cases[] = {
        // Assignments, by name.
        {"password=hunter2 user=anna", "password=*** user=anna"},
        {"PWD=abc;Database=x", "PWD=***;Database=x"},
        {"EmailPassword: s3cr3t", "EmailPassword: ***"},
        {"CCTransKey=A1B2C3", "CCTransKey=***"},
        {"{\"user\":\"anna\",\"password\":\"se\\\"cr et\"}",
         "{\"user\":\"anna\",\"password\":\"***\"}"},
        {"password='two words' done", "password='***' done"},
        {"https://x/upload?user=a&pwd=zz&mode=1", "https://x/upload?user=a&pwd=***&mode=1"},
        {"Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
        // Command lines and SQL.
        {"gbak -user SYSDBA -password masterkey -b", "gbak -user SYSDBA -password *** -b"},
        {"create user anna password 'it''s'", "create user anna password '***'"},
        // Our connection strings: the password is all after the fourth separator.
        {"connect /data/store.fdb;db1;3050;SYSDBA;mas;ter key",
         "connect /data/store.fdb;db1;3050;SYSDBA;*** key"},
        {"local.fdb;;;admin;pw", "local.fdb;;;admin;***"},
        // PEM blocks, also one cut short.
        {"cert -----BEGIN CERTIFICATE-----\nMIIB\nAAA=\n-----END CERTIFICATE----- ok",
         "cert -----BEGIN CERTIFICATE-----***-----END CERTIFICATE----- ok"},
        {"key -----BEGIN PRIVATE KEY-----\nMIIE",
         "key -----BEGIN PRIVATE KEY-----***-----END PRIVATE KEY-----"},
        // Card numbers keep their last four digits.
        {"card 4111111111111111 ok", "card ***1111 ok"},
        {"card 4111 1111 1111 1111", "card ***1111"},
        {"card 4111-1111-1111-1111.", "card ***1111."},
        {"amex 378282246310005", "amex ***0005"},
        {"amex 3782 822463 10005", "amex ***0005"},
        {"diners 3056 930902 5904", "diners ***5904"},
        {"visa 4222 2222 22222", "visa ***2222"},
        {"qty 2 4111 1111 1111 1111 x", "qty 2 ***1111 x"},
        {"pan=4111111111111111", "pan=***1111"},
        // Magnetic stripe data, with and without sentinels.
        {"swipe %B4111111111111111^DOE/JOHN^2512101000000?;4111111111111111=25121010000?",
         "swipe ******"},
        {"track 4111111111111111=2512101", "track ***"},
        // Left alone: barcodes, order numbers, amounts, dates, prose.
        {"EAN 5901234120081 scanned", "EAN 5901234120081 scanned"},  // passes Luhn too
        {"GTIN 40063813330008", "GTIN 40063813330008"},              // so does this one
        {"4111111111111112 fails Luhn", "4111111111111112 fails Luhn"},
        {"4111 1111 1111 1112", "4111 1111 1111 1112"},
        {"order 1234567 total 1234.56", "order 1234567 total 1234.56"},
        {"1 2 3 4 5 6 7 8 9 0 1 2 6", "1 2 3 4 5 6 7 8 9 0 1 2 6"},
        {"closed 2024-05-06 12:30", "closed 2024-05-06 12:30"},
        {"Wrong password for admin", "Wrong password for admin"},
        {"LoginByPasswordOnly changed", "LoginByPasswordOnly changed"},
        {"select 1; commit;", "select 1; commit;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(c.input)).toStdString(), c.expected)
            << "input: " << c.input;
    }
}

}  // namespace
