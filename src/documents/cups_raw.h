#pragma once

// Raw print jobs and the printer list through libcups. The server is the one libcups finds
// (CUPS_SERVER, the client configuration, or the local scheduler).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "documents/printer_ports.h"

// The queues of the CUPS server.
QStringList CupsPrinterNames();

// Sends the bytes unchanged as one raw job ("raw" document format) titled `title`. A queue
// that does not exist gives "Printer not found"; a job the server refuses or cannot take
// whole gives its reason. Never falls back to the default queue.
TPrintResult CupsPrintRaw(const QString& queue, const QByteArray& bytes,
                          const QString& title = QStringLiteral("MyDocument"));
