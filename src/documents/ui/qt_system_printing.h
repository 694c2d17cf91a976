#pragma once

// System printing through Qt Print Support: a CUPS queue chosen by its exact name (never the
// default printer in its place) or a PDF file ("PDF:file.pdf", written to the job's pdfPath
// in the workstation's PDF folder). Plain text is drawn line
// by line in a fixed-pitch font with the logo above it; HTML goes through QTextDocument.

#include "documents/printer_ports.h"

class TQtSystemPrinting : public ISystemPrinting {
public:
    QStringList PrinterNames() override;
    TPrintResult Print(const TSystemPrintJob& job) override;
};
