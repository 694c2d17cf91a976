/*
 * Maps device classes to their setting keys and to the words used in messages, and turns result
 * codes into the texts shown to the cashier or written to logs. ClassKey and DeviceClassFromKey
 * are inverses over the six classes, with the key match ignoring case. The failure messages place
 * the device word into fixed sentences, one set for each step of bringing a device up. They return
 * empty text for success, so callers can pass the text on whatever the code.
 */
#include "devices/opos.h"

QString ClassKey(TDeviceClass c) {
    switch (c) {
        case TDeviceClass::POSPrinter:
            return QStringLiteral("POSPrinter");
        case TDeviceClass::CashDrawer:
            return QStringLiteral("CashDrawer");
        case TDeviceClass::LineDisplay:
            return QStringLiteral("LineDisplay");
        case TDeviceClass::Scanner:
            return QStringLiteral("Scanner");
        case TDeviceClass::MSR:
            return QStringLiteral("MSR");
        case TDeviceClass::FiscalPrinter:
            return QStringLiteral("FiscalPrinter");
    }
    // Reached only for a value outside the enumerators; it gives an empty key.
    return {};
}

bool DeviceClassFromKey(const QString& key, TDeviceClass* out) {
    // Goes through ClassKey so that each key text is written in one place; "scanner" matches
    // Scanner, and an unknown key leaves *out unchanged and returns false.
    for (TDeviceClass c :
         {TDeviceClass::POSPrinter, TDeviceClass::CashDrawer, TDeviceClass::LineDisplay,
          TDeviceClass::Scanner, TDeviceClass::MSR, TDeviceClass::FiscalPrinter}) {
        if (ClassKey(c).compare(key, Qt::CaseInsensitive) == 0) {
            *out = c;
            return true;
        }
    }
    return false;
}

QString DeviceWord(TDeviceClass c) {
    switch (c) {
        case TDeviceClass::POSPrinter:
        // Both printer classes share "Printer", so a message does not tell them apart.
        case TDeviceClass::FiscalPrinter:
            return QStringLiteral("Printer");
        case TDeviceClass::CashDrawer:
            return QStringLiteral("Cash Drawer");
        case TDeviceClass::LineDisplay:
            return QStringLiteral("Pole");
        case TDeviceClass::Scanner:
            return QStringLiteral("Barcode Scanner");
        case TDeviceClass::MSR:
            return QStringLiteral("MSR");
    }
    return {};
}

QString ResultText(int code) {
    switch (code) {
        case OPOS_SUCCESS:
            return QStringLiteral("Success");
        case OPOS_E_CLAIMED:
            return QStringLiteral("Device is claimed by another program");
        case OPOS_E_NOSERVICE:
            return QStringLiteral("No service for the device");
        case OPOS_E_ILLEGAL:
            return QStringLiteral("Illegal call or value");
        case OPOS_E_NOHARDWARE:
            return QStringLiteral("Device is not connected or not powered");
        case OPOS_E_OFFLINE:
            return QStringLiteral("Device is off-line");
        case OPOS_E_NOEXIST:
            return QStringLiteral("Logical device name not found");
        case OPOS_E_FAILURE:
            return QStringLiteral("Device failed");
        case OPOS_E_TIMEOUT:
            return QStringLiteral("Timeout");
        case OPOS_E_EXTENDED:
            return QStringLiteral("Device reported an error");
    }
    // An unlisted code, e.g. 105, gives "Error 105".
    return QStringLiteral("Error %1").arg(code);
}

QString OpenFailureMessage(int code, const QString& word) {
    switch (code) {
        case OPOS_SUCCESS:
            return {};
        case OPOS_E_NOSERVICE:
            return QStringLiteral(
                       "Could not establish a connection to the corresponding OPOS Service "
                       "Object.\nInstall native OPOS drivers provided by manufacturer of ") +
                   word;
        // At the open step OPOS_E_ILLEGAL is read as "already open", which is what
        // TOposDevice::Open returns for an open device.
        case OPOS_E_ILLEGAL:
            return word + QStringLiteral(" is already open.") +
                   QStringLiteral("\nTry to close all applications using this device.");
        case OPOS_E_NOHARDWARE:
            return word + QStringLiteral(" is not connected to the system or is not powered on.");
        case OPOS_E_OFFLINE:
            return word + QStringLiteral(" is off-line.");
        case OPOS_E_NOEXIST:
            return QStringLiteral("Specified Logical Device Name (LDN) not found for ") + word +
                   QStringLiteral(
                       "\nSpecify valid LDN for device or create new LDN using OPOS setup "
                       "utility supplied by manufacturer of this device.");
    }
    // Every other code, OPOS_E_FAILURE and OPOS_E_TIMEOUT included, gets the generic text with its
    // number.
    return word +
           QStringLiteral(" returned an error with code %1 after calling Open command.").arg(code);
}

QString ClaimFailureMessage(int code, const QString& word) {
    if (code == OPOS_SUCCESS) return {};
    // The shared sentence lets the timeout case append its reason to the claimed text.
    const QString used = word + QStringLiteral(" is already exclusively used by another program.");
    QString text;
    switch (code) {
        case OPOS_E_CLAIMED:
            text = used;
            break;
        case OPOS_E_ILLEGAL:
            text = word + QStringLiteral(" cannot be claimed for exclusive access");
            break;
        case OPOS_E_TIMEOUT:
            text = used + QStringLiteral(
                              "\nThis program did not release the device after specified timeout.");
            break;
        default:
            text = word +
                   QStringLiteral(" returned an error with code %1 after calling Claim command.")
                       .arg(code);
    }
    // Every failed claim ends with the same two lines of advice, e.g. for the Printer and
    // OPOS_E_CLAIMED: "Printer is already exclusively used by another program." followed by those
    // two lines.
    return text + QStringLiteral("\nTry to close all programs using this device.") +
           QStringLiteral("\nOr restart computer if you still see this error message.");
}

QString EnableFailureMessage(const QString& word) {
    return word + QStringLiteral(" cannot be enabled.");
}
