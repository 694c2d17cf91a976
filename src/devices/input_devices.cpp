/*
 * Turns raw input bytes into complete lines, and those lines into scanner codes or parsed card
 * swipes, then routes them to whichever handler a window has pushed. TLineAssembler splits bytes
 * on CR or LF. The two device classes feed it from their Received override and call their data or
 * error handler once per line. TPOSScanner and TPOSMSR wrap those devices: they keep a current and
 * one saved handler, and they open the device lazily in Enable. Card text is overwritten with
 * zeros once it has been handled.
 */
#include "devices/input_devices.h"

#include "core/log.h"
#include "core/trace.h"

// --- lines ---

QList<QByteArray> TLineAssembler::Feed(const QByteArray& data) {
    QList<QByteArray> lines;
    for (char c : data) {
        // CR and LF each end a line, so CRLF yields the line plus an empty one that is then left
        // out.
        if (c == '\r' || c == '\n') {
            // An overflowed line is discarded whole, not cut short; the terminator also clears the
            // overflow flag.
            if (!overflow_) {
                const QByteArray line = buffer_.trimmed();
                if (!line.isEmpty()) lines.append(line);
            }
            Wipe();
            continue;
        }
        if (overflow_) continue;
        // With the default max of 1024, the 1025th byte sets overflow and every byte up to the
        // next terminator is skipped.
        if (buffer_.size() >= max_) {
            overflow_ = true;
            continue;
        }
        buffer_ += c;
    }
    return lines;
}

void TLineAssembler::Wipe() {
    // The held bytes are overwritten before the buffer is cleared, so partial input is zeroed
    // rather than only released.
    buffer_.fill('\0');
    buffer_.clear();
    overflow_ = false;
}

// --- scanner ---

void TScannerDevice::Received(const QByteArray& data) {
    for (const QByteArray& line : lines_.Feed(data)) {
        Record(QStringLiteral("DataEvent"));
        if (handler_) handler_(QString::fromUtf8(line));
    }
}

TPOSScanner::TPOSScanner(TDeviceService& service) : device_(service) {
    device_.SetDataHandler([this](const QString& code) {
        // Input that arrives while disabled or with no handler is dropped, not queued.
        if (enabled_ && current_) current_(code);
    });
}

void TPOSScanner::SetLDN(const QString& ldn) {
    // The same name keeps the device open; a new name closes it so that the next Enable opens
    // under that name.
    if (ldn == ldn_) return;
    ldn_ = ldn;
    CloseOposDevice(device_);
}

void TPOSScanner::PushHandler(THandler handler) {
    // Only an enabled scanner saves its handler, and there is one saved slot, so a second push
    // while enabled replaces what was saved.
    if (enabled_) {
        Disable();
        saved_ = current_;
    }
    current_ = std::move(handler);
    Enable();
}

void TPOSScanner::PopHandler() {
    Disable();
    current_ = nullptr;
    // With nothing saved, the scanner stays disabled and has no handler after the pop.
    if (saved_) {
        current_ = std::exchange(saved_, nullptr);
        Enable();
    }
}

TDeviceOutcome TPOSScanner::Enable() {
    // Opening with a 1000 ms claim timeout happens only while the device is closed; with a blank
    // name nothing opens, yet success is returned.
    if (!device_.IsOpen() && !ldn_.trimmed().isEmpty()) {
        const TDeviceOutcome opened = OpenOposDevice(device_, ldn_, 1000);
        if (!opened.Ok()) return opened;
    }
    // enabled_ follows whether the device is open, so with no name set no input is passed on.
    enabled_ = device_.IsOpen();
    return {};
}

void TPOSScanner::Disable() {
    enabled_ = false;
}

void TPOSScanner::Close() {
    enabled_ = false;
    CloseOposDevice(device_);
}

// --- card reader ---

namespace {

void WipeText(QString& s) {
    s.fill(QChar(u'\0'));
    s.clear();
}

// The text between start and the next '?' from position from; -1 when there is none.
int Track(const QByteArray& line, char start, int from, QByteArray* out) {
    // Example: in "%AB?;12?" with start '%' and from 0, s=0 and e=3, so out is "AB" and the result
    // is 4.
    const int s = line.indexOf(start, from);
    if (s < 0) return -1;
    const int e = line.indexOf('?', s + 1);
    if (e < 0) return -1;
    *out = line.mid(s + 1, e - s - 1);
    return e + 1;
}

}  // namespace

QString TMSRData::MaskedAccount() const {
    QString masked = AccountNumber;
    int digits = 0;
    // Digits are counted from the end and other characters are left alone, e.g. "4111 1111"
    // becomes "**** 1111".
    for (int i = masked.size() - 1; i >= 0; --i) {
        if (!masked[i].isDigit()) continue;
        if (++digits > 4) masked[i] = u'*';
    }
    return masked;
}

void TMSRData::Wipe() {
    for (QString* s : {&Track1, &Track2, &Track3, &AccountNumber, &ExpirationDate, &Title,
                       &FirstName, &MiddleInitial, &Surname, &ServiceCode, &Suffix})
        WipeText(*s);
}

