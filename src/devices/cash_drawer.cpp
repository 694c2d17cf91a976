/*
 * Drives the cash drawer two ways. TCashDrawerDevice works on an opened device entry: it kicks the
 * drawer with registry bytes or a default ESC/POS pulse and reads an open bit from a status reply.
 * TPOSCashDrawer picks a route from its "CashDrawer" settings: "com" keeps a serial channel
 * between kicks, "winprinter" hands the bytes to the raw printer callback, and "opos" opens the
 * device under the LDN and, when it reports status, runs a repeating timer whose Poll emits
 * DrawerClosed. DrawerCommandBytes is shared by validation and sending, so a command that passed
 * CheckSettings can be used without parsing it twice.
 */
#include "devices/cash_drawer.h"

#include <QDateTime>
#include <QRegularExpression>

#include "core/log.h"
#include "core/messages.h"
#include "core/trace.h"
#include "devices/device_channel.h"
#include "devices/escpos.h"
#include "settings/settings_store.h"

namespace {

// "1B 70 00" or "1B,70,00": hexadecimal bytes of a registry option.
std::optional<QByteArray> HexOption(const QString& text) {
    // A blank option gives nullopt, so callers fall back to their default bytes.
    if (text.trimmed().isEmpty()) return std::nullopt;
    // Spaces become commas because DrawerCommandBytes splits only on ',' or ';': "1B 70 00" turns
    // into "1B,70,00", the bytes 0x1B 0x70 0x00.
    return DrawerCommandBytes(QString(text).replace(u' ', u','), QStringLiteral("hex"));
}

// The settings section shared by LoadSettings and SaveSettings.
const QString kSection = QStringLiteral("CashDrawer");

}  // namespace

// --- the device class ---

int TCashDrawerDevice::OpenDrawer() {
    // Record runs before the enabled check, so refused calls reach it as well.
    Record(QStringLiteral("OpenDrawer"));
    if (!DeviceEnabled()) return Result(OPOS_E_ILLEGAL);
    // A kick option that does not parse also gives nullopt, and the default pulse is sent instead
    // of an error.
    const auto kick = HexOption(Entry().Option(QStringLiteral("kick")));
    return Send(kick ? *kick : escpos::DrawerKick(0, 25, 250));
}

