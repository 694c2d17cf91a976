#pragma once

// Where printed documents go. Three ways, each behind an interface so that the program wires
// the real ones and tests see every byte:
//
//  - ISystemPrinting: the system's printers (CUPS queues) through Qt Print Support, or a PDF
//    file; the window layer implements it (documents/ui/qt_system_printing).
//  - IReceiptPrinters / IReceiptPrinterPort: receipt printers driven by the device layer
//    (ESC/POS on a device file, a TCP socket or a raw queue), by logical device name. Calls
//    return the device layer's result codes (0 success, the OPOS codes otherwise).
//  - CupsPrintRaw (cups_raw.h): bytes as one raw job on a CUPS queue.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "settings/font_setting.h"

// The result codes the device layer returns (the OPOS values).
inline constexpr int kPortSuccess = 0;
inline constexpr int kPortClosed = 101;
inline constexpr int kPortClaimed = 102;
inline constexpr int kPortNoService = 104;
inline constexpr int kPortDisabled = 105;
inline constexpr int kPortIllegal = 106;
inline constexpr int kPortNoHardware = 107;
inline constexpr int kPortOffline = 108;
inline constexpr int kPortNoExist = 109;
inline constexpr int kPortFailure = 111;
inline constexpr int kPortTimeout = 112;
inline constexpr int kPortBusy = 113;
inline constexpr int kPortExtended = 114;

// The outcome of a print: ok, or the reason in words.
struct TPrintResult {
    bool ok = true;
    QString error;
    static TPrintResult Failed(const QString& e) { return {false, e}; }
};

// A receipt printer opened and claimed by the device layer.
class IReceiptPrinterPort {
public:
    virtual ~IReceiptPrinterPort() = default;
    // Prints the lines on the receipt station, each followed by a line feed; with cut the
    // paper is cut afterwards at cutPercent (100 full cut). One call is one copy.
    virtual int PrintLines(const QStringList& lines, bool cut, int cutPercent) = 0;
    // Sends bytes unchanged (printer commands the caller built).
    virtual int PrintRawBytes(const QByteArray& bytes) = 0;
    // The words for a result code of this device.
    virtual QString ResultText(int code) const = 0;
};

// The device layer's receipt printers by logical device name.
class IReceiptPrinters {
public:
    virtual ~IReceiptPrinters() = default;
    // The printer of that name, opened, claimed and enabled (kept open between prints), or
    // nullptr with the reason in *error.
    virtual IReceiptPrinterPort* Open(const QString& ldn, QString* error) = 0;
    // The logical device names of receipt printers, for the configuration's choice list.
    virtual QStringList Names() const = 0;
    // The logical device names of fiscal printers (the "OPOS" family's choice list).
    virtual QStringList FiscalNames() const { return {}; }
    // Releases every printer kept open under a name that is not among these (a printer the
    // configuration no longer names is let go at once, not at log off).
    virtual void Retain(const QStringList& /*names*/) {}
};

// A document for a system printer.
struct TSystemPrintJob {
    // A CUPS queue, or "PDF:" followed by a plain file name.
    QString printerName;
    // For "PDF:": the file to write, inside the workstation's PDF folder (PdfOutputPath). A
    // PDF job without it is refused, so no configured name chooses where a file is written.
    QString pdfPath;
    QString text;  // "\n" line ends
    bool html = false;
    int copies = 1;  // one job per copy
    std::optional<TFontSpec> font;
    bool printInCenter = false;
    QString logoPath;  // empty: no logo
    bool stretchLogo = true;
    double marginTop = 1, marginLeft = 1, marginBottom = 1, marginRight = 1;  // HTML, in mm
};

inline constexpr const char* kPdfPrinterPrefix = "PDF:";

class ISystemPrinting {
public:
    virtual ~ISystemPrinting() = default;
    // The system's printer names.
    virtual QStringList PrinterNames() = 0;
    // Prints on the printer named exactly so; a name that matches no printer is an error,
    // never the default printer.
    virtual TPrintResult Print(const TSystemPrintJob& job) = 0;
};

// A receipt printer that records what it is asked to print (tests, and a till without one).
class TRecordingReceiptPrinter : public IReceiptPrinterPort {
public:
    struct TCall {
        QStringList lines;
        QByteArray raw;
        bool cut = false;
        int cutPercent = 0;
    };
    QList<TCall> calls;
    // Result codes handed out, one per call, before success.
    QList<int> failWith;

    int PrintLines(const QStringList& lines, bool cut, int cutPercent) override {
        if (!failWith.isEmpty()) return failWith.takeFirst();
        calls.append({lines, {}, cut, cutPercent});
        return kPortSuccess;
    }
    int PrintRawBytes(const QByteArray& bytes) override {
        if (!failWith.isEmpty()) return failWith.takeFirst();
        calls.append({{}, bytes, false, 0});
        return kPortSuccess;
    }
    QString ResultText(int code) const override {
        return code == kPortOffline
                   ? QStringLiteral("Printer is off-line.")
                   : QStringLiteral("Printer returned an error with code %1.").arg(code);
    }
    // Every printed line, copies one after the other.
    QStringList Lines() const {
        QStringList all;
        for (const TCall& c : calls) all += c.lines;
        return all;
    }
};

// Receipt printers by name, each recording (tests).
class TRecordingReceiptPrinters : public IReceiptPrinters {
public:
    QList<QPair<QString, TRecordingReceiptPrinter*>> printers;
    IReceiptPrinterPort* Open(const QString& ldn, QString* error) override {
        for (auto& [name, p] : printers)
            if (name == ldn) return p;
        if (error)
            *error = QStringLiteral("Specified Logical Device Name (LDN) not found for Printer");
        return nullptr;
    }
    QStringList Names() const override {
        QStringList n;
        for (const auto& p : printers) n << p.first;
        return n;
    }
};
