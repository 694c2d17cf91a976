#pragma once

// The scanner and the card reader: lines of input from a serial port, a grabbed keyboard-wedge
// or HID device, or a virtual device, handed to the handler installed now.
//
// TPOSScanner and TPOSMSR keep a current handler and one saved: a window that wants the input
// for a while pushes its handler and pops it when it closes, and the one before gets it back.
// The device is opened, claimed and enabled on the first Enable with a name set, and stays so
// until the name changes or Close.

#include <QString>
#include <functional>

#include "devices/opos_device.h"

// Collects input into lines: CR or LF ends one; an overlong line is dropped whole.
class TLineAssembler {
public:
    explicit TLineAssembler(int maxLength = 1024) : max_(maxLength) {}
    ~TLineAssembler() { Wipe(); }
    // Completed lines (trimmed, empty ones left out).
    QList<QByteArray> Feed(const QByteArray& data);
    void Wipe();

private:
    QByteArray buffer_;
    int max_;
    bool overflow_ = false;
};

class TScannerDevice : public TOposDevice {
public:
    explicit TScannerDevice(TDeviceService& service)
        : TOposDevice(service, TDeviceClass::Scanner) {}
    void SetDataHandler(std::function<void(const QString&)> handler) {
        handler_ = std::move(handler);
    }

protected:
    bool TakesInput() const override { return true; }
    void Received(const QByteArray& data) override;

private:
    TLineAssembler lines_;
    std::function<void(const QString&)> handler_;
};

// A swipe: the three tracks and what they hold. Track data is never logged or stored; what is
// shown is MaskedAccount().
struct TMSRData {
    QString Track1, Track2, Track3;
    QString AccountNumber, ExpirationDate, Title, FirstName, MiddleInitial, Surname, ServiceCode,
        Suffix;

    // All digits but the last four as '*'.
    QString MaskedAccount() const;
    // Overwrites every text before it is let go.
    void Wipe();
};

// The tracks of a card reader's line ("%B4111...^SURNAME/FIRST M.MR^2512101...?;4111...=2512...?").
// False when the line holds no track.
bool ParseMSRLine(const QByteArray& line, TMSRData* out);

class TMSRDevice : public TOposDevice {
public:
    explicit TMSRDevice(TDeviceService& service) : TOposDevice(service, TDeviceClass::MSR) {}
    void SetDataHandler(std::function<void(const TMSRData&)> handler) {
        handler_ = std::move(handler);
    }
    // A line that holds no track: the error handler gets OPOS_E_EXTENDED.
    void SetErrorHandler(std::function<void(int code)> handler) { error_ = std::move(handler); }

protected:
    bool TakesInput() const override { return true; }
    void Received(const QByteArray& data) override;

private:
    TLineAssembler lines_;
    std::function<void(const TMSRData&)> handler_;
    std::function<void(int)> error_;
};

class TPOSScanner {
public:
    using THandler = std::function<void(const QString&)>;
    explicit TPOSScanner(TDeviceService& service);

    void SetLDN(const QString& ldn);
    QString LDN() const { return ldn_; }
    void PushHandler(THandler handler);
    void PopHandler();
    // Opens the device the first time (with an LDN set) and lets data through.
    TDeviceOutcome Enable();
    void Disable();
    void Close();
    TScannerDevice& Device() { return device_; }

private:
    TScannerDevice device_;
    QString ldn_;
    THandler current_, saved_;
    bool enabled_ = false;
};

class TPOSMSR {
public:
    using THandler = std::function<void(const TMSRData&)>;
    using TErrorHandler = std::function<void(int code)>;
    explicit TPOSMSR(TDeviceService& service);

    void SetLDN(const QString& ldn);
    QString LDN() const { return ldn_; }
    void PushHandler(THandler handler, TErrorHandler error = {});
    void PopHandler();
    TDeviceOutcome Enable();
    void Disable();
    void Close();
    TMSRDevice& Device() { return device_; }

private:
    TMSRDevice device_;
    QString ldn_;
    THandler current_, saved_;
    TErrorHandler currentError_, savedError_;
    bool enabled_ = false;
};
