/*
 * Runs the open, claim, enable, release and close steps of a device over a channel that a
 * TDeviceService builds from a resolved entry. Open resolves the name and makes the channel.
 * ClaimDevice takes a lock in the service's lock folder when one is set, then opens the channel.
 * SetDeviceEnabled lets incoming data and Send through. Each step returns OPOS_E_ILLEGAL when the
 * step before it has not run, and every call stores its code through Result. OpenOposDevice and
 * CloseOposDevice run the whole sequence forward or back; a "printer" backend opens its channel
 * only around each write or query.
 */
#include "devices/opos_device.h"

#include "core/log.h"

TOposDevice::TOposDevice(TDeviceService& service, TDeviceClass deviceClass)
    : service_(service), class_(deviceClass) {}

TOposDevice::~TOposDevice() {
    // Close also releases a claimed device, so destroying a device undoes every step.
    Close();
}

// Every step returns through Result, so the last code and extended code stay readable after the
// call.
int TOposDevice::Result(int code, int extended) {
    result_ = code;
    resultExtended_ = extended;
    return code;
}

void TOposDevice::Record(const QString& call) {
    // Only devices on the virtual backend record call names.
    if (virtual_) virtual_->calls.append(call);
}

int TOposDevice::Open(const QString& ldn) {
    // A second Open is refused; OpenOposDevice closes first.
    if (open_) return Result(OPOS_E_ILLEGAL);
    TDeviceEntry entry;
    const int found = service_.Resolve(class_, ldn, &entry);
    if (found != OPOS_SUCCESS) return Result(found);
    const int usable = CheckEntry(entry);
    if (usable != OPOS_SUCCESS) return Result(usable);
    int code = OPOS_SUCCESS;
    auto channel = service_.MakeChannel(entry, &code);
    // A missing channel with no code set is reported as OPOS_E_NOSERVICE.
    if (!channel) return Result(code ? code : OPOS_E_NOSERVICE);
    entry_ = entry;
    channel_ = std::move(channel);
    if (TakesInput())
        channel_->SetReceiver([this](const QByteArray& data) {
            if (enabled_) Received(data);
        });
    // A "printer" backend keeps its channel closed between uses.
    transient_ = entry.backend == QLatin1String("printer");
    virtual_ = entry.backend == QLatin1String("virtual") ? &service_.Virtual(entry.name) : nullptr;
    open_ = true;
    Record(QStringLiteral("Open"));
    qCInfo(lcDevices) << ClassKey(class_) << entry.name << "opened on" << entry.backend;
    return Result(OPOS_SUCCESS);
}

int TOposDevice::ClaimDevice(int timeoutMs) {
    if (!open_) return Result(OPOS_E_ILLEGAL);
    // A second claim succeeds without taking the lock again.
    if (claimed_) return Result(OPOS_SUCCESS);
    Record(QStringLiteral("ClaimDevice"));
    const QString folder = service_.LockFolder();
    // With no lock folder, no lock is taken.
    if (!folder.isEmpty()) {
        // The prefix gives a transient device a lock key apart from a held device with the same
        // channel key.
        const QString key =
            (transient_ ? QStringLiteral("drawer-") : QString()) + channel_->LockKey();
        lock_ = std::make_unique<TDeviceLock>(folder, key);
        const int locked = lock_->Acquire(timeoutMs);
        if (locked != OPOS_SUCCESS) {
            lock_.reset();
            return Result(locked);
        }
    }
    if (!transient_) {
        const int opened = channel_->Open();
        if (opened != OPOS_SUCCESS) {
            lock_.reset();
            return Result(opened);
        }
    }
    // claimed_ is set before AfterClaim so that ReleaseDevice accepts the undo below.
    claimed_ = true;
    const int ready = AfterClaim();
    if (ready != OPOS_SUCCESS) {
        // The extended code is kept because ReleaseDevice's Result overwrites it.
        const int extended = resultExtended_;
        ReleaseDevice();
        return Result(ready, extended);
    }
    return Result(OPOS_SUCCESS);
}

int TOposDevice::SetDeviceEnabled(bool enabled) {
    if (!claimed_) return Result(OPOS_E_ILLEGAL);
    Record(enabled ? QStringLiteral("Enable") : QStringLiteral("Disable"));
    enabled_ = enabled;
    return Result(OPOS_SUCCESS);
}

