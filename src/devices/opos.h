#pragma once

// The result codes and messages that every device class shares. Opening, claiming, enabling,
// releasing and closing a device return these codes, so that the messages the cashier sees stay
// the same whatever drives the device.

#include <QString>

enum TOposResult : int {
    OPOS_SUCCESS = 0,
    OPOS_E_CLAIMED = 102,     // another program holds the device
    OPOS_E_NOSERVICE = 104,   // the backend cannot be made
    OPOS_E_ILLEGAL = 106,     // the call is not allowed in this state or with these values
    OPOS_E_NOHARDWARE = 107,  // not connected or not powered
    OPOS_E_OFFLINE = 108,     // connected but off-line
    OPOS_E_NOEXIST = 109,     // no such logical device name
    OPOS_E_FAILURE = 111,     // the device failed the request
    OPOS_E_TIMEOUT = 112,     // waited too long (claim, write, status)
    OPOS_E_EXTENDED = 114     // see the extended code (paper out, ...)
};

// Extended codes of the receipt printer (with OPOS_E_EXTENDED).
enum TOposExtended : int {
    EPTR_COVER_OPEN = 201,
    EPTR_REC_EMPTY = 203,
};

// The device classes and their words in messages ("Printer", "Cash Drawer", ...).
enum class TDeviceClass { POSPrinter, CashDrawer, LineDisplay, Scanner, MSR, FiscalPrinter };

QString ClassKey(TDeviceClass c);  // "POSPrinter", "CashDrawer", ...
bool DeviceClassFromKey(const QString& key, TDeviceClass* out);
QString DeviceWord(TDeviceClass c);  // "Printer", "Cash Drawer", "Pole", ...

// A short text for a result code ("Device is off-line"), for lists and logs.
QString ResultText(int code);

// The messages of the steps of bringing a device up; empty for OPOS_SUCCESS.
QString OpenFailureMessage(int code, const QString& word);
QString ClaimFailureMessage(int code, const QString& word);
QString EnableFailureMessage(const QString& word);
