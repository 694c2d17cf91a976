#pragma once

// A receipt printer speaking ESC/POS. Text goes out in the selected code page; the logo as a
// raster image; the paper is cut on request. Every call returns a result code, and a printer
// whose registry entry says status=1 is asked for its state before each print, so that a paper
// end or an open cover comes back as OPOS_E_EXTENDED with the extended code set.
//
// Such a printer also confirms each print: after the bytes it is asked for its status once
// more on the same connection, and only its answer makes the print succeed (a connection that
// closed or a printer that stayed silent gives OPOS_E_OFFLINE or OPOS_E_TIMEOUT, and the print
// may be lost). A printer without status=1 is trusted once its bytes are written.
//
// Between TransactionPrint(true) and TransactionPrint(false) the bytes are collected and go to
// the printer in one piece (one job on a print queue); outside a transaction each call sends
// its bytes at once.

#include <QString>

#include "devices/escpos.h"
#include "devices/opos_device.h"

class TPOSPrinter : public TOposDevice {
public:
    explicit TPOSPrinter(TDeviceService& service,
                         TDeviceClass deviceClass = TDeviceClass::POSPrinter)
        : TOposDevice(service, deviceClass) {}

    // A line of text (a line feed is added when it has none). Control characters in the text
    // are dropped: printer commands go through PrintRaw, never inside text.
    int PrintNormal(const QString& text);
    int PrintRaw(const QByteArray& bytes);
    // alignment: 0 left, 1 centre, 2 right.
    int PrintBitmap(const TRasterImage& image, int alignment = 1);
    // 100 and above cuts through, less leaves a point uncut.
    int CutPaper(int percentage = 100);
    // ESC t n with a known code page (0 PC437, 2 PC850, 16 WPC1252); OPOS_E_ILLEGAL otherwise.
    int SetCharacterSet(int codePage);
    int CharacterSet() const { return codePage_; }
    int TransactionPrint(bool begin);
    // Asks the printer for its state (when it answers status queries): OPOS_SUCCESS,
    // OPOS_E_OFFLINE, OPOS_E_TIMEOUT, or OPOS_E_EXTENDED with EPTR_REC_EMPTY / EPTR_COVER_OPEN.
    int CheckHealth();

protected:
    int AfterClaim() override;

private:
    int Emit(const QByteArray& bytes);

    int codePage_ = 0;
    bool inTransaction_ = false;
    QByteArray pending_;
};
