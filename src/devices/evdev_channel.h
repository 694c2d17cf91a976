#pragma once

// A keyboard-wedge or HID scanner or card reader seen as an input event device
// (/dev/input/by-id/...-event-kbd). The device is grabbed exclusively, so its keystrokes never
// reach the window that has the focus; key presses become text, Enter ends a line ("\n").

#include <QSocketNotifier>
#include <memory>

#include "devices/device_channel.h"

class TEvdevChannel : public IDeviceChannel {
public:
    explicit TEvdevChannel(QString path) : path_(std::move(path)) {}
    ~TEvdevChannel() override { Close(); }
    int Open() override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    int Write(const QByteArray&) override;
    QString LockKey() const override { return QStringLiteral("evdev:") + path_; }

    // The character of a key code (US layout), 0 for keys that give none.
    static char KeyChar(int code, bool shift);
    // The text of key events (type, code, value as the kernel gives them); shift carries the
    // state of the shift keys from one batch to the next.
    struct TKeyEvent {
        int type, code, value;
    };
    static QByteArray DecodeKeys(const QList<TKeyEvent>& events, bool& shift);

private:
    void ReadEvents();

    QString path_;
    int fd_ = -1;
    bool shift_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};
