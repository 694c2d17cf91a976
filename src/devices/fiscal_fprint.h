#pragma once

// "FPrint": the device maker's command-line tool prints a command file. The lines of a receipt
// are collected in a buffer; the end of the receipt (or a Z report) writes the buffer to
// "CashFile.inp" in the data folder and runs the configured tool on it: one absolute path,
// the port and the file as its two arguments, no shell, within the tool timeout. The buffer is
// emptied after every run, whether the run succeeded or not, so a later run never repeats it.

#include <QStringList>

#include "devices/fiscal_printer.h"

class TPrinterFPrintFP : public TPOSFiscPrinter {
public:
    using TPOSFiscPrinter::TPOSFiscPrinter;
    QString FamilyName() const override { return QStringLiteral("FPrint"); }
    bool HasReport(bool z) const override { return z; }

    const QStringList& Buffer() const { return buffer_; }
    QString CommandFilePath() const;

protected:
    bool DoBeginReceipt() override;
    bool DoEndReceipt() override;
    bool DoItem(const TLine& line) override;
    bool DoZReport() override;
    void DoCancelReceipt() override { buffer_.clear(); }

private:
    bool Run();
    QStringList buffer_;
};
