/*
 * Turns the registry into channels for logical device names. LoadRegistry sets the mode: a missing
 * file leaves an empty registry that knows no names, a refused file switches to Refused so Resolve
 * answers OPOS_E_NOSERVICE, and a good file is installed through UseRegistry. Resolve finds the
 * entry of the asked class, and MakeChannel builds the channel its backend names, following a
 * drawer's printer= option to that printer's own channel. Virtual recorders are kept per
 * lower-cased name for the life of the service, so every channel of one name shares one recorder.
 */
#include "devices/device_service.h"

#include <QFileInfo>

#include "core/log.h"
#include "devices/evdev_channel.h"

namespace {

// A fiscal printer carried by one of the fiscal families: the family's driver owns the line,
// so the channel only stands for the hardware in the claim (the same key as a serial channel
// on that port, so a receipt printer entry on the same line is kept out while claimed).
class TFiscalCarrierChannel : public IDeviceChannel {
public:
    explicit TFiscalCarrierChannel(QString key) : key_(std::move(key)) {}
    // Open and Close only toggle a flag; nothing is sent through this channel, so Write answers
    // every call with OPOS_E_ILLEGAL.
    int Open() override {
        open_ = true;
        return OPOS_SUCCESS;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    int Write(const QByteArray&) override { return OPOS_E_ILLEGAL; }
    QString LockKey() const override { return key_; }

private:
    QString key_;
    bool open_ = false;
};

}  // namespace

bool TDeviceService::LoadRegistry(const QString& path, QString* error) {
    path_ = path;
    error_.clear();
    // An empty path and a missing file are treated alike: the call succeeds, and with the empty
    // registry every Resolve returns OPOS_E_NOEXIST.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        UseRegistry(TDeviceRegistry());
        missing_ = true;
        qCInfo(lcDevices) << "no device registry at" << path << "- no device names are known";
        return true;
    }
    TDeviceRegistry r;
    if (!r.Load(path, &error_)) {
        // The previous registry is dropped as well, so a failed reload leaves none of the earlier
        // devices usable.
        mode_ = Mode::Refused;
        registry_ = TDeviceRegistry();
        qCWarning(lcDevices).noquote() << error_;
        if (error) *error = error_;
        return false;
    }
    UseRegistry(std::move(r));
    return true;
}

void TDeviceService::UseRegistry(TDeviceRegistry registry) {
    registry_ = std::move(registry);
    mode_ = Mode::Registry;
    missing_ = false;
}

QString TDeviceService::RegistryNote() const {
    // Refused is checked first, so its error is shown rather than the missing note.
    if (mode_ == Mode::Refused) return error_;
    if (missing_)
        return QStringLiteral(
                   "This workstation has no device registry (%1), so no device name "
                   "is known on it.")
            .arg(path_.isEmpty() ? QStringLiteral("devices.conf") : path_);
    return {};
}

int TDeviceService::Resolve(TDeviceClass c, const QString& ldn, TDeviceEntry* out) const {
    // Checked before the mode, so a blank name is unknown even in Refused mode.
    if (ldn.trimmed().isEmpty()) return OPOS_E_NOEXIST;
    if (mode_ == Mode::Refused) return OPOS_E_NOSERVICE;
    const TDeviceEntry* e = registry_.Find(ldn);
    // A name of another class counts as unknown: asking for a CashDrawer named ReceiptPrinter
    // gives OPOS_E_NOEXIST, not a class error.
    if (!e || e->deviceClass != c) return OPOS_E_NOEXIST;
    *out = *e;
    return OPOS_SUCCESS;
}

QString TDeviceService::LockFolder() const {
    return registry_.LockFolder();
}

TVirtualDevice& TDeviceService::Virtual(const QString& ldn) {
    // Lower-cased to match the registry's case-blind lookup; the shared_ptr keeps each recorder at
    // one address while the hash grows, which matters because virtual channels hold a reference to
    // it.
    auto& slot = virtuals_[ldn.toLower()];
    if (!slot) slot = std::make_shared<TVirtualDevice>();
    return *slot;
}

std::unique_ptr<IDeviceChannel> TDeviceService::MakeChannel(const TDeviceEntry& e, int* code) {
    *code = OPOS_SUCCESS;
    const QString& b = e.backend;
    // The timeout= option reaches the file and tcp channels; when absent or not a number it is
    // 3000 ms.
    const int timeout = e.IntOption(QStringLiteral("timeout"), 3000);
    auto missing = [&](const char* key) -> std::unique_ptr<IDeviceChannel> {
        qCWarning(lcDevices) << "device" << e.name << "has no" << key;
        *code = OPOS_E_NOSERVICE;
        return nullptr;
    };
    if (b == QLatin1String("virtual"))
        return std::make_unique<TVirtualChannel>(Virtual(e.name), e.name);
    if (b == QLatin1String("file")) {
        const QString path = e.Option(QStringLiteral("path"));
        if (path.isEmpty()) return missing("path");
        return std::make_unique<TFileChannel>(path, timeout);
    }
    if (b == QLatin1String("tcp")) {
        const QString host = e.Option(QStringLiteral("host"));
        if (host.isEmpty()) return missing("host");
        return std::make_unique<TTcpChannel>(host, e.IntOption(QStringLiteral("port"), 9100),
                                             timeout);
    }
    if (b == QLatin1String("cups")) {
        const QString queue = e.Option(QStringLiteral("queue"));
        if (queue.isEmpty()) return missing("queue");
        return std::make_unique<TCupsChannel>(queue);
    }
    if (b == QLatin1String("serial")) {
        TSerialOptions o = SerialOptionsOf(e);
        if (o.port.isEmpty()) return missing("port");
        return std::make_unique<TSerialChannel>(o);
    }
    if (b == QLatin1String("fiscal")) {
        if (e.Option(QStringLiteral("family")).isEmpty()) return missing("family");
        const QString port = e.Option(QStringLiteral("port"));
        // With a port the key equals that of a serial channel on the same line, e.g. port=COM1
        // gives "serial:/dev/ttyS0"; without a port the key belongs to this entry alone.
        return std::make_unique<TFiscalCarrierChannel>(
            port.isEmpty() ? QStringLiteral("fiscal:") + e.name.toLower()
                           : QStringLiteral("serial:") + SerialPortPath(port));
    }
    if (b == QLatin1String("evdev")) {
        const QString path = e.Option(QStringLiteral("path"));
        if (path.isEmpty()) return missing("path");
        return std::make_unique<TEvdevChannel>(path);
    }
    if (b == QLatin1String("printer")) {
        // A drawer on the printer's kick-out port: the printer's own channel.
        TDeviceEntry printer;
        // The printer= value must name a POSPrinter; an empty, unknown or other-class name is
        // reported as an incomplete option.
        if (Resolve(TDeviceClass::POSPrinter, e.Option(QStringLiteral("printer")), &printer) !=
            OPOS_SUCCESS)
            return missing("printer of class POSPrinter");
        // The drawer gets the channel built from the printer's entry, so both share that printer's
        // lock key and connection options.
        return MakeChannel(printer, code);
    }
    *code = OPOS_E_NOSERVICE;
    // Any other backend name gives no channel and OPOS_E_NOSERVICE.
    return nullptr;
}
