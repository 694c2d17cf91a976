/*
 * Serial-line families of the fiscal printer. TPrinterSerialFP opens the configured port when
 * first needed, at eight data bits with no parity and no flow control, and records every frame in
 * hex before writing it. SendSerialCommand only writes the frame, while ExchangeSerial also waits
 * for a one-byte ACK or NAK. The KubeFP commands go out through SendSerialCommand and get no
 * answer read. The QPrintFP frame adds DLE stuffing and a CRC, and the SUP-80FP frame adds a
 * sequence byte and a hex sum; the last sequence byte of each port lives in a process-wide map
 * shared by every SUP-80FP driver.
 */
#include "devices/fiscal_serial.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <map>
#include <mutex>

#include "devices/device_channel.h"

namespace {

constexpr char kDQ = '"';
constexpr char kFS = 0x1C;
constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

QString NotWhole(double quantity) {
    return QStringLiteral(
               "The quantity %1 cannot be registered on this fiscal printer: it "
               "takes whole units only.")
        .arg(quantity);
}

// The last sequence byte sent on each port.
std::mutex sequenceMutex;
// The map is keyed by the port's path and shared by every driver in the process, so a new driver
// on the same port goes on from the last byte; it must be touched only with sequenceMutex held.
std::map<QString, char>& Sequences() {
    static std::map<QString, char> sequences;
    return sequences;
}

}  // namespace

TPrinterSerialFP::TPrinterSerialFP(const TFiscalSettings& settings) : TPOSFiscPrinter(settings) {}

TPrinterSerialFP::~TPrinterSerialFP() {
    CloseSerialPort();
}

// A port that fails to open is dropped, so the next call tries to open it again. The line settings
// are applied only once the port is open.
bool TPrinterSerialFP::OpenSerialPort() {
    if (port_ && port_->isOpen()) return true;
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(SerialPortPath(Settings().comPort));
    if (!port_->open(QIODevice::ReadWrite)) {
        port_.reset();
        return Fail(QStringLiteral("Cannot connect to printer via COM port."));
    }
    port_->setBaudRate(BaudRate());
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    // Not every line has the modem lines; the device works without them.
    (void)port_->setDataTerminalReady(true);
    (void)port_->setRequestToSend(true);
    // Clears any error state the ignored modem-line calls may have left.
    port_->clearError();
    return true;
}

void TPrinterSerialFP::CloseSerialPort() {
    if (port_) port_->close();
    port_.reset();
}

// The exchange is recorded before writing, so the list shows the attempt even when the write
// fails. Draining gets at least 500 ms, even when replyTimeoutMs is shorter.
bool TPrinterSerialFP::SendSerialCommand(const QByteArray& bytes) {
    if (!OpenSerialPort()) return false;
    Record(QStringLiteral("sent ") + QString::fromLatin1(bytes.toHex(' ')));
    if (port_->write(bytes) != bytes.size())
        return Fail(QStringLiteral("The fiscal printer's port did not take the command."));
    QDeadlineTimer deadline(std::max(500, Settings().replyTimeoutMs));
    while (port_->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !port_->waitForBytesWritten(int(deadline.remainingTime())))
            return Fail(QStringLiteral("The fiscal printer's port did not take the command."));
    }
    return true;
}

// Only the first byte of the answer is read; any further bytes wait in the buffer until the next
// exchange clears the input. The answer gets its own replyTimeoutMs, counted after the write has
// drained.
bool TPrinterSerialFP::ExchangeSerial(const QByteArray& frame) {
    if (!OpenSerialPort()) return false;
    port_->clear(QSerialPort::Input);  // nothing stale is taken for this frame's answer
    if (!SendSerialCommand(frame)) return false;
    QDeadlineTimer deadline(Settings().replyTimeoutMs);
    while (port_->bytesAvailable() == 0) {
        if (deadline.hasExpired() || !port_->waitForReadyRead(int(deadline.remainingTime())))
            return Fail(QStringLiteral("The fiscal printer did not answer within %1 ms.")
                            .arg(Settings().replyTimeoutMs));
    }
    const QByteArray answer = port_->read(1);
    Record(QStringLiteral("answer ") + QString::fromLatin1(answer.toHex(' ')));
    if (answer.at(0) == kAck) return true;
    if (answer.at(0) == kNak)
        return Fail(QStringLiteral("The fiscal printer refused the command."));
    return Fail(QStringLiteral("The fiscal printer gave an unexpected answer (%1).")
                    .arg(QString::fromLatin1(answer.toHex())));
}

