// The report web server in the till as main assembles it: on while "Use Web Server" is on and a
// worker is logged in, gone with the program.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "support/temp_database.h"
#include "till_fixture.h"

namespace {

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The answer to a GET of path, empty when nothing listens.
QByteArray Get(quint16 port, const QByteArray& path) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(3000)) return {};
    s.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray out;
    while (s.waitForReadyRead(5000)) out += s.readAll();
    return out;
}

}  // namespace

TEST(UiWebServerTill, RunsWhileUseWebServerIsOn) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    SetAdminPassword(db.Connection(), TTill::kPassword);
    TFakeClock clock;
    const quint16 port = FreePort();
    {
        TTill till(clock);
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                               QStringLiteral("UseWebServer=1\n[WebServer]\nPort=%1").arg(port)));
        const QByteArray login = Get(port, "/login");
        EXPECT_TRUE(login.startsWith("HTTP/1.1 200")) << login.left(100).toStdString();
        EXPECT_TRUE(login.contains("name=\"password\""));
        EXPECT_TRUE(Get(port, "/salesbyitem").startsWith("HTTP/1.1 303"));
    }
    EXPECT_TRUE(Get(port, "/login").isEmpty());

    TTill off(clock);
    ASSERT_TRUE(off.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                          QStringLiteral("[WebServer]\nPort=%1").arg(port)));
    EXPECT_TRUE(Get(port, "/login").isEmpty());
}
