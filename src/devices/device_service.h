#pragma once

// The device service of a workstation: the registry it reads, the channels it makes for a
// logical device name, and the virtual devices the registry names.
//
// A name is a device only when the registry names it: without a registry file every name is
// unknown (OPOS_E_NOEXIST), so a printer or drawer that is set in the settings but not set up
// on this workstation fails loudly instead of swallowing what it is sent. An entry with
// "backend=virtual" records every call and byte (a till without hardware, and tests). A
// registry that is present but refused (writable by others, or unreadable) opens nothing: its
// error is the reason.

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

    // Reads the registry at path. A missing file means no devices (true, RegistryMissing); a
    // refused or broken file means no devices (false, error set).
    bool LoadRegistry(const QString& path, QString* error);
    // A registry given as it is (tests, tools).
    void UseRegistry(TDeviceRegistry registry);

    // No registry file was found at RegistryPath(): every name is unknown.
    bool RegistryMissing() const { return missing_; }
    // Words for the person at the counter on why a name was not found, when the cause is the
    // registry itself (missing or refused); empty otherwise.
    QString RegistryNote() const;
    const TDeviceRegistry& Registry() const { return registry_; }
    QString RegistryPath() const { return path_; }
    QString RegistryError() const { return error_; }

    // The entry of an LDN for a device class: OPOS_SUCCESS, or OPOS_E_NOEXIST (unknown name,
    // or one of another class), OPOS_E_NOSERVICE (the registry was refused).
    int Resolve(TDeviceClass c, const QString& ldn, TDeviceEntry* out) const;
    // The channel of an entry; nullptr with OPOS_E_NOSERVICE when its options are incomplete.
    std::unique_ptr<IDeviceChannel> MakeChannel(const TDeviceEntry& entry, int* code);
    // The folder of the claim locks.
    QString LockFolder() const;

    // The recorder of a virtual device (made on first use).
    TVirtualDevice& Virtual(const QString& ldn);

private:
    enum class Mode { Registry, Refused };
    Mode mode_ = Mode::Registry;
    bool missing_ = false;
    TDeviceRegistry registry_;
    QString path_;
    QString error_;
    QHash<QString, std::shared_ptr<TVirtualDevice>> virtuals_;
};