int TOposDevice::ReleaseDevice() {
    if (!claimed_) return Result(OPOS_E_ILLEGAL);
    Record(QStringLiteral("ReleaseDevice"));
    // BeforeRelease still runs with the device claimed and enabled.
    BeforeRelease();
    enabled_ = false;
    claimed_ = false;
    if (channel_) channel_->Close();
    lock_.reset();
    return Result(OPOS_SUCCESS);
}

int TOposDevice::Close() {
    if (!open_) return Result(OPOS_E_ILLEGAL);
    if (claimed_) ReleaseDevice();
    Record(QStringLiteral("Close"));
    channel_.reset();
    open_ = false;
    virtual_ = nullptr;
    qCInfo(lcDevices) << ClassKey(class_) << entry_.name << "closed";
    return Result(OPOS_SUCCESS);
}

int TOposDevice::Reopen() {
    channel_->Close();
    return channel_->Open();
}

namespace {

bool WorthReopening(int code) {
    return code == OPOS_E_OFFLINE || code == OPOS_E_NOHARDWARE || code == OPOS_E_FAILURE;
}

}  // namespace

int TOposDevice::Send(const QByteArray& data) {
    if (!open_ || !claimed_ || !enabled_) return Result(OPOS_E_ILLEGAL);
    // A transient channel is opened, written and closed on every send; it is closed even when the
    // open fails.
    if (transient_) {
        int code = channel_->Open();
        if (code == OPOS_SUCCESS) code = channel_->Write(data);
        channel_->Close();
        return Result(code);
    }
    int code = channel_->IsOpen() ? channel_->Write(data) : OPOS_E_OFFLINE;
    // Offline, missing hardware or failure gets one reopen and retry; a timeout and other codes
    // are returned as they are.
    if (WorthReopening(code)) {
        qCWarning(lcDevices) << entry_.name << "reported" << ResultText(code) << "- reopening";
        code = Reopen();
        if (code == OPOS_SUCCESS) code = channel_->Write(data);
    }
    return Result(code);
}

int TOposDevice::Query(const QByteArray& request, QByteArray* reply, int max, int timeoutMs) {
    // Unlike Send, a query does not require the device to be enabled.
    if (!open_ || !claimed_) return Result(OPOS_E_ILLEGAL);
    auto ask = [&] {
        int code = channel_->Write(request);
        if (code == OPOS_SUCCESS) code = channel_->Read(reply, max, timeoutMs);
        return code;
    };
    if (transient_) {
        int code = channel_->Open();
        if (code == OPOS_SUCCESS) code = ask();
        channel_->Close();
        return Result(code);
    }
    int code = channel_->IsOpen() ? ask() : OPOS_E_OFFLINE;
    if (WorthReopening(code)) {
        code = Reopen();
        if (code == OPOS_SUCCESS) code = ask();
    }
    return Result(code);
}

TDeviceOutcome OpenOposDevice(TOposDevice& device, const QString& ldn, int claimTimeoutMs) {
    const QString word = device.Word();
    // Closing first lets Open succeed on a device that is already open.
    if (device.IsOpen()) device.Close();
    int code = device.Open(ldn);
    if (code != OPOS_SUCCESS) return {code, OpenFailureMessage(code, word)};
    code = device.ClaimDevice(claimTimeoutMs);
    if (code != OPOS_SUCCESS) {
        device.Close();
        // The hardware is reached when it is claimed: that it is missing or off-line is said
        // as at opening.
        const bool hardware = code == OPOS_E_NOHARDWARE || code == OPOS_E_OFFLINE;
        return {code, hardware ? OpenFailureMessage(code, word) : ClaimFailureMessage(code, word)};
    }
    device.SetDeviceEnabled(true);
    // If enabling did not take, every step is undone and the enable message is reported as
    // OPOS_E_FAILURE.
    if (!device.DeviceEnabled()) {
        CloseOposDevice(device);
        return {OPOS_E_FAILURE, EnableFailureMessage(word)};
    }
    return {};
}

void CloseOposDevice(TOposDevice& device) {
    // Each step runs only when the device is in that state, so this can be called in any state,
    // closed included.
    if (device.DeviceEnabled()) device.SetDeviceEnabled(false);
    if (device.Claimed()) device.ReleaseDevice();
    if (device.IsOpen()) device.Close();
}
