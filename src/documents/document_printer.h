#pragma once

// The printer object: configured afresh for every print run from the bill configuration (or a
// kitchen printer's row), it prints a finished document on a system printer (a CUPS queue or
// a PDF file, through ISystemPrinting) or on a receipt printer of the device layer.

#include <QString>

#include "documents/bill_config.h"
#include "documents/printer_ports.h"

class TDocumentPrinter {
public:
    TDocumentPrinter(ISystemPrinting* system, IReceiptPrinters* receipts)
        : system_(system), receipts_(receipts) {}

    // Takes the printer and page keys of a configuration; the name and type are given apart
    // (a kitchen printer's come from its row).
    void Configure(const TBillPrinterSettings& settings, const QString& printerName,
                   int printerType, bool html, const QString& logoPath);

    // Prints the text (copies as configured). A printer that cannot be found, opened or that
    // reports a failure gives the reason; nothing falls back to another printer.
    TPrintResult PrintText(const QString& text);
    // Bytes unchanged as one job: a raw job on a CUPS queue, or the receipt printer's own.
    TPrintResult PrintRaw(const QByteArray& bytes);

    // A printer shared from this very computer ("\\HOST\name") is addressed by its own name.
    static QString NormalizeName(const QString& name, const QString& hostName);

private:
    ISystemPrinting* system_;
    IReceiptPrinters* receipts_;
    TBillPrinterSettings settings_;
    QString name_;
    int type_ = kPrinterSystem;
    bool html_ = false;
    QString logoPath_;
};
