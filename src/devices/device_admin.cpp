/*
 * Runs the command-line "device list" and "device test". RunDeviceAdmin removes --registry and
 * --wait from anywhere in the arguments, checks the remaining words and loads the registry into a
 * TDeviceService. It then either lists the entries or hands the named entry to a test for its
 * device class. Each test opens the device by its logical name through OpenOposDevice and uses it
 * once, writing progress to out and failures to err, and returns whether it passed. The exit code
 * is 0 on success, 1 on a registry, lookup or test failure, and 2 on bad usage.
 */
#include "devices/device_admin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include "devices/cash_drawer.h"
#include "devices/device_service.h"
#include "devices/fiscal_opos.h"
#include "devices/input_devices.h"
#include "devices/line_display.h"
#include "devices/pos_printer.h"

namespace {

QString Target(const TDeviceEntry& e) {
    if (e.backend == QLatin1String("tcp"))
        return e.Option(QStringLiteral("host")) + u':' +
               e.Option(QStringLiteral("port"), QStringLiteral("9100"));
    if (e.backend == QLatin1String("cups")) return e.Option(QStringLiteral("queue"));
    if (e.backend == QLatin1String("serial"))
        return SerialPortPath(e.Option(QStringLiteral("port")));
    if (e.backend == QLatin1String("printer")) return e.Option(QStringLiteral("printer"));
    return e.Option(QStringLiteral("path"));
}

bool Fail(QTextStream& err, const QString& name, const TDeviceOutcome& o) {
    // The outcome's own message wins over the generic result text; newlines become spaces so each
    // device keeps one err line.
    QString text = o.message.isEmpty() ? ResultText(o.code) : o.message;
    err << name << ": " << text.replace(u'\n', u' ') << " (" << o.code << ")\n";
    // Always false, so callers can return it directly.
    return false;
}

bool Check(QTextStream& err, const QString& name, int code, int extended = 0) {
    // The extended code is printed only when it is nonzero.
    if (code == OPOS_SUCCESS) return true;
    err << name << ": " << ResultText(code);
    if (extended) err << ", extended code " << extended;
    err << " (" << code << ")\n";
    return false;
}

bool TestPrinter(TDeviceService& service, const QString& name, QTextStream& out, QTextStream& err) {
    TPOSPrinter p(service);
    const TDeviceOutcome opened = OpenOposDevice(p, name);
    if (!opened.Ok()) return Fail(err, name, opened);
    // The page is wrapped in TransactionPrint(true)/(false). Each later step runs only while code
    // is still success, so the first failure is the one reported, together with the printer's
    // extended code.
    int code = p.TransactionPrint(true);
    const QStringList lines{
        QStringLiteral("Tillora test page"),
        QStringLiteral("Device: ") + name,
        QDateTime::currentDateTime().toString(Qt::ISODate),
        QStringLiteral("0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
        QStringLiteral("abcdefghijklmnopqrstuvwxyz \u00e4\u00f6\u00fc\u00e9\u00e8\u00f1"),
        QString(),
    };
    for (const QString& line : lines)
        if (code == OPOS_SUCCESS) code = p.PrintNormal(line);
    if (code == OPOS_SUCCESS) code = p.CutPaper(100);
    if (code == OPOS_SUCCESS) code = p.TransactionPrint(false);
    if (!Check(err, name, code, p.ResultCodeExtended())) return false;
    out << name << ": test page printed\n";
    return true;
}

bool TestDrawer(TDeviceService& service, const QString& name, QTextStream& out, QTextStream& err) {
    TCashDrawerDevice d(service);
    const TDeviceOutcome opened = OpenOposDevice(d, name);
    if (!opened.Ok()) return Fail(err, name, opened);
    if (!Check(err, name, d.OpenDrawer())) return false;
    out << name << ": drawer kicked\n";
    if (d.HasStatus()) {
        bool open = false;
        // The status is read 300 ms after the kick; a failed status read is not reported and the
        // test still passes.
        QThread::msleep(300);
        if (d.GetDrawerOpened(&open) == OPOS_SUCCESS)
            out << name << ": drawer reports " << (open ? "open" : "closed") << "\n";
    }
    return true;
}

bool TestDisplay(TDeviceService& service, const QString& name, QTextStream& out, QTextStream& err) {
    TLineDisplayDevice d(service);
    const TDeviceOutcome opened = OpenOposDevice(d, name);
    if (!opened.Ok()) return Fail(err, name, opened);
    int code = d.ClearText();
    // Row 1 and row 2, both from column 1.
    if (code == OPOS_SUCCESS) code = d.DisplayTextAt(1, 1, QStringLiteral("Tillora"), 0);
    if (code == OPOS_SUCCESS) code = d.DisplayTextAt(2, 1, QStringLiteral("Display test"), 0);
    if (!Check(err, name, code)) return false;
    out << name << ": text shown\n";
    return true;
}

// Reaches the fiscal printer through the family that carries it and prints its X report (a
// report registers no sale); a family without one is only reached.
bool TestFiscal(TDeviceService& service, const QString& name, QTextStream& out, QTextStream& err) {
    TFiscalPrinterDevice d(service);
    TFiscalSettings settings;
    settings.trainingMode = false;
    // The family settings, with training mode off, are set before the open.
    d.SetFamilySettings(settings);
    TDeviceOutcome opened = OpenOposDevice(d, name);
    if (!opened.Ok()) {
        // The device's own error text is added to the open message.
        if (!d.ErrorText().isEmpty()) opened.message += u' ' + d.ErrorText();
        return Fail(err, name, opened);
    }
    out << name << ": fiscal printer reached (" << d.Family() << ")\n";
    // When the carrier reports no report, the device is closed and the test counts as passed.
    if (!d.Carrier()->HasReport(false)) {
        out << name << ": " << d.Family() << " has no X report to print; nothing was sent\n";
        CloseOposDevice(d);
        return true;
    }
    const int code = d.PrintXReport();
    // Read before CloseOposDevice, and preferred over the generic result text in the failure line.
    const QString why = d.ErrorText();
    // The recorded exchanges are printed whether or not the report succeeded.
    for (const QString& line : d.TakeExchanges()) out << name << ": " << line << "\n";
    CloseOposDevice(d);
    if (code != OPOS_SUCCESS) {
        err << name << ": " << (why.isEmpty() ? ResultText(code) : why) << " (" << code << ")\n";
        return false;
    }
    out << name << ": X report printed\n";
    return true;
}

// Waits for one line of input; a card shows only its masked number.
bool TestInput(TDeviceService& service, const TDeviceEntry& e, int waitSeconds, QTextStream& out,
               QTextStream& err) {
    QString got;
    bool done = false;
    TScannerDevice scanner(service);
    TMSRDevice msr(service);
    // Scanner entries use the scanner and every other class the MSR; both objects exist, but only
    // the chosen one is opened.
    TOposDevice& device = e.deviceClass == TDeviceClass::Scanner
                              ? static_cast<TOposDevice&>(scanner)
                              : static_cast<TOposDevice&>(msr);
    // The handlers capture got and done by reference; they run inside processEvents in the loop
    // below.
    scanner.SetDataHandler([&](const QString& code) {
        got = QStringLiteral("scanned ") + code;
        done = true;
    });
    msr.SetDataHandler([&](const TMSRData& d) {
        got = QStringLiteral("card ") + d.MaskedAccount();
        done = true;
    });
    // An unreadable swipe also ends the wait, and the test reports it on out as a pass.
    msr.SetErrorHandler([&](int) {
        got = QStringLiteral("unreadable swipe");
        done = true;
    });
    const TDeviceOutcome opened = OpenOposDevice(device, e.name);
    if (!opened.Ok()) return Fail(err, e.name, opened);
    out << e.name << ": waiting " << waitSeconds << " s for input\n";
    // Flushed so the prompt shows before the loop blocks.
    out.flush();
    QElapsedTimer t;
    t.start();
    // Events run for up to 50 ms per call until input arrives or waitSeconds × 1000 ms have
    // passed.
    while (!done && t.elapsed() < waitSeconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!done) {
        err << e.name << ": no input\n";
        return false;
    }
    out << e.name << ": " << got << "\n";
    return true;
}

}  // namespace

int RunDeviceAdmin(const QStringList& argsIn, QTextStream& out, QTextStream& err,
                   const QString& defaultRegistry) {
    QStringList args = argsIn;
    QString registry = defaultRegistry;
    int waitSeconds = 10;
    // No increment on removal: the next word slides into index i. An option given last, with no
    // value, stays in args and fails the usage check.
    for (int i = 0; i < args.size();) {
        if (args[i] == u"--registry" && i + 1 < args.size()) {
            registry = args[i + 1];
            args.remove(i, 2);
        } else if (args[i] == u"--wait" && i + 1 < args.size()) {
            // Clamped to 1..600 s; a value that is not a number gives 0 and so 1 s.
            waitSeconds = qBound(1, args[i + 1].toInt(), 600);
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    const QString command = args.value(0);
    // "list" must stand alone; "test" takes exactly one name.
    if (!(command == u"list" && args.size() == 1) && !(command == u"test" && args.size() == 2)) {
        err << "usage: tillora-admin device list [--registry FILE] | device test NAME "
               "[--registry FILE] [--wait SECONDS]\n";
        return 2;
    }
    TDeviceService service;
    QString error;
    if (!service.LoadRegistry(registry, &error)) {
        err << error << "\n";
        return 1;
    }
    if (command == u"list") {
        // The registry loaded without a file: the list is empty, and this is not an error.
        if (service.RegistryMissing()) {
            out << "No device registry at " << registry << ": no device is known.\n";
            return 0;
        }
        out << "Registry " << registry << " (locks in " << service.Registry().LockFolder() << ")\n";
        for (const TDeviceEntry& e : service.Registry().Entries())
            out << e.name << "\t" << ClassKey(e.deviceClass) << "\t" << e.backend << "\t"
                << Target(e) << "\n";
        return 0;
    }
    const QString name = args[1];
    const TDeviceEntry* found = service.Registry().Find(name);
    if (!found) {
        // An unknown name gets the same message as an open that fails with OPOS_E_NOEXIST.
        err << name << ": "
            << OpenFailureMessage(OPOS_E_NOEXIST, QStringLiteral("Device")).replace(u'\n', u' ')
            << "\n";
        return 1;
    }
    const TDeviceEntry& e = *found;
    bool ok = false;
    // A class not handled below leaves ok false and returns 1.
    switch (e.deviceClass) {
        case TDeviceClass::POSPrinter:
            ok = TestPrinter(service, name, out, err);
            break;
        case TDeviceClass::FiscalPrinter:
            ok = TestFiscal(service, name, out, err);
            break;
        case TDeviceClass::CashDrawer:
            ok = TestDrawer(service, name, out, err);
            break;
        case TDeviceClass::LineDisplay:
            ok = TestDisplay(service, name, out, err);
            break;
        case TDeviceClass::Scanner:
        case TDeviceClass::MSR:
            ok = TestInput(service, e, waitSeconds, out, err);
            break;
    }
    // Only after a pass, a virtual device also reports how many bytes it recorded.
    if (ok && e.backend == QLatin1String("virtual"))
        out << name << ": virtual device, " << service.Virtual(name).bytes.size()
            << " bytes recorded\n";
    return ok ? 0 : 1;
}
