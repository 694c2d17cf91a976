// The report web server in the till as main assembles it: listening from the start of the
// program while "Use Web Server" is on, through log offs, until the program ends.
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

// The answer to a request, empty when nothing listens.
QByteArray Ask(quint16 port, const QByteArray& request) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(3000)) return {};
    s.write(request);
    QByteArray out;
    while (s.waitForReadyRead(5000)) out += s.readAll();
    return out;
}

QByteArray Get(quint16 port, const QByteArray& path, const QByteArray& cookie = {}) {
    return Ask(port, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" +
                         (cookie.isEmpty() ? QByteArray() : "Cookie: " + cookie + "\r\n") + "\r\n");
}

// The session cookie of a browser that logged in as admin.
QByteArray WebLogIn(quint16 port) {
    const QByteArray form = QByteArray("login=admin&password=") + TTill::kPassword;
    const QByteArray answer =
        Ask(port, "POST /login HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                      QByteArray::number(form.size()) + "\r\n\r\n" + form);
    const qsizetype at = answer.indexOf("TilloraSession=");
    return at < 0 ? QByteArray() : answer.mid(at, answer.indexOf(';', at) - at);
}

}  // namespace

TEST(UiWebServerTill, ListensFromTheStartThroughLogOffsUntilTheProgramEnds) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    SetAdminPassword(db.Connection(), TTill::kPassword);
    TFakeClock clock;
    const quint16 port = FreePort();
    {
        TTill till(clock);
        QByteArray atStart;
        till.atLoginDialog = [&] { atStart = Get(port, "/login"); };
        ASSERT_TRUE(till.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                               QStringLiteral("UseWebServer=1\n[WebServer]\nPort=%1").arg(port)));
        // At the first login dialog the till has no database yet: the server says so.
        EXPECT_TRUE(atStart.startsWith("HTTP/1.1 503")) << atStart.left(100).toStdString();
        EXPECT_TRUE(Get(port, "/salesbyitem").startsWith("HTTP/1.1 303"));
        const QByteArray session = WebLogIn(port);
        ASSERT_FALSE(session.isEmpty());
        EXPECT_TRUE(Get(port, "/salesbyitem", session).startsWith("HTTP/1.1 200"));

        // A log off keeps the browser in, while the login dialog shows and after it.
        QByteArray atLogOff;
        const auto waiting = WhenModalShows<TfrmLogin>([&](TfrmLogin& dlg) {
            atLogOff = Get(port, "/salesbyitem", session);
            QTest::keyClicks(dlg.edtUserName, QStringLiteral("admin"));
            QTest::keyClicks(dlg.edtPassword, QString::fromLatin1(TTill::kPassword));
            QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        });
        till.window->Execute(QStringLiteral("actLogOff"));
        StopWaiting(waiting);
        ASSERT_TRUE(till.Session().LoggedIn());
        EXPECT_TRUE(atLogOff.startsWith("HTTP/1.1 200")) << atLogOff.left(100).toStdString();
        EXPECT_TRUE(Get(port, "/salesbyitem", session).startsWith("HTTP/1.1 200"));
    }
    EXPECT_TRUE(Get(port, "/login").isEmpty());

    TTill off(clock);
    ASSERT_TRUE(off.Start(db.Path() + QStringLiteral(";;;SYSDBA;"),
                          QStringLiteral("[WebServer]\nPort=%1").arg(port)));
    EXPECT_TRUE(Get(port, "/login").isEmpty());
}