bool TCashDrawerDevice::HasStatus() const {
    const QString s = Entry().Option(QStringLiteral("status"));
    // Only "1" or "true" (any case) enable status reading; any other value, such as "yes", leaves
    // it off.
    return s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int TCashDrawerDevice::GetDrawerOpened(bool* opened) {
    Record(QStringLiteral("GetDrawerOpened"));
    if (!DeviceEnabled() || !HasStatus()) return Result(OPOS_E_ILLEGAL);
    const auto request = HexOption(Entry().Option(QStringLiteral("statusrequest")));
    bool maskOk = false;
    const int mask =
        Entry().Option(QStringLiteral("openmask"), QStringLiteral("04")).toInt(&maskOk, 16);
    // The mask is hexadecimal with default "04", so 4, bit 2; it is tested against one reply byte,
    // so it must lie in 1..255, and "0" or "100" (256) refuse the call.
    if (!maskOk || mask <= 0 || mask > 255) return Result(OPOS_E_ILLEGAL);
    QByteArray reply;
    // Asks for at most one byte within statustimeout ms (default 300).
    const int code = Query(request ? *request : escpos::Status(1), &reply, 1,
                           Entry().IntOption(QStringLiteral("statustimeout"), 300));
    if (code != OPOS_SUCCESS) return code;
    // A success with no bytes counts as a failure, so reply[0] below always exists.
    if (reply.isEmpty()) return Result(OPOS_E_FAILURE);
    const bool set = (uchar(reply[0]) & mask) != 0;
    const bool openWhenSet =
        Entry().Option(QStringLiteral("openwhen"), QStringLiteral("set")).toLower() !=
        QLatin1String("clear");
    *opened = set == openWhenSet;
    return Result(OPOS_SUCCESS);
}

// --- command bytes ---

std::optional<QByteArray> DrawerCommandBytes(const QString& text, const QString& format) {
    // The format is compared without case; "ansi" sends the text's Latin-1 bytes unchanged and
    // refuses only an empty text.
    const QString f = format.toLower();
    if (f == QLatin1String("ansi")) {
        if (text.isEmpty()) return std::nullopt;
        return text.toLatin1();
    }
    // An unknown format gives base 0 and is refused.
    const int base = f == QLatin1String("hex") ? 16 : f == QLatin1String("dec") ? 10 : 0;
    if (base == 0) return std::nullopt;
    // A comma anywhere wins: "27,112;0" splits into "27" and "112;0", and the second part fails
    // the pattern, so mixing separators refuses the text.
    const QChar sep = text.contains(u',') ? u',' : u';';
    const QStringList parts = text.split(sep);
    static const QRegularExpression dec(QStringLiteral("^[0-9]{1,3}$"));
    // Only 1–3 decimal or 1–2 hex digits pass, so signs, "0x" prefixes and empty parts refuse the
    // whole text.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,2}$"));
    QByteArray bytes;
    for (const QString& raw : parts) {
        const QString p = raw.trimmed();
        if (!(base == 16 ? hex : dec).match(p).hasMatch()) return std::nullopt;
        const int v = p.toInt(nullptr, base);
        // Three decimal digits can reach 999, so the range is checked here. Example:
        // "27;112;0;25;250" gives 1B 70 00 19 FA, while "256" is refused.
        if (v > 255) return std::nullopt;
        bytes += char(v);
    }
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

// --- the till's drawer ---

TPOSCashDrawer::TPOSCashDrawer(TDeviceService& service, QObject* parent)
    : QObject(parent), service_(service), device_(service) {
    // A repeating timer: Poll runs every pollMs until Poll or Close stops it.
    waitTimer_.setSingleShot(false);
    connect(&waitTimer_, &QTimer::timeout, this, [this] { Poll(); });
}

TPOSCashDrawer::~TPOSCashDrawer() {
    // Releases the serial port and the device when the drawer object goes.
    Close();
}

void TPOSCashDrawer::LoadSettings(const SettingsStore& s) {
    // Each key is read with the current value as its default, so keys missing from the store keep
    // their values.
    settings_.ConMethod = s.ReadString(kSection, QStringLiteral("ConMethod"), settings_.ConMethod);
    settings_.CommandText =
        s.ReadString(kSection, QStringLiteral("CommandText"), settings_.CommandText);
    settings_.CommandFormat =
        s.ReadString(kSection, QStringLiteral("CommandFormat"), settings_.CommandFormat);
    settings_.LDN = s.ReadString(kSection, QStringLiteral("LDN"), settings_.LDN);
    settings_.ComPort = s.ReadString(kSection, QStringLiteral("ComPort"), settings_.ComPort);
}

void TPOSCashDrawer::SaveSettings(SettingsStore& s) const {
    s.WriteString(kSection, QStringLiteral("ConMethod"), settings_.ConMethod);
    s.WriteString(kSection, QStringLiteral("CommandText"), settings_.CommandText);
    s.WriteString(kSection, QStringLiteral("CommandFormat"), settings_.CommandFormat);
    s.WriteString(kSection, QStringLiteral("LDN"), settings_.LDN);
    s.WriteString(kSection, QStringLiteral("ComPort"), settings_.ComPort);
}

void TPOSCashDrawer::SetLDN(const QString& ldn) {
    settings_.LDN = ldn;
}

bool CheckDrawerSettings(const TCashDrawerSettings& settings, QString* message) {
    const QString m = settings.ConMethod.toLower();
    // The method is compared without case; "com" and "winprinter" both need a command that parses,
    // and only "com" also needs a port.
    if (m == QLatin1String("com") || m == QLatin1String("winprinter")) {
        if (!DrawerCommandBytes(settings.CommandText, settings.CommandFormat)) {
            if (message) *message = QStringLiteral("Please verify command syntax");
            return false;
        }
        if (m == QLatin1String("com") && settings.ComPort.trimmed().isEmpty()) {
            if (message) *message = QStringLiteral("No serial port is chosen for the cash drawer.");
            return false;
        }
        return true;
    }
    if (m == QLatin1String("opos")) {
        // A blank or space-only LDN is refused.
        if (!settings.LDN.trimmed().isEmpty()) return true;
        if (message)
            *message = LookupMessage(
                520, QStringLiteral("Logical Device Name for Cash Drawer is not specified."));
        return false;
    }
    if (message)
        *message = QStringLiteral("Unknown cash drawer connection \"%1\".").arg(settings.ConMethod);
    return false;
}

bool TPOSCashDrawer::CheckSettings(QString* message) const {
    return CheckDrawerSettings(settings_, message);
}

TDeviceOutcome TPOSCashDrawer::OpenDrawer() {
    TraceCheckpoint(QStringLiteral("inside cd.open"));
    QString why;
    // Settings are checked first, so the dereferences of DrawerCommandBytes below always have a
    // value.
    if (!CheckSettings(&why)) return {OPOS_E_ILLEGAL, why};
    const QString m = settings_.ConMethod.toLower();
    if (m == QLatin1String("com")) {
        const QByteArray bytes =
            *DrawerCommandBytes(settings_.CommandText, settings_.CommandFormat);
        // The port is kept between kicks and opened again only when it is absent or closed; it is
        // built from ComPort alone, with the other TSerialOptions fields at their defaults.
        if (!port_ || !port_->IsOpen()) {
            TSerialOptions o;
            o.port = settings_.ComPort;
            port_ = std::make_unique<TSerialChannel>(o);
            const int code = port_->Open();
            if (code != OPOS_SUCCESS) {
                // Dropping the failed channel makes the next call try a fresh open.
                port_.reset();
                return {code, QStringLiteral("Could not connect to Cash Drawer via serial port.\r\n"
                                             "Please check settings and try again.")};
            }
        }
        int code = port_->Write(bytes);
        if (code != OPOS_SUCCESS) {
            // The port may have gone away (an unplugged adapter): once more on a fresh open.
            port_->Close();
            code = port_->Open();
            if (code == OPOS_SUCCESS) code = port_->Write(bytes);
        }
        if (code != OPOS_SUCCESS)
            return {code, QStringLiteral("Error during openning Cash Drawer")};
        return {};
    }
    if (m == QLatin1String("winprinter")) {
        const QByteArray bytes =
            *DrawerCommandBytes(settings_.CommandText, settings_.CommandFormat);
        // With no raw printer set, the result is OPOS_E_NOSERVICE.
        const int code = rawPrinter_ ? rawPrinter_(bytes) : OPOS_E_NOSERVICE;
        if (code != OPOS_SUCCESS)
            return {code, QStringLiteral("Error during openning Cash Drawer") +
                              QStringLiteral("\n") + ResultText(code)};
        return {};
    }
    // "opos". A device opened under another name goes first.
    if (device_.IsOpen() && device_.LDN().compare(settings_.LDN, Qt::CaseInsensitive) != 0) {
        waitTimer_.stop();
        CloseOposDevice(device_);
    }
    if (!device_.IsOpen()) {
        const TDeviceOutcome opened = OpenOposDevice(device_, settings_.LDN);
        // The open outcome is returned unchanged, with its own message.
        if (!opened.Ok()) return opened;
    }
    const int code = device_.OpenDrawer();
    if (code != OPOS_SUCCESS)
        return {code, QStringLiteral("Error during openning Cash Drawer") + QStringLiteral("\n") +
                          ResultText(code)};
    // Watches for 10 s, polling every 100 ms; OpenDrawer returns at once and DrawerClosed arrives
    // later.
    if (device_.HasStatus()) WaitForDrawerClose(10000, 100);
    return {};
}

void TPOSCashDrawer::WaitForDrawerClose(int timeoutMs, int pollMs) {
    // An absolute deadline; calling again while waiting restarts the timer with the new deadline.
    waitUntil_ = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    waitTimer_.start(pollMs);
}

void TPOSCashDrawer::Poll() {
    // Starts as open, so a failed read is never taken as closed.
    bool opened = true;
    const int code = device_.GetDrawerOpened(&opened);
    if (code == OPOS_SUCCESS && !opened) {
        waitTimer_.stop();
        Q_EMIT DrawerClosed(true);
        return;
    }
    // A timeout means keep waiting; any other error ends the wait with DrawerClosed(false).
    if (code != OPOS_SUCCESS && code != OPOS_E_TIMEOUT) {
        // No state to wait on.
        waitTimer_.stop();
        Q_EMIT DrawerClosed(false);
        return;
    }
    // Reached only on a timeout or an open drawer; with 10000 and 100 this allows about 100 polls.
    if (QDateTime::currentMSecsSinceEpoch() >= waitUntil_) {
        waitTimer_.stop();
        qCInfo(lcDevices) << "cash drawer still open";
        Q_EMIT DrawerClosed(false);
    }
}

void TPOSCashDrawer::Close() {
    // The timer stops before the device closes, so no Poll runs against a closed device.
    waitTimer_.stop();
    CloseOposDevice(device_);
    if (port_) port_->Close();
    port_.reset();
}
