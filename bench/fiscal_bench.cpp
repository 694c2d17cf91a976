// A 100-line receipt on each serial fiscal printer family against a simulated device on a
// pseudo-terminal that answers at once; prints the time taken as a ratio to the time the same
// bytes need on the wire at the family's speed (10 bits a byte). A pseudo-terminal has no line
// speed, so the ratio is the driver's own cost: below 1 the wire, not the driver, sets the pace.
#include <chrono>
#include <cstdio>

#include <QCoreApplication>

#include "../src/devices/tests/fiscal_pty_peer.h"
#include "devices/fiscal_serial.h"

namespace {

bool Receipt(TPOSFiscPrinter& fp) {
    TItemRec rec;
    rec.taxId = 1;
    bool ok = fp.BeginReceipt();
    for (int i = 0; ok && i < 100; ++i)
        ok = fp.SaleItem(QStringLiteral("Article number %1").arg(i), rec, 1.25 + i, 2);
    return ok && fp.Subtotal() && fp.Payment(QStringLiteral("1"), 5175) && fp.EndReceipt();
}

template <class Driver>
void Run(const char* name, TFiscalPeer::TFrameEnd frameEnd, int baud) {
    TFiscalPeer peer(std::move(frameEnd));
    TFiscalSettings settings;
    settings.comPort = peer.Path();
    Driver fp(settings);
    Receipt(fp);  // warm-up: opens the port
    const qint64 before = peer.All().size();
    const int rounds = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (!Receipt(fp)) {
            std::printf("%-10s failed: %s\n", name, qPrintable(fp.Error()));
            return;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Let the peer read what is still in flight before counting the bytes.
    for (int i = 0; i < 50 && peer.All().size() == before; ++i) ::usleep(10000);
    ::usleep(100000);
    const double bytes = double(peer.All().size() - before) / rounds;
    const double wire = bytes * 10.0 / baud;
    const double per = took.count() / rounds;
    std::printf("%-10s %6.0f bytes a receipt, %8.2f ms (wire %8.2f ms at %d baud), ratio %.3f\n",
                name, bytes, per * 1000, wire * 1000, baud, per / wire);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Run<TPrinterKubeFP>("KubeFP", NoFrames, 9600);
    Run<TPrinterQPrintFP>("QPrintFP", QPrintFrameEnd, 9600);
    Run<TPrinterSUP80FP>("SUP-80FP", Sup80FrameEnd, 115200);
    return 0;
}
