#pragma once

// The printer object: configured afresh for every print run from the bill configuration (or a
// kitchen printer's row), it prints a finished document on a system printer (a CUPS queue or
// a PDF file, through ISystemPrinting) or on a receipt printer of the device layer.

#include <QString>
#include <optional>

#include "documents/bill_config.h"
#include "documents/printer_ports.h"

// The workstation's folder for PDF output: key "PdfFolder" of section "Main" in its own
// settings file (never the shared database, where anyone who edits a kitchen printer could
// otherwise choose any file of the till's user to overwrite).
inline constexpr const char* kPdfFolderKey = "PdfFolder";

// The file a "PDF:name" printer writes: name must be a plain file name (no folder, no "." or
// ".."), written into the PDF folder with ".pdf" added when it has no such ending. nullopt
// with *error when the folder is not set or missing, or the name is not plain.
std::optional<QString> PdfOutputPath(const QString& printerName, const QString& pdfFolder,
                                     QString* error);

class TDocumentPrinter {
public:
    TDocumentPrinter(ISystemPrinting* system, IReceiptPrinters* receipts)
        : system_(system), receipts_(receipts) {}

    // Takes the printer and page keys of a configuration; the name and type are given apart
    // (a kitchen printer's come from its row).
    void Configure(const TBillPrinterSettings& settings, const QString& printerName,
                   int printerType, bool html, const QString& logoPath);
    // Where "PDF:" printers write (the workstation's PDF folder); empty: no PDF output.
    void SetPdfFolder(const QString& folder) { pdfFolder_ = folder; }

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
    QString pdfFolder_;
};
