#pragma once

// The device service of a workstation: the registry it reads, the channels it makes for a
// logical device name, and the virtual devices of a till without hardware.
//
// Without a registry file every name opens a virtual device of the class asked for, so the
// till runs without hardware and tests see every call and byte. A registry that is present but
// refused (writable by others, or unreadable) opens nothing: its error is the reason.

#include <QHash>
#include <QString>
#include <memory>

#include "devices/device_channel.h"
#include "devices/device_registry.h"

class TDeviceService {
public:
    TDeviceService() = default;
    TDeviceService(const TDeviceService&) = delete;
    TDeviceService& operator=(const TDeviceService&) = delete;

    // Reads the registry at path. A missing file means virtual devices (true); a refused or
    // broken file means no devices (false, error set).
    bool LoadRegistry(const QString& path, QString* error);
    // A registry given as it is (tests, tools).
    void UseRegistry(TDeviceRegistry registry);
    // Every name becomes a virtual device.
    void UseVirtualDevices();

    bool IsVirtual() const { return mode_ == Mode::Virtual; }
    const TDeviceRegistry& Registry() const { return registry_; }
    QString RegistryPath() const { return path_; }
    QString RegistryError() const { return error_; }

    // The entry of an LDN for a device class: OPOS_SUCCESS, or OPOS_E_NOEXIST (unknown name,
    // or one of another class), OPOS_E_NOSERVICE (the registry was refused).
    int Resolve(TDeviceClass c, const QString& ldn, TDeviceEntry* out) const;
    // The channel of an entry; nullptr with OPOS_E_NOSERVICE when its options are incomplete.
    std::unique_ptr<IDeviceChannel> MakeChannel(const TDeviceEntry& entry, int* code);
    // The folder of the claim locks; empty for virtual devices without a registry (no claims
    // between processes to make).
    QString LockFolder() const;

    // The recorder of a virtual device (made on first use).
    TVirtualDevice& Virtual(const QString& ldn);

private:
    enum class Mode { Virtual, Registry, Refused };
    Mode mode_ = Mode::Virtual;
    TDeviceRegistry registry_;
    QString path_;
    QString error_;
    QHash<QString, std::shared_ptr<TVirtualDevice>> virtuals_;
};
