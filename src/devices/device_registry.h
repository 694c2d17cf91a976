#pragma once

// The device registry: a text file of logical device names (LDN), each mapped to a device
// class, a backend and the backend's options.
//
//   # the till's receipt printer
//   [General]
//   LockFolder=/var/lib/tillora/locks
//
//   [ReceiptPrinter]
//   class=POSPrinter
//   backend=tcp            file | tcp | cups | serial | evdev | printer | fiscal | virtual
//   host=192.168.1.40
//   port=9100
//
//   [FiscalPrinter1]
//   class=FiscalPrinter
//   backend=fiscal         the fiscal family that carries it, with its port
//   family=SUP-80FP
//   port=/dev/ttyUSB0
//
// Section and key names are matched without regard to case. The file chooses what hardware
// the till writes to, so one that the group or others may write is refused as a whole.

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "devices/opos.h"

struct TDeviceEntry {
    QString name;  // the LDN as written
    TDeviceClass deviceClass = TDeviceClass::POSPrinter;
    QString backend;                 // lower case
    QMap<QString, QString> options;  // keys lower case

    QString Option(const QString& key, const QString& def = {}) const {
        return options.value(key.toLower(), def);
    }
    int IntOption(const QString& key, int def) const;
};

class TDeviceRegistry {
public:
    // An empty registry: every name is unknown.
    TDeviceRegistry() = default;

    // Reads a registry file. False (with error set) when the file cannot be read, may be
    // written by the group or others, or holds a line that does not parse.
    bool Load(const QString& path, QString* error);
    // Parses registry text (folder: where a relative LockFolder is taken from).
    bool Parse(const QString& text, const QString& folder, QString* error);

    const TDeviceEntry* Find(const QString& name) const;
    const QList<TDeviceEntry>& Entries() const { return entries_; }
    QStringList Names(TDeviceClass c) const;
    QString LockFolder() const { return lockFolder_; }
    void SetLockFolder(const QString& folder) { lockFolder_ = folder; }

private:
    QList<TDeviceEntry> entries_;
    QString lockFolder_;
};

// Backends known per class; "virtual" for all.
bool BackendAllowed(TDeviceClass c, const QString& backend);
