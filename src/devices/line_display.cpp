/*
 * Builds the byte commands for the customer display and sends them over one of two connections.
 * Free functions pick the cursor command set and strip text down to printable characters.
 * TLineDisplayDevice sends these through the shared device layer and reads its command set from
 * the device entry, while TCOMLineDisplayInt writes them to a serial channel it owns.
 * TPOSLineDisplay makes a single connection on Open, chosen by its method setting, and forwards
 * each call to it; a call with no connection returns OPOS_E_ILLEGAL. The calls are meant to run in
 * the order Open, Claim, display calls, Release.
 */
#include "devices/line_display.h"

#include "core/messages.h"
#include "devices/device_channel.h"
#include "devices/escpos.h"

bool PoleCommandGroupKnown(const QString& g) {
    return g == QLatin1String("CD5220") || g == QLatin1String("DSP800") ||
           g == QLatin1String("DM-D210");
}

QByteArray PoleCursorCommand(const QString& group, int row, int column) {
    // DSP800 takes only the row and ignores the column; any unrecognised group gets the CD5220
    // form.
    if (group == QLatin1String("DSP800")) return QByteArray("\x04\x01\x50", 3) + char(row) + '\x17';
    if (group == QLatin1String("DM-D210"))
        return QByteArray("\x1b\x24", 2) + char(column) + char(row);
    // Row and column are cast to char, so callers keep them within 0..255.
    return QByteArray("\x1f\x24", 2) + char(column) + char(row);  // CD5220
}

QByteArray PoleText(const QString& text) {
    QString clean;
    // Characters below space, DEL and the range 0x80–0x9F are dropped, so a text cannot carry a
    // clear or cursor command.
    for (QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f &&
            !(c.unicode() >= 0x80 && c.unicode() < 0xa0))
            clean += c;
    return EncodeText(clean, 0);
}

// --- the device class ---

QString TLineDisplayDevice::Group() const {
    // The option is upper-cased so "dsp800" matches; an unknown value falls back to CD5220.
    const QString g =
        Entry().Option(QStringLiteral("commands"), QStringLiteral("CD5220")).toUpper();
    return PoleCommandGroupKnown(g) ? g : QStringLiteral("CD5220");
}

int TLineDisplayDevice::ClearText() {
    Record(QStringLiteral("ClearText"));
    return Send(QByteArray("\x0c", 1));
}

int TLineDisplayDevice::DisplayText(const QString& text, int attribute) {
    Record(QStringLiteral("DisplayText %1").arg(attribute));
    return Send(PoleText(text));
}

int TLineDisplayDevice::DisplayTextAt(int row, int column, const QString& text, int attribute) {
    Record(QStringLiteral("DisplayTextAt %1 %2 %3").arg(row).arg(column).arg(attribute));
    // An out-of-range row or column sends nothing, and OPOS_E_ILLEGAL is stored as the last
    // result.
    if (row < 0 || row > 255 || column < 0 || column > 255) return Result(OPOS_E_ILLEGAL);
    return Send(PoleCursorCommand(Group(), row, column) + PoleText(text));
}

// --- through the device class ---

TDeviceOutcome TOPOSLineDisplayInt::Open() {
    const QString word = DeviceWord(TDeviceClass::LineDisplay);
    // A blank name returns OPOS_E_NOEXIST with a looked-up message and leaves the device
    // untouched.
    if (ldn_.trimmed().isEmpty()) {
        // Still tried, as the device may answer to an empty name; the message says why not.
        return {
            OPOS_E_NOEXIST,
            LookupMessage(737, QStringLiteral("Logical Device Name for Pole is not specified."))};
    }
    // A device that is already open counts as success and is not reopened.
    if (device_.IsOpen()) return {};
    const int code = device_.Open(ldn_);
    return {code, OpenFailureMessage(code, word)};
}

TDeviceOutcome TOPOSLineDisplayInt::Claim() {
    const QString word = DeviceWord(TDeviceClass::LineDisplay);
    const int code = device_.ClaimDevice(1000);
    if (code != OPOS_SUCCESS) return {code, ClaimFailureMessage(code, word)};
    // The result of enabling is not checked here.
    device_.SetDeviceEnabled(true);
    return {};
}

void TOPOSLineDisplayInt::Release() {
    // Disables first, then releases; each step runs only if the device is in that state.
    if (device_.DeviceEnabled()) device_.SetDeviceEnabled(false);
    if (device_.Claimed()) device_.ReleaseDevice();
}

// --- straight on a serial port ---

TCOMLineDisplayInt::TCOMLineDisplayInt(QString port, QString group)
    : port_(std::move(port)), group_(std::move(group)) {}

TCOMLineDisplayInt::~TCOMLineDisplayInt() {
    Release();
}

TDeviceOutcome TCOMLineDisplayInt::Claim() {
    TSerialOptions o;
    o.port = port_;
    // A new channel is made on each Claim; a failed open drops it, so Write then returns
    // OPOS_E_ILLEGAL.
    channel_ = std::make_unique<TSerialChannel>(o);
    const int code = channel_->Open();
    if (code != OPOS_SUCCESS) {
        channel_.reset();
        return {code, LookupMessage(817, QStringLiteral("Cannot connect to Pole via COM port."))};
    }
    return {};
}

void TCOMLineDisplayInt::Release() {
    if (channel_) channel_->Close();
    channel_.reset();
}

int TCOMLineDisplayInt::Write(const QByteArray& bytes) {
    return channel_ ? channel_->Write(bytes) : OPOS_E_ILLEGAL;
}

int TCOMLineDisplayInt::ClearText() {
    return Write(QByteArray("\x0c", 1));
}

int TCOMLineDisplayInt::DisplayText(const QString& text, int) {
    return Write(PoleText(text));
}

int TCOMLineDisplayInt::DisplayTextAt(int row, int column, int, const QString& text) {
    if (row < 0 || row > 255 || column < 0 || column > 255) return OPOS_E_ILLEGAL;
    return Write(PoleCursorCommand(group_, row, column) + PoleText(text));
}

// --- the till's display ---

TDeviceOutcome TPOSLineDisplay::Open() {
    // The connection is kept across Opens until a setting changes or Close runs; any method other
    // than "com" gets the device-class connection.
    if (!connection_) {
        if (method_ == QLatin1String("com"))
            connection_ = std::make_unique<TCOMLineDisplayInt>(port_, group_);
        else
            connection_ = std::make_unique<TOPOSLineDisplayInt>(service_, ldn_);
    }
    return connection_->Open();
}

TDeviceOutcome TPOSLineDisplay::Claim() {
    // A Claim before any Open finds no connection.
    if (!connection_) return {OPOS_E_ILLEGAL, {}};
    return connection_->Claim();
}

void TPOSLineDisplay::Release() {
    if (connection_) connection_->Release();
}

int TPOSLineDisplay::ClearText() {
    return connection_ ? connection_->ClearText() : OPOS_E_ILLEGAL;
}

int TPOSLineDisplay::DisplayText(const QString& text, int attribute) {
    return connection_ ? connection_->DisplayText(text, attribute) : OPOS_E_ILLEGAL;
}

int TPOSLineDisplay::DisplayTextAt(int row, int column, int attribute, const QString& text) {
    return connection_ ? connection_->DisplayTextAt(row, column, attribute, text) : OPOS_E_ILLEGAL;
}
