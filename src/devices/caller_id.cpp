/*
 * Turns bytes from a serial caller ID unit into TCallerIDData records. TCallerIDParser keeps a
 * partial line and a partial binary message between Feed calls, because a block may end anywhere
 * in a message. One device setting reads fixed-column text lines; every other setting reads modem
 * text lines (RING, NAME, NMBR) mixed with binary messages that start with 0x80. TPOSCallerID
 * opens the port from its settings, sends the optional init command, and routes each received
 * block through the parser to handler_. Stop closes the channel and releases both the channel and
 * the parser.
 */
#include "devices/caller_id.h"

#include "core/log.h"
#include "devices/device_channel.h"
#include "devices/opos.h"

namespace {

// Caps a line at 512 bytes; further bytes of an overlong line are dropped until its end.
constexpr int kMaxLine = 512;

// "P", "O", "PRIVATE" and "OUT-OF-AREA" in place of a number count as a withheld number.
bool Withheld(const QString& number) {
    return number == QLatin1String("P") || number == QLatin1String("O") ||
           number.compare(QLatin1String("PRIVATE"), Qt::CaseInsensitive) == 0 ||
           number.compare(QLatin1String("OUT-OF-AREA"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QList<TCallerIDData> TCallerIDParser::Feed(const QByteArray& block) {
    QList<TCallerIDData> calls;
    if (device_ == QLatin1String("whozzcalling")) {
        for (char c : block) {
            // A line ends only at CR. LF, '?' and '#' are dropped wherever they appear.
            if (c == '\n' || c == '?' || c == '#') continue;
            if (c != '\r') {
                if (line_.size() < kMaxLine) line_ += c;
                continue;
            }
            const QString text = QString::fromLatin1(line_);
            line_.clear();
            if (text.size() < 33) continue;  // not a call line
            TCallerIDData call;
            // Fixed columns: the number sits in characters 32 to 45 and the name in characters 47
            // to 60, so a line shorter than 33 characters cannot hold a number.
            call.number = text.mid(32, 14).trimmed();
            call.name = text.mid(47, 14).trimmed();
            call.withheld = call.number.isEmpty() || Withheld(call.number);
            calls.append(call);
        }
        return calls;
    }
    for (int i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (checksumPending_) {
            // Some units send a checksum byte after the message (all bytes then add up to 0
            // modulo 256); others end with the parameters.
            checksumPending_ = false;
            // For example, message bytes summing to 0x37 followed by 0xC9 give 0 modulo 256, so
            // that byte is skipped. Any other byte is handled as ordinary input.
            if (quint8(messageSum_ + uchar(c)) == 0) continue;
        }
        if (collecting_) {
            binary_ += c;
            // 0x80, the length byte, then that many bytes of parameters.
            if (binary_.size() >= 2 && binary_.size() == uchar(binary_[1]) + 2) {
                BinaryMessage(binary_, calls);
                messageSum_ = 0;
                for (char b : binary_) messageSum_ = quint8(messageSum_ + uchar(b));
                checksumPending_ = true;
                binary_.clear();
                collecting_ = false;
            }
            continue;
        }
        // 0x80 opens a binary message only between text lines, so the same byte inside a text line
        // stays part of that line.
        if (uchar(c) == 0x80 && line_.isEmpty()) {
            collecting_ = true;
            binary_ = QByteArray(1, c);
            continue;
        }
        if (c == '\n' || c == '\r') {
            ModemLine(line_.trimmed(), calls);
            line_.clear();
            continue;
        }
        if (line_.size() < kMaxLine) line_ += c;
    }
    return calls;
}

void TCallerIDParser::ModemLine(const QByteArray& line, QList<TCallerIDData>& calls) {
    if (line.isEmpty()) return;
    // RING starts a new call and clears a name left from the previous one.
    if (line == "RING") {
        current_ = {};
        return;
    }
    const int eq = line.indexOf('=');
    if (eq < 0) return;
    const QByteArray key = line.left(eq).trimmed();
    const QString value = QString::fromLatin1(line.mid(eq + 1).trimmed());
    if (key == "NAME") {
        current_.name = value;
    } else if (key == "NMBR") {
        current_.number = value;
        current_.withheld = value.isEmpty() || Withheld(value);
        if (current_.withheld) current_.number.clear();
        // A call is emitted only on NMBR, carrying the name from an earlier NAME line. A withheld
        // number is emitted with an empty number.
        calls.append(current_);
    }
}

void TCallerIDParser::BinaryMessage(const QByteArray& m, QList<TCallerIDData>& calls) {
    const int end = 2 + uchar(m[1]);
    TCallerIDData call;
    bool haveNumber = false;
    // Each parameter is a type byte, a length byte and that many data bytes. The loop stops when
    // fewer than 2 bytes remain.
    for (int p = 2; p + 2 <= end;) {
        const int type = uchar(m[p]);
        const int len = uchar(m[p + 1]);
        // One overrunning parameter drops the whole message, and no call is emitted.
        if (p + 2 + len > end) {
            qCInfo(lcDevices) << "caller ID message with a bad parameter length ignored";
            return;
        }
        const QByteArray data = m.mid(p + 2, len);
        // Only the first number parameter counts, and a type 4 parameter marks the call withheld
        // only while no number has been seen.
        if (type == 2 && !haveNumber) {
            call.number = QString::fromLatin1(data).trimmed();
            haveNumber = true;
        } else if (type == 4 && !haveNumber) {
            call.withheld = true;  // reason the number is absent
        }
        p += 2 + len;
    }
    // A message with neither a number nor a reason for its absence yields no call.
    if (!haveNumber && !call.withheld) return;
    if (call.number.isEmpty() || Withheld(call.number)) {
        call.withheld = true;
        call.number.clear();
    }
    // Clears any state a text NAME line left, so it cannot attach to a later call.
    current_ = {};
    calls.append(call);
}

// --- the unit ---

TPOSCallerID::TPOSCallerID(QObject* parent) : QObject(parent) {}

TPOSCallerID::~TPOSCallerID() {
    Stop();
}

bool TPOSCallerID::Start(QString* message) {
    // A second Start while the channel is open does nothing and succeeds.
    if (channel_) return true;
    TSerialOptions o;
    o.port = settings_.comPort;
    o.baud = settings_.speed;
    auto channel = std::make_unique<TSerialChannel>(o);
    if (channel->Open() != OPOS_SUCCESS) {
        *message =
            QStringLiteral("Cannot connect to Caller ID device on port ") + settings_.comPort;
        return false;
    }
    if (!settings_.initCmd.isEmpty() &&
        channel->Write(settings_.initCmd.toLatin1() + "\r\n") != OPOS_SUCCESS) {
        *message = QStringLiteral("Cannot send initialization command to Caller ID device");
        return false;
    }
    // The parser exists before the receiver that uses it is set, and the channel is kept only
    // after both steps succeed.
    parser_ = std::make_unique<TCallerIDParser>(settings_.device);
    channel->SetReceiver([this](const QByteArray& block) {
        for (const TCallerIDData& call : parser_->Feed(block))
            if (handler_) handler_(call);
    });
    channel_ = std::move(channel);
    qCInfo(lcDevices) << "caller ID listening on" << settings_.comPort;
    return true;
}

void TPOSCallerID::Stop() {
    // The receiver set in Start uses parser_, so the channel is closed and released before the
    // parser.
    if (channel_) channel_->Close();
    channel_.reset();
    parser_.reset();
}