bool ParseMSRLine(const QByteArray& line, TMSRData* d) {
    QByteArray t1, t2, t3;
    // The track 2 search starts where track 1 ended, or at 0 when there was no track 1.
    int after = Track(line, '%', 0, &t1);
    const int after2 = Track(line, ';', after < 0 ? 0 : after, &t2);
    if (after2 >= 0) after = after2;
    // Track 3 starts with '+' on most readers, or with a second ';'.
    if (after >= 0 && Track(line, '+', after, &t3) < 0) Track(line, ';', after, &t3);
    if (t1.isEmpty() && t2.isEmpty() && t3.isEmpty()) return false;
    d->Track1 = QString::fromLatin1(t1);
    d->Track2 = QString::fromLatin1(t2);
    d->Track3 = QString::fromLatin1(t3);
    // The byte copies are zeroed once the tracks have been converted to text.
    t1.fill('\0');
    t2.fill('\0');
    t3.fill('\0');

    // Track 1: format code, account ^ SURNAME/FIRST M.TITLE ^ YYMM service code ...
    const QStringList f1 = d->Track1.split(u'^');
    if (f1.size() >= 3) {
        // mid(1) drops the format code, e.g. "B4111" gives "4111".
        d->AccountNumber = f1[0].mid(1).trimmed();
        const QStringList names = f1[1].split(u'/');
        d->Surname = names.value(0).trimmed();
        // Example: "SURNAME/FIRST M.MR" gives Surname "SURNAME", Title "MR", FirstName "FIRST" and
        // MiddleInitial "M".
        QString rest = names.value(1).trimmed();
        const int dot = rest.indexOf(u'.');
        if (dot >= 0) {
            d->Title = rest.mid(dot + 1).trimmed();
            rest = rest.left(dot);
        }
        const QStringList given = rest.split(u' ', Qt::SkipEmptyParts);
        d->FirstName = given.value(0);
        d->MiddleInitial = given.value(1).left(1);
        d->ExpirationDate = f1[2].left(4);
        d->ServiceCode = f1[2].mid(4, 3);
    }
    // Track 2: account = YYMM service code ...
    const int eq = d->Track2.indexOf(u'=');
    // Track 2 fills only the fields that track 1 left empty; eq > 0 requires an account before the
    // '='.
    if (eq > 0) {
        if (d->AccountNumber.isEmpty()) d->AccountNumber = d->Track2.left(eq);
        if (d->ExpirationDate.isEmpty()) d->ExpirationDate = d->Track2.mid(eq + 1, 4);
        if (d->ServiceCode.isEmpty()) d->ServiceCode = d->Track2.mid(eq + 5, 3);
    }
    return true;
}

void TMSRDevice::Received(const QByteArray& data) {
    // The line is taken by value so that this copy can be zeroed after parsing.
    for (QByteArray line : lines_.Feed(data)) {
        TMSRData swipe;
        const bool read = ParseMSRLine(line, &swipe);
        line.fill('\0');
        if (read) {
            Record(QStringLiteral("DataEvent"));
            TraceCheckpoint(QStringLiteral("msr: data"));
            if (handler_) handler_(swipe);
        } else {
            Record(QStringLiteral("ErrorEvent"));
            TraceCheckpoint(QStringLiteral("msr: err"));
            if (error_) error_(OPOS_E_EXTENDED);
        }
        // The swipe is wiped after the handler returns, so a handler must copy whatever it keeps.
        swipe.Wipe();
    }
}

TPOSMSR::TPOSMSR(TDeviceService& service) : device_(service) {
    device_.SetDataHandler([this](const TMSRData& d) {
        if (enabled_ && current_) current_(d);
    });
    device_.SetErrorHandler([this](int code) {
        if (enabled_ && currentError_) currentError_(code);
    });
}

void TPOSMSR::SetLDN(const QString& ldn) {
    if (ldn == ldn_) return;
    ldn_ = ldn;
    CloseOposDevice(device_);
}

// Works as the scanner's push does, with the data and error handlers saved and restored together.
void TPOSMSR::PushHandler(THandler handler, TErrorHandler error) {
    if (enabled_) {
        Disable();
        saved_ = current_;
        savedError_ = currentError_;
    }
    current_ = std::move(handler);
    currentError_ = std::move(error);
    Enable();
}

void TPOSMSR::PopHandler() {
    Disable();
    current_ = nullptr;
    currentError_ = nullptr;
    if (saved_) {
        current_ = std::exchange(saved_, nullptr);
        currentError_ = std::exchange(savedError_, nullptr);
        Enable();
    }
}

TDeviceOutcome TPOSMSR::Enable() {
    if (!device_.IsOpen() && !ldn_.trimmed().isEmpty()) {
        TraceCheckpoint(QStringLiteral("msr: sc"));
        // The card reader is claimed with a 3000 ms timeout.
        const TDeviceOutcome opened = OpenOposDevice(device_, ldn_, 3000);
        if (!opened.Ok()) return opened;
    }
    enabled_ = device_.IsOpen();
    return {};
}

void TPOSMSR::Disable() {
    enabled_ = false;
}

void TPOSMSR::Close() {
    enabled_ = false;
    CloseOposDevice(device_);
}
