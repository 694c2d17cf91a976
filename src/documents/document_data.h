#pragma once

// Everything a document prints about one order, read once from the database: the property,
// the worker, the order's header and client, its lines with their modifiers, its totals and
// payments. The renderer (template_renderer.h) works on this record alone.

#include <array>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "data/fb_database.h"
#include "orders/order_totals.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"

struct TDocModifier {
    QString name;
    int count = 0;
    double price = 0;
};

struct TDocLine {
    int menuItemId = 0;
    int itemId = 0;
    int itemCatId = 0;
    QString catName;
    int nprinterId = 0;  // the kitchen printer of its category (0: none)
    int status = 0;      // 0 new, 1 sent to the kitchen
    QString name, altName, note, notes, serialN, refundReason, recipe;
    bool serialized = false;
    bool hasPicture = false;
    bool nonTaxable = false;
    int vatId = 0;  // the item's tax class on a fiscal printer
    double qty = 0;
    double price = 0;
    QDateTime addTime;
    std::array<bool, 4> applyTax{};
    std::array<QString, 9> cfield;
    QList<TDocModifier> modifiers;
};

struct TDocPayment {
    QString name;  // PayOption.name
    int mediaType = 0;
    double paid = 0;
    double change = 0;
    QString authCode, transId, mediaNumber;
    QString fiscName;  // PayOption.fiscname: the payment's name on a fiscal printer
};

struct TDocClient {
    QString fname, lname, phone, fax, mobile, email, street1, street2, notes, city, zip, jobTitle,
        company, code, barcode, vatId;
    QDate birthDate;
    std::optional<double> accountBalance, accountLimit;
};

struct TDocWorker {
    int id = 0;
    QString fname, lname, login;
};

struct TDocumentData {
    // The shop (section "PropSettings" and its State and Country rows).
    QString propertyName, propertyAddress, propertyState, propertyZip, propertyCity,
        propertyCountry, propertyPhone, propertyFax;
    // Who prints, and when.
    TDocWorker worker;
    QDateTime now;

    // The order.
    int orderId = 0;
    int status = 0;
    int kind = 1;  // 1 sales order, 0 quote
    int orderNo = 0;
    QString tableNo, couverts, address, chit;
    std::optional<int> clientTypeNo;
    std::optional<TDocWorker> waitress;
    std::optional<TDocClient> client;
    QString orderTypeName, orderTagName, clientTypeName, clientTypeCode, discName;
    QDateTime startTime, closeTime;
    int partsCount = 0;
    std::optional<int> clientPoints;  // the client's recorded loyalty points
    TOrderTotals totals;
    QList<TDocLine> lines;  // by line id
    QList<TDocPayment> payments;
};

// What the reader needs besides the connection.
struct TDocumentSource {
    TTotalsSettings totals;
    TPropertyIdentity identity;
    TPropertyAddress address;
    TDocWorker worker;  // the logged-in worker (empty in tools without a login)
    QDateTime now;
    bool readClientPoints = false;  // the template asks for the client's point totals
};

// The shop's name and address lines from the settings (not its state and country, which
// LoadDocumentData reads by their ids).
void SetPropertyLines(TDocumentData& d, const TPropertyIdentity& identity,
                      const TPropertyAddress& address);

// Reads the order; nullopt when there is no such order. Raises EDatabaseError.
std::optional<TDocumentData> LoadDocumentData(TFbConnection& co, int orderId,
                                              const TDocumentSource& source);