// Qt's toLatin1 turns a character outside Latin-1 into '?'.
QByteArray TPrinterSerialFP::DeviceBytes(const QString& text) {
    return text.toLatin1();
}

// --- KubeFP ---

bool TPrinterKubeFP::SaleCommand(const QString& name, qint64 price, int taxId, double quantity,
                                 QByteArray* out, QString* why) {
    // Whole units only. "Tea" twice at 150 cents in tax group 1 gives "Tea" in quotes followed by
    // 2*150H1R; quotes are removed from the name and it is cut to 19 characters.
    qint64 qty = 0;
    if (!ExactQuantity(quantity, 0, &qty)) {
        *why = NotWhole(quantity);
        return false;
    }
    *out = kDQ + DeviceBytes(FiscalText(name, QStringLiteral("\""), 19)) + kDQ +
           QByteArray::number(qty) + '*' + QByteArray::number(price) + 'H' +
           QByteArray::number(taxId) + 'R';
    return true;
}

bool TPrinterKubeFP::DoItem(const TLine& line) {
    if (!OpenSerialPort()) return false;
    QByteArray command;
    QString why;
    // A refund is sent as a negative price.
    if (!SaleCommand(line.name, line.refund ? -line.price : line.price, line.rec.taxId,
                     line.quantity, &command, &why))
        return Fail(why);
    return SendSerialCommand(command);
}

bool TPrinterKubeFP::DoPayment(const QString& name, qint64 amount) {
    // The payment's fiscal name is the device's payment code: digits only, so that it cannot
    // run into the command letter after it.
    const QString code = FiscalText(name, {}, 10).trimmed();
    // An empty code, or any character other than 0 to 9, is refused before anything is sent; 500
    // cents with code 1 is sent as 500H1T.
    bool numeric = !code.isEmpty();
    for (const QChar c : code) numeric = numeric && c >= u'0' && c <= u'9';
    if (!numeric)
        return Fail(QStringLiteral("The payment method's fiscal name \"%1\" is not a payment "
                                   "code of this fiscal printer (digits only).")
                        .arg(FiscalText(name, {}, 50)));
    return SendSerialCommand(QByteArray::number(amount) + 'H' + code.toLatin1() + 'T');
}

bool TPrinterKubeFP::DoXReport() {
    return SendSerialCommand("1f");
}

bool TPrinterKubeFP::DoZReport() {
    return SendSerialCommand("1F");
}

// --- QPrintFP ---

