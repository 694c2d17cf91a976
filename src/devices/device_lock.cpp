/*
 * Claims one piece of hardware between processes by taking a non-blocking exclusive flock on a
 * per-key file in the lock folder, trying again every 20 ms until the timeout runs out. The open
 * descriptor kept in fd_ is the claim: Release unlocks and closes it, and Acquire while already
 * held returns at once.
 */
#include "devices/device_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include "devices/opos.h"

QString TDeviceLock::FilePath() const {
    // The key names the hardware ("tcp:10.0.0.5:9100", "file:/dev/usb/lp0"); as a file name
    // every character but letters, digits, '-', '.', '_' is escaped.
    return QDir(folder_).filePath(QString::fromLatin1(QUrl::toPercentEncoding(key_)) +
                                  QStringLiteral(".lock"));
}

int TDeviceLock::Acquire(int timeoutMs) {
    if (fd_ >= 0) return OPOS_SUCCESS;
    if (!QDir().mkpath(folder_)) return OPOS_E_FAILURE;
    const QByteArray path = QFile::encodeName(FilePath());
    // O_NOFOLLOW makes the open fail when the lock path is a symbolic link; O_CLOEXEC keeps the
    // descriptor, and with it the lock, out of programs started later.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return OPOS_E_FAILURE;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return OPOS_SUCCESS;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return OPOS_E_FAILURE;
        }
        if (timer.elapsed() >= timeoutMs) {
            ::close(fd);
            // With timeoutMs 0 the first failed try already ends the loop, and that case is
            // reported as claimed rather than as a timeout.
            return timeoutMs <= 0 ? OPOS_E_CLAIMED : OPOS_E_TIMEOUT;
        }
        QThread::msleep(20);
    }
}

void TDeviceLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}
