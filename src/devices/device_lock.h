#pragma once

// The exclusive claim of a device between processes: an advisory lock (flock) on one file per
// piece of hardware in the lock folder. The kernel lets go of it when the process ends, so a
// till that crashed never leaves its devices claimed.

#include <QString>

class TDeviceLock {
public:
    TDeviceLock(QString folder, QString key) : folder_(std::move(folder)), key_(std::move(key)) {}
    ~TDeviceLock() { Release(); }
    TDeviceLock(const TDeviceLock&) = delete;
    TDeviceLock& operator=(const TDeviceLock&) = delete;

    // OPOS_SUCCESS, OPOS_E_CLAIMED (held elsewhere and timeoutMs is 0), OPOS_E_TIMEOUT (still
    // held after timeoutMs), OPOS_E_FAILURE (the lock file cannot be made).
    int Acquire(int timeoutMs);
    void Release();
    bool Held() const { return fd_ >= 0; }
    QString FilePath() const;

private:
    QString folder_;
    QString key_;
    int fd_ = -1;
};