quint16 TPrinterQPrintFP::Crc(const QByteArray& bytes) {
    // A 16-bit CRC that starts at 0xFFFF and shifts each byte in lowest bit first, xoring 0xA001
    // whenever the bit shifted out is set.
    quint16 crc = 0xFFFF;
    for (const char b : bytes) {
        crc ^= quint8(b);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

// Each 0x10 in the body is doubled so that it cannot be read as the framing DLE STX or DLE ETX.
// The CRC covers the stuffed body only and is appended high byte first.
QByteArray TPrinterQPrintFP::Frame(const QByteArray& command) {
    QByteArray stuffed;
    for (const char b : command) {
        stuffed += b;
        if (b == 0x10) stuffed += b;
    }
    const quint16 crc = Crc(stuffed);
    return QByteArray("\x10\x02", 2) + stuffed + QByteArray("\x10\x03", 2) + char(crc >> 8) +
           char(crc & 0xFF);
}

bool TPrinterQPrintFP::DoBeginReceipt() {
    return Send("F2;1");
}

// Semicolons and quotes are removed from the name because they delimit the fields; the fields
// follow in the order name, signed price, tax group and whole quantity.
bool TPrinterQPrintFP::DoItem(const TLine& line) {
    qint64 qty = 0;
    if (!ExactQuantity(line.quantity, 0, &qty)) return Fail(NotWhole(line.quantity));
    const qint64 price = line.refund ? -line.price : line.price;
    return Send("F2;3;" + QByteArray(1, kDQ) +
                DeviceBytes(FiscalText(line.name, QStringLiteral("\";"), 30)) + kDQ + ';' +
                QByteArray::number(price) + ';' + QByteArray::number(line.rec.taxId) + ';' +
                QByteArray::number(qty));
}

bool TPrinterQPrintFP::DoPayment(const QString& name, qint64 amount) {
    return Send("F2;2;" + QByteArray::number(amount) + ";;" + kDQ +
                DeviceBytes(FiscalText(name, QStringLiteral("\";"), 30)) + kDQ);
}

bool TPrinterQPrintFP::DoZReport() {
    return Send("F3;1");
}

// --- SUP-80FP ---

char TPrinterSUP80FP::NextSequence(char sequence) {
    // Cycles from 0x20 to 0x7F: 0x20 becomes 0x21 and 0x7F wraps to 0x20. Because char is signed
    // here, any byte from 0x80 up reads as negative and also restarts at 0x20.
    return sequence >= 0x7F || sequence < 0x20 ? char(0x20) : char(sequence + 1);
}

QByteArray TPrinterSUP80FP::Frame(char sequence, const QByteArray& command) {
    // The sum covers STX, the sequence byte, the command and ETX, and keeps only its low 16 bits.
    QByteArray frame = '\x02' + QByteArray(1, sequence) + command + '\x03';
    quint16 sum = 0;
    for (const char b : frame) sum = quint16(sum + quint8(b));
    // Four digits always: sums from 0x100 up as the device expects them, and the few short
    // frames below 0x100 in the same width.
    return frame + QByteArray::number(sum, 16).toUpper().rightJustified(4, '0');
}

void TPrinterSUP80FP::ForgetSequence(const QString& port) {
    std::lock_guard<std::mutex> lock(sequenceMutex);
    // With the port's entry gone, the next frame on that port carries 0x21 again.
    Sequences().erase(SerialPortPath(port));
}

char TPrinterSUP80FP::TakeSequence() const {
    std::lock_guard<std::mutex> lock(sequenceMutex);
    // A missing entry starts at 0x20, so the first byte handed out is 0x21; the step happens under
    // the lock, so two drivers on one port never get the same byte.
    char& last =
        Sequences().try_emplace(SerialPortPath(Settings().comPort), char(0x20)).first->second;
    last = NextSequence(last);
    return last;
}

bool TPrinterSUP80FP::Send(const QByteArray& command) {
    // The first frame on a port carries 0x21; the byte moves on whether or not the frame was
    // taken, so a repeated command is never mistaken for the one before, and it moves on
    // across receipts: a new receipt never starts on the byte the device saw last.
    return ExchangeSerial(Frame(TakeSequence(), command));
}

bool TPrinterSUP80FP::DoBeginReceipt() {
    return Send('@' + QByteArray(9, kFS));
}

bool TPrinterSUP80FP::DoEndReceipt() {
    return Send(QByteArray("E") + kFS);
}

bool TPrinterSUP80FP::DoItem(const TLine& line) {
    qint64 milli = 0;
    // The quantity is sent in thousandths: 1.5 is 1500. Unlike the other serial families, the
    // price is never negated; the M or m field marks a sale or a refund.
    if (!ExactQuantity(line.quantity, 3, &milli))
        return Fail(QStringLiteral("The quantity %1 cannot be registered on this fiscal printer: "
                                   "it takes at most three decimals.")
                        .arg(line.quantity));
    const QByteArray fs(1, kFS);
    // FiscalText drops 0x1C as a control character, so the name cannot break the field separators.
    return Send("B" + fs + DeviceBytes(FiscalText(line.name, {}, 20)) + fs +
                QByteArray::number(milli) + fs + QByteArray::number(line.price) + fs +
                QByteArray::number(line.rec.taxId) + fs + (line.refund ? "m" : "M") + fs + fs + fs +
                fs);
}

// The payment's name is not sent. If the C frame fails, the D frame with the amount is never sent.
bool TPrinterSUP80FP::DoPayment(const QString&, qint64 amount) {
    const QByteArray fs(1, kFS);
    if (!Send("C" + fs + fs)) return false;
    return Send("D" + fs + fs + QByteArray::number(amount) + fs + "T");
}

bool TPrinterSUP80FP::DoXReport() {
    return Send("9" + QByteArray(1, kFS) + "X" + kFS + "P");
}

bool TPrinterSUP80FP::DoZReport() {
    return Send("9" + QByteArray(1, kFS) + "Z" + kFS);
}
