/*
 * Drives a fiscal printer through the automation object's calls and turns each nonzero result into
 * a failure carrying the object's code and message. The port is opened once, on the first receipt
 * or report, with both passwords. A receipt then runs as item calls, the first flagged as such,
 * and a close call that also carries the discount. Reports connect on their own, since they can
 * run without a receipt.
 */
#include "devices/fiscal_slpfp.h"

// Codes 9 to 15 and 19 have no entry and, like any other unlisted code, give an empty text.
QString SlpFpErrorText(int code) {
    switch (code) {
        case 0:
            return QStringLiteral("Success");
        case 1:
            return QStringLiteral("Password is incorrect");
        case 2:
            return QStringLiteral("Shift is open");
        case 3:
            return QStringLiteral("Date of last operation is more then current");
        case 4:
            return QStringLiteral("Till is not fiscally");
        case 5:
            return QStringLiteral("Datum is not correct");
        case 6:
            return QStringLiteral("Document is not closed");
        case 7:
            return QStringLiteral("Fiscally number is more than admissible");
        case 8:
            return QStringLiteral("Name of organization is not correct");
        case 16:
            return QStringLiteral("Fiscal memory overloaded");
        case 17:
            return QStringLiteral("Unknown mistake (error)!");
        case 18:
            return QStringLiteral("License is finished");
        case 20:
            return QStringLiteral("From last unfastening of Z account lapsed more then 24 hours");
        case 21:
            return QStringLiteral("FM number is not correct");
        case 22:
            return QStringLiteral("Document is open");
        case 23:
            return QStringLiteral("There is no necessary amount in till");
        case 24:
            return QStringLiteral("Section is not correct");
        case 25:
            return QStringLiteral("Cashier has changed");
        case 26:
            return QStringLiteral("Document is closed");
        case 27:
            return QStringLiteral("Discount is more than 100%");
        case 28:
            return QStringLiteral("Section is closed");
        case 29:
            return QStringLiteral("Document is nullified");
        case 30:
            return QStringLiteral("Check paper in FR");
        case 31:
            return QStringLiteral("In FR is switched - ONLINE");
        default:
            return {};
    }
}

TPrinterSplFp::TPrinterSplFp(const TFiscalSettings& settings,
                             std::unique_ptr<ISlpFpExchange> exchange)
    : TPOSFiscPrinter(settings), exchange_(std::move(exchange)) {}

// Only a result of 0 counts as success. Otherwise the object is asked for its error code and
// message, and the English line may be empty for an unknown code.
bool TPrinterSplFp::Check(int result) {
    if (result == 0) return true;
    const int code = exchange_->ErrorCode();
    return Fail(QStringLiteral("Error Code: ") + QString::number(code) +
                QStringLiteral("\nError Message: ") + exchange_->ErrorMessage() +
                QStringLiteral("\nEnglish Message: ") + SlpFpErrorText(code));
}

bool TPrinterSplFp::Connect() {
    // Once the port has opened, later calls return at once without setting the passwords or
    // reopening it.
    if (connected_) return true;
    if (Settings().adminPassword.isEmpty() || Settings().operatorPassword.isEmpty())
        return Fail(
            QStringLiteral("The fiscal printer's administrator and operator passwords "
                           "are not set in the bill configuration."));
    exchange_->SetAdmPassword(Settings().adminPassword);
    exchange_->SetPassword(Settings().operatorPassword);
    exchange_->SetPort(Settings().comPort);
    // A failed open leaves connected_ false, so the next receipt or report tries again.
    if (!Check(exchange_->OpenPort())) return false;
    connected_ = true;
    return true;
}

bool TPrinterSplFp::DoBeginReceipt() {
    if (!Connect()) return false;
    // The first item of each receipt is sent with firstLine true.
    firstLine_ = true;
    return true;
}

bool TPrinterSplFp::DoItem(const TLine& line) {
    // The object takes whole amounts: a price with a fraction is refused, never rounded off.
    qint64 whole = 0;
    // The price is in minor units and must come to a whole number of major units. For example,
    // with 100 minor units to one unit, 1200 is sent as 12 and 1250 is refused.
    const double minorPerUnit = double(MinorUnits(1.0));
    if (!ExactQuantity(double(line.price) / minorPerUnit, 0, &whole))
        return Fail(QStringLiteral("The price %1 cannot be registered on this fiscal printer: it "
                                   "takes whole amounts only.")
                        .arg(MinorText(line.price)));
    // The operator password is set again before each item call.
    exchange_->SetPassword(Settings().operatorPassword);
    const QString name = FiscalText(line.name, {}, 255);
    Record((line.refund ? QStringLiteral("RestoreStock ") : QStringLiteral("CheckItem ")) + name);
    const int result = line.refund
                           ? exchange_->RestoreStock(name, whole, line.quantity, 0, 1, firstLine_)
                           : exchange_->CheckItem(name, whole, line.quantity, 0, 1, firstLine_);
    if (!Check(result)) return false;
    // The flag is cleared only after a successful call, so a failed first line keeps the next try
    // marked as first.
    firstLine_ = false;
    return true;
}

bool TPrinterSplFp::DoEndReceipt() {
    Record(QStringLiteral("CheckClose"));
    exchange_->SetPassword(Settings().operatorPassword);
    // The discount goes through minor units and back, so it reaches the object as a major-unit
    // amount rounded to minor-unit precision. No connect is made here, because the receipt's begin
    // has already opened the port.
    return Check(exchange_->CheckClose(
        0, 0, double(MinorUnits(DiscountAmount())) / double(MinorUnits(1.0))));
}

bool TPrinterSplFp::DoXReport() {
    if (!Connect()) return false;
    Record(QStringLiteral("StocksXReport"));
    return Check(exchange_->StocksXReport());
}

bool TPrinterSplFp::DoZReport() {
    if (!Connect()) return false;
    Record(QStringLiteral("StocksZReport"));
    return Check(exchange_->StocksZReport());
}
