#pragma once

// The caller-ID unit on the telephone line: a modem that reports calls as text lines
// ("NAME = ...", "NMBR = ...") or as a binary message (0x80, length, parameters, and from some
// units a checksum byte), or a "whozzcalling" unit with its fixed-column lines. Parsing ignores
// whatever it cannot read.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TSerialChannel;

struct TCallerIDData {
    QString number;
    QString name;
    // The caller withheld the number, or it is not available ("P" private, "O" out of area).
    bool withheld = false;
};

class TCallerIDParser {
public:
    explicit TCallerIDParser(QString device = QStringLiteral("modem"))
        : device_(device.toLower()) {}
    // The calls completed by this block of bytes.
    QList<TCallerIDData> Feed(const QByteArray& block);

private:
    void ModemLine(const QByteArray& line, QList<TCallerIDData>& calls);
    void BinaryMessage(const QByteArray& message, QList<TCallerIDData>& calls);

    QString device_;
    QByteArray line_;    // text up to the end of its line
    QByteArray binary_;  // a binary message being collected
    bool collecting_ = false;
    // A binary message just ended: the next byte is its checksum when it brings the sum of the
    // message's bytes to 0 (modulo 256), and is read as usual otherwise.
    bool checksumPending_ = false;
    quint8 messageSum_ = 0;
    TCallerIDData current_;  // name seen before the number
};

struct TCallerIDSettings {
    QString comPort = QStringLiteral("COM1");
    int speed = 9600;
    QString device = QStringLiteral("modem");
    QString initCmd = QStringLiteral("AT#CID=1");
};

class TPOSCallerID : public QObject {
    Q_OBJECT
public:
    explicit TPOSCallerID(QObject* parent = nullptr);
    ~TPOSCallerID() override;

    void SetSettings(const TCallerIDSettings& settings) { settings_ = settings; }
    void SetHandler(std::function<void(const TCallerIDData&)> handler) {
        handler_ = std::move(handler);
    }
    // Opens the port and sends the init command; the message says what failed.
    bool Start(QString* message);
    void Stop();
    bool Started() const { return channel_ != nullptr; }

private:
    TCallerIDSettings settings_;
    std::function<void(const TCallerIDData&)> handler_;
    std::unique_ptr<TSerialChannel> channel_;
    std::unique_ptr<TCallerIDParser> parser_;
};
