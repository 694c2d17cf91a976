// Printing through the CUPS scheduler the test script starts (scripts/cupsserver): a raw job
// reaches a TCP listener byte for byte, a document on the PDF queue reads back as its text,
// and a queue name that does not exist is an error, never the default queue.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "documents/cups_raw.h"
#include "documents/document_printer.h"
#include "documents/ui/qt_system_printing.h"

namespace {

class CupsPrinting : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qEnvironmentVariable("TILLORA_TEST_CUPS_DIR");
        if (dir_.isEmpty() || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
            GTEST_SKIP() << "no private CUPS scheduler (scripts/cupsserver)";
    }
    QString dir_;
};

QString PdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST_F(CupsPrinting, RawJobReachesTheListenerUnchanged) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost,
                                qEnvironmentVariableIntValue("TILLORA_TEST_CUPS_RAW_PORT")));
    QByteArray received;
    QTcpSocket* peer = nullptr;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        peer = listener.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll(); });
    });

    // Printer commands and every byte value, as a drawer kick or a logo would send them.
    QByteArray bytes("\x1b@Corner Shop\n\x1bp\x00\x19\xfa", 20);
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    TDocumentPrinter printer(nullptr, nullptr);
    printer.Configure(TBillPrinterSettings{}, QStringLiteral("tillora-raw"), kPrinterSystem, false,
                      {});
    const TPrintResult r = printer.PrintRaw(bytes);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QDeadlineTimer deadline(20000);
    while (received.size() < bytes.size() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    EXPECT_EQ(received.toHex().toStdString(), bytes.toHex().toStdString());

    const TPrintResult unknown = CupsPrintRaw(QStringLiteral("tillora-nowhere"), bytes);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, QStringLiteral("Printer not found"));
}

TEST_F(CupsPrinting, PdfQueuePrintsTheBillText) {
    const QString out = dir_ + QStringLiteral("/out/tillora-pdf.pdf");
    QFile::remove(out);
    TQtSystemPrinting system;
    EXPECT_TRUE(system.PrinterNames().contains(QStringLiteral("tillora-pdf")));

    TSystemPrintJob job;
    job.printerName = QStringLiteral("tillora-nowhere");
    job.text = QStringLiteral("never printed");
    const TPrintResult unknown = system.Print(job);
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(unknown.error.contains(QStringLiteral("Printer not found")));

    job.printerName = QStringLiteral("tillora-pdf");
    job.text = QStringLiteral("Corner Shop\nRye Bagel          2      $ 1.80\nTotal $ 1.80");
    const TPrintResult r = system.Print(job);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    QString text;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (QFile::exists(out)) {
            text = PdfText(out);
            if (text.contains(QStringLiteral("Total"))) break;
        }
        QThread::msleep(100);
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Corner Shop"))) << text.toStdString();
    // pdftotext keeps the words of a line, not its exact blanks.
    EXPECT_TRUE(text.simplified().contains(QStringLiteral("Rye Bagel 2 $ 1.80")));
}
