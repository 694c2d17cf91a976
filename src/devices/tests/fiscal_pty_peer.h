#pragma once

// A simulated fiscal printer on a pseudo-terminal: a thread reads what the driver sends, cuts
// it into frames with the family's rule and answers each frame (or stays silent), while the
// driver under test blocks on the slave side.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class TFiscalPeer {
public:
    // Length of the complete frame at the start of the bytes, or 0 when it is not complete.
    using TFrameEnd = std::function<int(const QByteArray&)>;

    explicit TFiscalPeer(TFrameEnd frameEnd) : frameEnd_(std::move(frameEnd)) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        slave_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        thread_ = std::thread([this] { Loop(); });
    }
    ~TFiscalPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    QString Path() const { return path_; }

    // The answer to each frame; empty: silent.
    void SetAnswer(const QByteArray& answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = answer;
    }
    // Answers the frames after the first `n` with `answer` (the first n get the normal one).
    void SetAnswerAfter(int n, const QByteArray& answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        switchAfter_ = n;
        laterAnswer_ = answer;
    }
    QList<QByteArray> Frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    QByteArray All() {
        std::lock_guard<std::mutex> lock(mutex_);
        return all_;
    }

private:
    void Loop() {
        QByteArray pending;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            all_.append(buf, n);
            pending.append(buf, n);
            for (int len; !pending.isEmpty() && (len = frameEnd_(pending)) > 0;) {
                frames_ << pending.left(len);
                pending.remove(0, len);
                const QByteArray& a =
                    switchAfter_ >= 0 && frames_.size() > switchAfter_ ? laterAnswer_ : answer_;
                if (!a.isEmpty()) (void)!::write(master_, a.constData(), a.size());
            }
        }
    }

    TFrameEnd frameEnd_;
    int master_ = -1;
    int slave_ = -1;
    QString path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    QByteArray answer_ = QByteArray(1, 0x06);
    QByteArray laterAnswer_;
    int switchAfter_ = -1;
    QList<QByteArray> frames_;
    QByteArray all_;
};
