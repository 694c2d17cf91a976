#pragma once

// The far end of a serial line for tests: a pseudo-terminal whose master side the test reads
// and writes byte by byte, while the code under test opens the slave path as its device.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

class TPtyPeer {
public:
    TPtyPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        // Kept open so that the master never sees a hang-up between the device's opens, and
        // set raw so that bytes pass as they are.
        slave_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~TPtyPeer() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    QString Path() const { return path_; }
    // The master side (non-blocking), for a peer that serves it from a thread of its own.
    int Master() const { return master_; }

    // What arrived within timeoutMs (stops early once `want` bytes are in), events processed
    // meanwhile.
    QByteArray Read(int want, int timeoutMs = 2000) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < want && t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents();
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) got.append(buf, n);
        }
        return got;
    }
    // Everything sent so far (waits a little for stragglers).
    QByteArray Drain(int quietMs = 100) {
        QByteArray got, more;
        while (!(more = Read(1 << 20, quietMs)).isEmpty()) got += more;
        return got;
    }
    void Write(const QByteArray& bytes) {
        (void)!::write(master_, bytes.constData(), bytes.size());
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

// Runs the event loop until cond holds or timeoutMs passed.
template <class F>
bool WaitFor(F cond, int timeoutMs = 2000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(1000);
    }
    return cond();
}
