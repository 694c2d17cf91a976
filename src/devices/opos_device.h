#pragma once

// The common life of every device class: Open (the LDN is looked up and its backend made),
// ClaimDevice (the hardware is locked for this process and its channel opened), DeviceEnabled,
// ReleaseDevice and Close. Each call returns a result code and leaves it in ResultCode().
//
// A write or read that finds the device closed, off-line or failed closes the channel, opens
// it again and tries once more before it reports the failure.

#include <QString>
#include <memory>

#include "devices/device_lock.h"
#include "devices/device_registry.h"
#include "devices/device_service.h"
#include "devices/opos.h"

class TOposDevice {
public:
    TOposDevice(TDeviceService& service, TDeviceClass deviceClass);
    virtual ~TOposDevice();
    TOposDevice(const TOposDevice&) = delete;
    TOposDevice& operator=(const TOposDevice&) = delete;

    int Open(const QString& ldn);
    int ClaimDevice(int timeoutMs);
    int SetDeviceEnabled(bool enabled);
    int ReleaseDevice();
    int Close();

    bool IsOpen() const { return open_; }
    bool Claimed() const { return claimed_; }
    bool DeviceEnabled() const { return enabled_; }
    int ResultCode() const { return result_; }
    int ResultCodeExtended() const { return resultExtended_; }
    QString LDN() const { return entry_.name; }
    TDeviceClass Class() const { return class_; }
    QString Word() const { return DeviceWord(class_); }
    const TDeviceEntry& Entry() const { return entry_; }

protected:
    // Sends bytes to the device (claimed and enabled), reopening the channel once when it
    // reports closed, off-line or failed.
    int Send(const QByteArray& data);
    // Sends a request and reads the reply (a status query).
    int Query(const QByteArray& request, QByteArray* reply, int max, int timeoutMs);
    // Calls of the class (with their values, never card data) for a virtual device's record.
    void Record(const QString& call);
    int Result(int code, int extended = 0);
    // Whether this class can drive the entry the LDN resolved to; a refusal fails Open.
    virtual int CheckEntry(const TDeviceEntry&) const { return OPOS_SUCCESS; }
    // After the channel is opened by a claim (a printer initialises itself here).
    virtual int AfterClaim() { return OPOS_SUCCESS; }
    // Before the channel is closed by a release.
    virtual void BeforeRelease() {}
    // Bytes that the device sends by itself, for classes that take input (scanner, card
    // reader); the others read only the answers to their own queries.
    virtual bool TakesInput() const { return false; }
    virtual void Received(const QByteArray&) {}
    IDeviceChannel* Channel() { return channel_.get(); }
    TDeviceService& service_;

private:
    int Reopen();

    TDeviceClass class_;
    TDeviceEntry entry_;
    std::unique_ptr<IDeviceChannel> channel_;
    std::unique_ptr<TDeviceLock> lock_;
    TVirtualDevice* virtual_ = nullptr;
    // A drawer behind a printer shares the printer's hardware: its channel is opened for each
    // kick and closed after, so the printer's claim and the drawer's never collide.
    bool transient_ = false;
    bool open_ = false;
    bool claimed_ = false;
    bool enabled_ = false;
    int result_ = OPOS_SUCCESS;
    int resultExtended_ = 0;
};

// What bringing a device up or a request to it came to: the code, and the message for the
// person at the counter (empty on success).
struct TDeviceOutcome {
    int code = OPOS_SUCCESS;
    QString message;
    bool Ok() const { return code == OPOS_SUCCESS; }
};

// Open, ClaimDevice(claimTimeoutMs) and enable, each step checked; a failing step undoes the
// steps before it and gives its message.
TDeviceOutcome OpenOposDevice(TOposDevice& device, const QString& ldn, int claimTimeoutMs = 1000);
// Disable, release and close, whatever state the device is in.
void CloseOposDevice(TOposDevice& device);
