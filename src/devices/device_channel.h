#pragma once

// Byte channels to devices: a device file, a TCP socket, a CUPS raw queue, a serial port, or a
// virtual device that records what it receives. Every operation returns a result code of
// devices/opos.h.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSerialPort;
class QTcpSocket;
struct TDeviceEntry;

class IDeviceChannel {
public:
    virtual ~IDeviceChannel() = default;
    virtual int Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // All of data, or an error code.
    virtual int Write(const QByteArray& data) = 0;
    // Up to max bytes, waiting at most timeoutMs for the first; OPOS_E_TIMEOUT when none came.
    virtual int Read(QByteArray* out, int max, int timeoutMs);
    // Bytes that arrive by themselves (scanners, caller ID) go to the receiver once open.
    void SetReceiver(std::function<void(const QByteArray&)> receiver) {
        receiver_ = std::move(receiver);
    }
    // The hardware this channel reaches: two channels with the same key exclude each other.
    virtual QString LockKey() const = 0;

protected:
    void Received(const QByteArray& data) {
        if (receiver_) receiver_(data);
    }
    std::function<void(const QByteArray&)> receiver_;
};

// What a virtual device was asked to do: the calls by name and every byte written, and the
// replies and input it gives back (set by tests, or by nobody on a till without hardware).
struct TVirtualDevice {
    QStringList calls;
    QByteArray bytes;
    QList<QByteArray> replies;                     // answers to reads (status queries), in order
    bool offline = false;                          // writes fail with OPOS_E_OFFLINE
    std::function<void(const QByteArray&)> input;  // set while a channel is open

    // Bytes arriving from the device (a scan, a swipe, a call).
    void Feed(const QByteArray& data) {
        if (input) input(data);
    }
    void Clear() {
        calls.clear();
        bytes.clear();
    }
};

class TVirtualChannel : public IDeviceChannel {
public:
    TVirtualChannel(TVirtualDevice& device, QString name)
        : device_(device), name_(std::move(name)) {}
    ~TVirtualChannel() override { Close(); }
    int Open() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    int Write(const QByteArray& data) override;
    int Read(QByteArray* out, int max, int timeoutMs) override;
    QString LockKey() const override { return QStringLiteral("virtual:") + name_.toLower(); }

private:
    TVirtualDevice& device_;
    QString name_;
    bool open_ = false;
};

// A device file (/dev/usb/lp0, a tty). Terminals are put in raw mode, so bytes pass unchanged.
class TFileChannel : public IDeviceChannel {
public:
    TFileChannel(QString path, int timeoutMs) : path_(std::move(path)), timeoutMs_(timeoutMs) {}
    ~TFileChannel() override { Close(); }
    int Open() override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    int Write(const QByteArray& data) override;
    int Read(QByteArray* out, int max, int timeoutMs) override;
    QString LockKey() const override { return QStringLiteral("file:") + path_; }

private:
    QString path_;
    int timeoutMs_;
    int fd_ = -1;
};

class TTcpChannel : public IDeviceChannel {
public:
    TTcpChannel(QString host, int port, int timeoutMs);
    ~TTcpChannel() override;
    int Open() override;
    void Close() override;
    bool IsOpen() const override;
    int Write(const QByteArray& data) override;
    int Read(QByteArray* out, int max, int timeoutMs) override;
    QString LockKey() const override {
        return QStringLiteral("tcp:%1:%2").arg(host_.toLower()).arg(port_);
    }

private:
    QString host_;
    int port_;
    int timeoutMs_;
    std::unique_ptr<QTcpSocket> socket_;
};

// A raw queue of the print system: each write is one job.
class TCupsChannel : public IDeviceChannel {
public:
    explicit TCupsChannel(QString queue) : queue_(std::move(queue)) {}
    int Open() override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    int Write(const QByteArray& data) override;
    QString LockKey() const override { return QStringLiteral("cups:") + queue_; }

private:
    QString queue_;
    bool open_ = false;
};

struct TSerialOptions {
    QString port;  // a path (/dev/ttyUSB0) or a COM name (COM1 = /dev/ttyS0)
    int baud = 9600;
    int dataBits = 8;
    QString parity = QStringLiteral("none");  // none, even, odd
    int stopBits = 1;
    QString flow = QStringLiteral("none");  // none, hardware, software
    int timeoutMs = 2000;
};

// "COM3" becomes /dev/ttyS2; a path stays as it is.
QString SerialPortPath(const QString& port);

class TSerialChannel : public IDeviceChannel {
public:
    explicit TSerialChannel(TSerialOptions options);
    ~TSerialChannel() override;
    int Open() override;
    void Close() override;
    bool IsOpen() const override;
    int Write(const QByteArray& data) override;
    int Read(QByteArray* out, int max, int timeoutMs) override;
    QString LockKey() const override {
        return QStringLiteral("serial:") + SerialPortPath(options_.port);
    }

private:
    TSerialOptions options_;
    std::unique_ptr<QSerialPort> port_;
};

TSerialOptions SerialOptionsOf(const TDeviceEntry& entry);
