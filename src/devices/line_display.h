#pragma once

// The customer display ("pole"): the LineDisplay device class on a serial port, and
// TPOSLineDisplay, the till's display, either through such a device ("opos") or straight on a
// serial port ("com"). Both speak one of three command sets for the cursor: "CD5220" (US $ col
// row), "DSP800" (EOT SOH P row ETB), "DM-D210" (ESC $ col row); FF clears the display.

#include <QString>
#include <memory>

#include "devices/opos_device.h"

class TSerialChannel;

bool PoleCommandGroupKnown(const QString& group);
// The cursor command of a command group for a row and column (raw values, one byte each).
QByteArray PoleCursorCommand(const QString& group, int row, int column);
// Display text as bytes: PC437, control characters dropped (no command rides inside a text).
QByteArray PoleText(const QString& text);

class TLineDisplayDevice : public TOposDevice {
public:
    explicit TLineDisplayDevice(TDeviceService& service)
        : TOposDevice(service, TDeviceClass::LineDisplay) {}
    int ClearText();
    int DisplayText(const QString& text, int attribute);
    int DisplayTextAt(int row, int column, const QString& text, int attribute);

private:
    QString Group() const;
};

// The connection of the till's display, with the virtual operations in their order.
class TCustomLineDisplayInt {
public:
    virtual ~TCustomLineDisplayInt() = default;
    virtual TDeviceOutcome Open() = 0;
    virtual TDeviceOutcome Claim() = 0;
    virtual void Release() = 0;
    virtual int ClearText() = 0;
    virtual int DisplayText(const QString& text, int attribute) = 0;
    virtual int DisplayTextAt(int row, int column, int attribute, const QString& text) = 0;
};

class TOPOSLineDisplayInt : public TCustomLineDisplayInt {
public:
    TOPOSLineDisplayInt(TDeviceService& service, QString ldn)
        : device_(service), ldn_(std::move(ldn)) {}
    TDeviceOutcome Open() override;
    TDeviceOutcome Claim() override;
    void Release() override;
    int ClearText() override { return device_.ClearText(); }
    int DisplayText(const QString& text, int attribute) override {
        return device_.DisplayText(text, attribute);
    }
    int DisplayTextAt(int row, int column, int attribute, const QString& text) override {
        return device_.DisplayTextAt(row, column, text, attribute);
    }
    TLineDisplayDevice& Device() { return device_; }

private:
    TLineDisplayDevice device_;
    QString ldn_;
};

class TCOMLineDisplayInt : public TCustomLineDisplayInt {
public:
    TCOMLineDisplayInt(QString port, QString group);
    ~TCOMLineDisplayInt() override;
    TDeviceOutcome Open() override { return {}; }
    TDeviceOutcome Claim() override;
    void Release() override;
    int ClearText() override;
    int DisplayText(const QString& text, int attribute) override;
    int DisplayTextAt(int row, int column, int attribute, const QString& text) override;

private:
    int Write(const QByteArray& bytes);
    QString port_;
    QString group_;
    std::unique_ptr<TSerialChannel> channel_;
};

class TPOSLineDisplay {
public:
    explicit TPOSLineDisplay(TDeviceService& service) : service_(service) {}
    // The connection's settings; a change drops the connection made with the old ones.
    void SetConnection(const QString& method) { Set(method_, method.toLower()); }  // "opos", "com"
    void SetCommandGroup(const QString& group) { Set(group_, group); }
    void SetLDN(const QString& ldn) { Set(ldn_, ldn); }
    void SetComPort(const QString& port) { Set(port_, port); }

    // Makes the connection for the settings set now (kept from one Open to the next while
    // they stay the same) and opens it.
    TDeviceOutcome Open();
    TDeviceOutcome Claim();
    void Release();
    // Drops the connection: the next Open makes it anew.
    void Close() { connection_.reset(); }
    int ClearText();
    int DisplayText(const QString& text, int attribute = 0);
    int DisplayTextAt(int row, int column, int attribute, const QString& text);

private:
    void Set(QString& setting, const QString& value) {
        if (setting == value) return;
        setting = value;
        connection_.reset();
    }

    TDeviceService& service_;
    QString method_ = QStringLiteral("opos");
    QString group_ = QStringLiteral("CD5220");
    QString ldn_;
    QString port_ = QStringLiteral("COM1");
    std::unique_ptr<TCustomLineDisplayInt> connection_;
};
