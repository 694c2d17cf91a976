#pragma once

// The cash drawer: the CashDrawer device class (kicked through a receipt printer, a serial
// port, a raw print queue), and TPOSCashDrawer, the till's drawer as its settings section
// "CashDrawer" describes it ("opos" through a device, "com" straight to a serial port,
// "winprinter" as a raw job on the bill printer).

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "devices/opos_device.h"

class SettingsStore;
class TSerialChannel;

class TCashDrawerDevice : public TOposDevice {
public:
    explicit TCashDrawerDevice(TDeviceService& service)
        : TOposDevice(service, TDeviceClass::CashDrawer) {}

    // Sends the kick (registry option kick=hex bytes; ESC p 0 25 250 by default).
    int OpenDrawer();
    // Whether the drawer stands open, from the device's status answer (registry status=1;
    // statusrequest= hex bytes, default DLE EOT 1; openmask= the bit that says open, default
    // 04; openwhen=set|clear). OPOS_E_ILLEGAL when the device gives no status.
    int GetDrawerOpened(bool* opened);
    bool HasStatus() const;
};

// "CashDrawer" settings.
struct TCashDrawerSettings {
    QString ConMethod = QStringLiteral("opos");  // "opos", "com", "winprinter"
    QString CommandText = QStringLiteral("27;112;0;25;250");
    QString CommandFormat = QStringLiteral("dec");  // "dec", "hex", "ansi"
    QString LDN;
    QString ComPort = QStringLiteral("COM1");
};

// The bytes of CommandText: numbers separated by ";" (or "," when the text holds a comma),
// each one byte in decimal or hexadecimal; "ansi" sends the text as it is. nullopt for
// anything that is not a list of bytes (a number above 255, a stray character, an empty part,
// an empty command).
std::optional<QByteArray> DrawerCommandBytes(const QString& text, const QString& format);

// Whether settings can open a drawer: for "com" and "winprinter" the command must be a list of
// bytes ("Please verify command syntax" otherwise) and "com" needs a port, for "opos" an LDN
// must be set; any other connection is refused.
bool CheckDrawerSettings(const TCashDrawerSettings& settings, QString* message = nullptr);

class TPOSCashDrawer : public QObject {
    Q_OBJECT
public:
    explicit TPOSCashDrawer(TDeviceService& service, QObject* parent = nullptr);
    ~TPOSCashDrawer() override;

    // Keys absent from the file leave the values as they are.
    void LoadSettings(const SettingsStore& store);
    void SaveSettings(SettingsStore& store) const;
    TCashDrawerSettings& Settings() { return settings_; }
    // The name of the drawer device; one opened under another name is closed at the next
    // opening.
    void SetLDN(const QString& ldn);

    // The bill printer's raw output ("winprinter"): a result code.
    void SetRawPrinter(std::function<int(const QByteArray&)> print) {
        rawPrinter_ = std::move(print);
    }

    // Whether the settings can open a drawer: for "com" and "winprinter" the command must be a
    // list of bytes ("Please verify command syntax" otherwise), for "opos" an LDN must be set.
    bool CheckSettings(QString* message = nullptr) const;
    // Opens the drawer. A drawer device that reports its state is then watched until it is
    // closed again (DrawerClosed), without holding up the window.
    TDeviceOutcome OpenDrawer();
    // Polls the drawer device every pollMs until it reports closed (DrawerClosed(true)) or
    // timeoutMs passed (DrawerClosed(false)); returns at once.
    void WaitForDrawerClose(int timeoutMs, int pollMs);
    bool Waiting() const { return waitTimer_.isActive(); }
    // Lets go of the device and the serial port.
    void Close();

    TCashDrawerDevice& Device() { return device_; }

Q_SIGNALS:
    void DrawerClosed(bool closed);

private:
    void Poll();

    TDeviceService& service_;
    TCashDrawerSettings settings_;
    TCashDrawerDevice device_;
    std::unique_ptr<TSerialChannel> port_;
    std::function<int(const QByteArray&)> rawPrinter_;
    QTimer waitTimer_;
    qint64 waitUntil_ = 0;
};
