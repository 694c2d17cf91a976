/*
 * Tests the device registry: how its text is parsed, how a TDeviceService loads it from a file and
 * opens OPOS devices through it, and how claims exclude each other. Parse either fills a
 * TDeviceRegistry with named entries or fails with a message and leaves none. LoadRegistry refuses
 * a file that group or others may write, and treats a missing file as a registry with no devices.
 * The last test forks a second process that claims a printer, to check that the claim holds across
 * processes and across two names on one path.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "devices/device_registry.h"
#include "devices/device_service.h"
#include "devices/opos_device.h"
#include "devices/pos_printer.h"

namespace {

// Writes the text, then sets exactly the given permission bits, so each test controls what the
// registry loader sees.
QString WriteFile(const QString& path, const QByteArray& text, QFile::Permissions perms) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    f.setPermissions(perms);
    return path;
}

// Only the owner may write and everyone may read; tests add WriteGroup or WriteOther to get a file
// LoadRegistry must refuse.
constexpr auto kOwnerOnly =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

}  // namespace

TEST(DeviceRegistry, ParsesEntriesAndRefusesBrokenOnes) {
    TDeviceRegistry r;
    QString error;
    ASSERT_TRUE(
        r.Parse("# till 1\n[General]\nLockFolder=locks2\n\n[Receipt]\nclass=POSPrinter\n"
                "backend=TCP\nhost=10.0.0.5\nport=9101\n[Drawer]\nClass=cashdrawer\n"
                "backend=printer\nprinter=Receipt\n",
                "/etc/tillora", &error))
        << error.toStdString();
    ASSERT_EQ(r.Entries().size(), 2);
    // Found although the section is spelled [Receipt], because names are matched without regard to
    // case.
    const TDeviceEntry* e = r.Find("receipt");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->deviceClass, TDeviceClass::POSPrinter);
    EXPECT_EQ(e->backend, "tcp");
    // The key was written as port; 9100 is only the fallback for a missing key.
    EXPECT_EQ(e->IntOption("Port", 9100), 9101);
    // A relative LockFolder is joined to the folder passed as Parse's second argument.
    EXPECT_EQ(r.LockFolder(), "/etc/tillora/locks2");
    // Class=cashdrawer matched in any case of key and value, while Names keeps the section's own
    // spelling.
    EXPECT_EQ(r.Names(TDeviceClass::CashDrawer), QStringList{"Drawer"});

    struct Case {
        const char* text;
        const char* error;
    };
    // Each text must fail with an error containing the fragment. [P] and [p] collide because names
    // ignore case, a key before any section is refused, and Scanner is a class the tcp backend
    // does not drive.
    const Case bad[] = {
        {"[P]\nclass=POSPrinter\n", "no backend"},
        {"[P]\nbackend=tcp\n", "no class"},
        {"[P]\nclass=Toaster\nbackend=tcp\n", "unknown device class"},
        {"[P]\nclass=Scanner\nbackend=tcp\n", "does not drive"},
        {"[P]\nclass=MSR\nbackend=serial\n[p]\nclass=MSR\nbackend=serial\n", "named twice"},
        {"host=x\n", "outside a device section"},
        {"[P\n", "unclosed"},
        {"[P]\njunk\n", "key=value"},
    };
    // A fresh registry per case, so the emptiness check shows that a failed parse keeps no entries
    // from its earlier lines.
    for (const Case& c : bad) {
        TDeviceRegistry broken;
        EXPECT_FALSE(broken.Parse(c.text, "/", &error)) << c.text;
        EXPECT_TRUE(error.contains(c.error)) << c.text << " -> " << error.toStdString();
        EXPECT_TRUE(broken.Entries().isEmpty());
    }
}

TEST(DeviceRegistry, AFileOthersMayWriteIsRefusedAndOpensNothing) {
    QTemporaryDir dir;
    const QByteArray text = "[Receipt]\nclass=POSPrinter\nbackend=virtual\n";
    TDeviceService service;
    QString error;

    for (auto perms : {kOwnerOnly | QFile::WriteGroup, kOwnerOnly | QFile::WriteOther}) {
        const QString path = WriteFile(dir.filePath("devices.conf"), text, perms);
        EXPECT_FALSE(service.LoadRegistry(path, &error));
        EXPECT_TRUE(error.contains("may be changed by other users")) << error.toStdString();
        TPOSPrinter printer(service);
        // A refused file yields OPOS_E_NOSERVICE rather than OPOS_E_NOEXIST, unlike the unknown
        // name after a good load below.
        EXPECT_EQ(printer.Open("Receipt"), OPOS_E_NOSERVICE);
    }

    const QString path = WriteFile(dir.filePath("devices.conf"), text, kOwnerOnly);
    ASSERT_TRUE(service.LoadRegistry(path, &error)) << error.toStdString();
    TPOSPrinter printer(service);
    EXPECT_EQ(printer.Open("Nope"), OPOS_E_NOEXIST);
    EXPECT_EQ(printer.Open("Receipt"), OPOS_SUCCESS);
}

TEST(DeviceRegistry, WithoutARegistryFileNoNameIsADevice) {
    TDeviceService service;
    QString error;
    QTemporaryDir dir;
    ASSERT_TRUE(service.LoadRegistry(dir.filePath("missing.conf"), &error));
    EXPECT_TRUE(service.RegistryMissing());
    EXPECT_TRUE(service.RegistryNote().contains("no device registry"));
    TPOSPrinter printer(service);
    const TDeviceOutcome missing = OpenOposDevice(printer, "Bill");
    EXPECT_EQ(missing.code, OPOS_E_NOEXIST);
    EXPECT_TRUE(missing.message.startsWith("Specified Logical Device Name (LDN) not found"));
    // Bill's call log stays empty, so the failed open never reached a virtual device.
    EXPECT_TRUE(service.Virtual("Bill").calls.isEmpty());

    // A virtual device only where the registry says so; an empty name is no device at all.
    const QString path = WriteFile(dir.filePath("devices.conf"),
                                   "[Bill]\nclass=POSPrinter\nbackend=virtual\n", kOwnerOnly);
    ASSERT_TRUE(service.LoadRegistry(path, &error)) << error.toStdString();
    EXPECT_FALSE(service.RegistryMissing());
    ASSERT_TRUE(OpenOposDevice(printer, "Bill").Ok());
    EXPECT_EQ(printer.PrintNormal("Hello"), OPOS_SUCCESS);
    EXPECT_EQ(service.Virtual("Bill").bytes, QByteArray("Hello\n"));
    // OpenOposDevice opens, claims and enables in that order before the print.
    EXPECT_EQ(service.Virtual("Bill").calls,
              (QStringList{"Open", "ClaimDevice", "Enable", "PrintNormal"}));
    TPOSPrinter other(service);
    EXPECT_EQ(OpenOposDevice(other, "Kitchen").code, OPOS_E_NOEXIST);
    TPOSPrinter unnamed(service);
    EXPECT_EQ(OpenOposDevice(unnamed, "").code, OPOS_E_NOEXIST);
}

// Two processes claiming one printer: the second is refused while the first holds it, and gets
// it once the first is gone. Two names on the same hardware exclude each other too.
TEST(DeviceClaim, ExclusiveBetweenProcesses) {
    QTemporaryDir dir;
    const QString path = WriteFile(
        dir.filePath("devices.conf"),
        "[General]\nLockFolder=locks\n[A]\nclass=POSPrinter\nbackend=file\npath=/dev/null\n"
        "[B]\nclass=POSPrinter\nbackend=file\npath=/dev/null\n",
        kOwnerOnly);
    TDeviceService service;
    QString error;
    ASSERT_TRUE(service.LoadRegistry(path, &error)) << error.toStdString();

    // toChild tells the child when to exit; fromChild carries its one-byte report, Y if it opened
    // and claimed A.
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The other till: claims A, says so, holds it until told to go.
        TDeviceService other;
        QString e;
        other.LoadRegistry(path, &e);
        TPOSPrinter p(other);
        const char ok = OpenOposDevice(p, "A").Ok() ? 'Y' : 'N';
        (void)!::write(fromChild[1], &ok, 1);
        char c;
        (void)!::read(toChild[0], &c, 1);
        ::_exit(0);
    }
    char claimed = 0;
    // Blocks until the child has claimed A, so the checks below never run ahead of its claim.
    ASSERT_EQ(::read(fromChild[0], &claimed, 1), 1);
    EXPECT_EQ(claimed, 'Y');

    TPOSPrinter a(service), b(service);
    // With a wait of 0 the refusal is immediate and reported as OPOS_E_CLAIMED; with 100, as for B
    // below, it ends in OPOS_E_TIMEOUT.
    const TDeviceOutcome now = OpenOposDevice(a, "A", 0);
    EXPECT_EQ(now.code, OPOS_E_CLAIMED);
    EXPECT_TRUE(now.message.startsWith("Printer is already exclusively used by another program."));
    EXPECT_FALSE(a.IsOpen());  // the failed claim closed what it opened
    // B is a different section with the same path as A, so the child's claim on A blocks it too.
    EXPECT_EQ(OpenOposDevice(b, "B", 100).code, OPOS_E_TIMEOUT);

    (void)!::write(toChild[1], "x", 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(OpenOposDevice(a, "A", 0).Ok());
    // In this process too: the second name on the same file waits for the first.
    EXPECT_EQ(OpenOposDevice(b, "B", 0).code, OPOS_E_CLAIMED);
    // Closing A is what lets B succeed on the next try.
    CloseOposDevice(a);
    EXPECT_TRUE(OpenOposDevice(b, "B", 0).Ok());
}
