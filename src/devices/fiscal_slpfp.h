#pragma once

// "SlpFp": a fiscal printer reached only through the maker's automation object, which exists
// on Windows alone. The driver's call sequence runs against ISlpFpExchange; this platform has
// no implementation of it, so choosing the family says that it is not available here.

#include <memory>

#include "devices/fiscal_printer.h"

// The calls of the automation object that the driver uses; each returns 0 on success.
class ISlpFpExchange {
public:
    virtual ~ISlpFpExchange() = default;
    virtual void SetAdmPassword(const QString& password) = 0;
    virtual void SetPassword(const QString& password) = 0;
    virtual void SetPort(const QString& port) = 0;
    virtual int OpenPort() = 0;
    virtual int CheckItem(const QString& name, qint64 price, double quantity, int a, int b,
                          bool firstLine) = 0;
    virtual int RestoreStock(const QString& name, qint64 price, double quantity, int a, int b,
                             bool firstLine) = 0;
    virtual int CheckClose(int a, int b, double discount) = 0;
    virtual int StocksXReport() = 0;
    virtual int StocksZReport() = 0;
    virtual int ErrorCode() = 0;
    virtual QString ErrorMessage() = 0;
};

// The English text of the object's error code (empty for an unknown code).
QString SlpFpErrorText(int code);

class TPrinterSplFp : public TPOSFiscPrinter {
public:
    TPrinterSplFp(const TFiscalSettings& settings, std::unique_ptr<ISlpFpExchange> exchange);
    QString FamilyName() const override { return QStringLiteral("SlpFp"); }
    bool HasReport(bool) const override { return true; }
    // The discount goes with the closing of the receipt.
    bool TakesSubtotalDiscount() const override { return true; }

protected:
    bool DoBeginReceipt() override;
    bool DoEndReceipt() override;
    bool DoItem(const TLine& line) override;
    bool DoXReport() override;
    bool DoZReport() override;

private:
    bool Connect();
    bool Check(int result);
    std::unique_ptr<ISlpFpExchange> exchange_;
    bool connected_ = false;
    bool firstLine_ = false;
};
