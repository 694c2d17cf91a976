#pragma once

// A simulated fiscal printer on a pseudo-terminal: a thread reads what the driver sends, cuts
// it into frames with the family's rule and answers each frame (or stays silent), while the
// driver under test blocks on the slave side.

#include <poll.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "devices/fiscal_serial.h"
#include "pty_peer.h"

// Frame rules of the families, for the peer.

// DLE STX ... DLE ETX crc crc, with doubled DLEs inside.
inline int QPrintFrameEnd(const QByteArray& b) {
    for (int i = 2; i + 1 < b.size(); ++i) {
        if (b[i] != 0x10) continue;
        if (b[i + 1] == 0x10) {
            ++i;
            continue;
        }
        if (b[i + 1] == 0x03) return i + 4 <= b.size() ? i + 4 : 0;
    }
    return 0;
}

// STX seq ... ETX and a four-digit checksum.
inline int Sup80FrameEnd(const QByteArray& b) {
    const int etx = b.indexOf('\x03');
    return etx >= 0 && etx + 5 <= b.size() ? etx + 5 : 0;
}

// A family that sends plain commands and waits for no answer: no frames, so no answers.
inline int NoFrames(const QByteArray&) {
    return 0;
}

class TFiscalPeer {
public:
    // Length of the complete frame at the start of the bytes, or 0 when it is not complete.
    using TFrameEnd = std::function<int(const QByteArray&)>;

    explicit TFiscalPeer(TFrameEnd frameEnd) : frameEnd_(std::move(frameEnd)) {
        // A new device on the path: a number the program kept for an earlier one is not its.
        TPrinterSUP80FP::ForgetSequence(pty_.Path());
        if (pty_.Ok()) thread_ = std::thread([this] { Loop(); });
    }
    ~TFiscalPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool Ok() const { return pty_.Ok(); }
    QString Path() const { return pty_.Path(); }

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
        const int master = pty_.Master();
        QByteArray pending;
        while (!stop_) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            all_.append(buf, n);
            pending.append(buf, n);
            for (int len; !pending.isEmpty() && (len = frameEnd_(pending)) > 0;) {
                frames_ << pending.left(len);
                pending.remove(0, len);
                const QByteArray& a =
                    switchAfter_ >= 0 && frames_.size() > switchAfter_ ? laterAnswer_ : answer_;
                if (!a.isEmpty()) (void)!::write(master, a.constData(), a.size());
            }
        }
    }

    TFrameEnd frameEnd_;
    TPtyPeer pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    QByteArray answer_ = QByteArray(1, 0x06);
    QByteArray laterAnswer_;
    int switchAfter_ = -1;
    QList<QByteArray> frames_;
    QByteArray all_;
};
