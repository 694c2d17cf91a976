#pragma once

// Fiscal printers on a serial line: "KubeFP" (text commands, no answers), "QPrintFP" (framed
// with a CRC) and "SUP-80FP" (framed with a sequence byte and a checksum). The port is a COMn
// name (COM1 is /dev/ttyS0) or a device path; 8 data bits, no parity, one stop bit, no flow
// control. DTR and RTS are raised where the line allows; a line that cannot set them (a
// converter or a pseudo-terminal) is used all the same.
//
// The framed families answer every frame: ACK (0x06) takes it, NAK (0x15) refuses it, and no
// answer within the reply deadline counts as a failure.

#include <QByteArray>
#include <memory>

#include "devices/fiscal_printer.h"

class QSerialPort;

class TPrinterSerialFP : public TPOSFiscPrinter {
public:
    explicit TPrinterSerialFP(const TFiscalSettings& settings);
    ~TPrinterSerialFP() override;

    // "Cannot connect to printer via COM port." (818) when the port does not open.
    bool OpenSerialPort();
    void CloseSerialPort();

protected:
    virtual int BaudRate() const { return 9600; }
    // Writes all bytes; false with the error set when the line does not take them.
    bool SendSerialCommand(const QByteArray& bytes);
    // Writes a frame and waits for the device's ACK or NAK.
    bool ExchangeSerial(const QByteArray& frame);
    // The text as the device's bytes (one byte per character, "?" for what it cannot show).
    static QByteArray DeviceBytes(const QString& text);

private:
    std::unique_ptr<QSerialPort> port_;
};

class TPrinterKubeFP : public TPrinterSerialFP {
public:
    using TPrinterSerialFP::TPrinterSerialFP;
    QString FamilyName() const override { return QStringLiteral("KubeFP"); }
    bool HasReport(bool) const override { return true; }

    // The bytes of a sale line; false (with why) for a quantity that is not whole.
    static bool SaleCommand(const QString& name, qint64 price, int taxId, double quantity,
                            QByteArray* out, QString* why);

protected:
    bool DoBeginReceipt() override { return OpenSerialPort(); }
    bool DoEndReceipt() override { return OpenSerialPort(); }
    bool DoItem(const TLine& line) override;
    bool DoSubtotal(qint64) override { return OpenSerialPort(); }
    bool DoPayment(const QString& name, qint64 amount) override;
    bool DoXReport() override;
    bool DoZReport() override;
};

class TPrinterQPrintFP : public TPrinterSerialFP {
public:
    using TPrinterSerialFP::TPrinterSerialFP;
    QString FamilyName() const override { return QStringLiteral("QPrintFP"); }
    bool HasReport(bool z) const override { return z; }

    // DLE STX, the command with each DLE doubled, DLE ETX, CRC of the doubled command (high
    // byte first).
    static QByteArray Frame(const QByteArray& command);
    // CRC-16 with start 0xFFFF and polynomial 0xA001 (reflected).
    static quint16 Crc(const QByteArray& bytes);

protected:
    bool DoBeginReceipt() override;
    bool DoItem(const TLine& line) override;
    bool DoPayment(const QString& name, qint64 amount) override;
    bool DoZReport() override;

private:
    bool Send(const QByteArray& command) { return ExchangeSerial(Frame(command)); }
};

class TPrinterSUP80FP : public TPrinterSerialFP {
public:
    using TPrinterSerialFP::TPrinterSerialFP;
    QString FamilyName() const override { return QStringLiteral("SUP-80FP"); }
    bool HasReport(bool) const override { return true; }

    // STX, sequence byte, command, ETX, checksum of STX..ETX as four upper-case hex digits.
    static QByteArray Frame(char sequence, const QByteArray& command);
    // The sequence byte after `sequence`: 0x21..0x7F, then 0x20 again.
    static char NextSequence(char sequence);
    // The sequence byte runs on per device (port) for the life of the program, across receipts,
    // reports and drivers. A port taken by another device starts again from its first byte.
    static void ForgetSequence(const QString& port);

protected:
    int BaudRate() const override { return 115200; }
    bool DoBeginReceipt() override;
    bool DoEndReceipt() override;
    bool DoItem(const TLine& line) override;
    bool DoPayment(const QString& name, qint64 amount) override;
    bool DoXReport() override;
    bool DoZReport() override;

private:
    bool Send(const QByteArray& command);
    // The next sequence byte of this driver's port.
    char TakeSequence() const;
};
