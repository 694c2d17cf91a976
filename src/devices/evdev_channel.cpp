/*
 * Reads a keyboard-like input device through the Linux evdev interface and turns its key presses
 * into text for the device channel. Open grabs the device and installs a socket notifier. Each
 * time the descriptor is readable, ReadEvents drains it and hands the batches to DecodeKeys.
 * DecodeKeys tracks shift in shift_ and maps key codes through KeyChar. The collected text goes to
 * Received in one piece. Close releases the grab and the descriptor, and the destructor calls it.
 */
#include "devices/evdev_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>

#include "core/log.h"
#include "devices/opos.h"

char TEvdevChannel::KeyChar(int code, bool shift) {
    static const char* const row1 = "1234567890-=";
    static const char* const row1s = "!@#$%^&*()_+";
    // The four letter rows index a string by the offset from the row's first key code, which
    // relies on those codes being consecutive in linux/input.h; KEY_A with shift gives 'A', and
    // KEY_BACKSLASH gives '\\'.
    if (code >= KEY_1 && code <= KEY_EQUAL) return (shift ? row1s : row1)[code - KEY_1];
    static const char* const row2 = "qwertyuiop[]";
    static const char* const row2s = "QWERTYUIOP{}";
    if (code >= KEY_Q && code <= KEY_RIGHTBRACE) return (shift ? row2s : row2)[code - KEY_Q];
    static const char* const row3 = "asdfghjkl;'`";
    static const char* const row3s = "ASDFGHJKL:\"~";
    if (code >= KEY_A && code <= KEY_GRAVE) return (shift ? row3s : row3)[code - KEY_A];
    static const char* const row4 = "\\zxcvbnm,./";
    static const char* const row4s = "|ZXCVBNM<>?";
    if (code >= KEY_BACKSLASH && code <= KEY_SLASH)
        return (shift ? row4s : row4)[code - KEY_BACKSLASH];
    switch (code) {
        case KEY_SPACE:
            return ' ';
        case KEY_ENTER:
        case KEY_KPENTER:
            return '\n';
        case KEY_TAB:
            return '\t';
        // Keypad keys give the same character with or without shift.
        case KEY_KP0:
            return '0';
        case KEY_KP1:
            return '1';
        case KEY_KP2:
            return '2';
        case KEY_KP3:
            return '3';
        case KEY_KP4:
            return '4';
        case KEY_KP5:
            return '5';
        case KEY_KP6:
            return '6';
        case KEY_KP7:
            return '7';
        case KEY_KP8:
            return '8';
        case KEY_KP9:
            return '9';
        case KEY_KPMINUS:
            return '-';
        case KEY_KPPLUS:
            return '+';
        case KEY_KPDOT:
            return '.';
        case KEY_KPSLASH:
            return '/';
        case KEY_KPASTERISK:
            return '*';
    }
    return 0;
}

QByteArray TEvdevChannel::DecodeKeys(const QList<TKeyEvent>& events, bool& shift) {
    QByteArray text;
    for (const TKeyEvent& ev : events) {
        if (ev.type != EV_KEY) continue;
        // A shift press (1) or auto-repeat (2) sets shift and its release (0) clears it. Because
        // shift is passed by reference, a shift held across two reads still capitalizes.
        if (ev.code == KEY_LEFTSHIFT || ev.code == KEY_RIGHTSHIFT) {
            shift = ev.value != 0;
            continue;
        }
        if (ev.value != 1) continue;  // a release or an auto-repeat
        if (const char c = KeyChar(ev.code, shift)) text += c;
    }
    return text;
}

int TEvdevChannel::Open() {
    // Opening again while already open keeps the current descriptor and grab.
    if (fd_ >= 0) return OPOS_SUCCESS;
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A missing device file or device counts as no hardware; any other open error is a plain
    // failure.
    if (fd_ < 0) return errno == ENOENT || errno == ENODEV ? OPOS_E_NOHARDWARE : OPOS_E_FAILURE;
    // Exclusively ours: the keystrokes of a scan must not land in whatever field has the focus.
    if (::ioctl(fd_, EVIOCGRAB, 1) != 0) {
        const int e = errno;
        ::close(fd_);
        fd_ = -1;
        // The descriptor is closed before returning, so IsOpen stays false; EBUSY means another
        // process already holds the grab.
        return e == EBUSY ? OPOS_E_CLAIMED : OPOS_E_FAILURE;
    }
    // A shift left held when the device was last closed must not capitalize the first key of this
    // session.
    shift_ = false;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { ReadEvents(); });
    return OPOS_SUCCESS;
}

void TEvdevChannel::Close() {
    // The notifier goes first, so no read is attempted on a closed descriptor; calling Close twice
    // does nothing more.
    notifier_.reset();
    if (fd_ >= 0) {
        ::ioctl(fd_, EVIOCGRAB, 0);
        ::close(fd_);
    }
    fd_ = -1;
}

int TEvdevChannel::Write(const QByteArray&) {
    return OPOS_E_ILLEGAL;
}

void TEvdevChannel::ReadEvents() {
    QByteArray text;
    input_event events[64];
    for (;;) {
        // The descriptor is non-blocking, so the loop keeps reading, up to 64 events at a time,
        // until EAGAIN has emptied everything that is queued.
        const ssize_t n = ::read(fd_, events, sizeof events);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // Unplugged: stop listening; the device reports the failure on its next use.
                qCWarning(lcDevices) << "input device" << path_ << "went away";
                // The descriptor stays open, so IsOpen remains true until Close is called.
                notifier_->setEnabled(false);
            }
            break;
        }
        QList<TKeyEvent> keys;
        for (size_t i = 0; i < size_t(n) / sizeof(input_event); ++i)
            keys.append({events[i].type, events[i].code, events[i].value});
        text += DecodeKeys(keys, shift_);
    }
    // A single Received call carries all the text read in this wake-up.
    if (!text.isEmpty()) Received(text);
}
