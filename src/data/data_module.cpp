/*
 * Holds the workstation's single database connection together with the login steps that open it
 * and register the workstation. ConnectDatabase exchanges a certificate for a connection string,
 * parses it and passes the parameters to OpenDatabase. When the connection reports a lost
 * attachment, the handler reopens it with the same parameters, but only while reconnection is
 * switched on. After the login, RegisterWorkstation finds or inserts this computer's WorkStation
 * row and caches its location ids. Query hands out one cached query per catalogue name, built from
 * the statement table in this file.
 */
#include "data/data_module.h"

#include <algorithm>

#include "core/messages.h"
#include "core/prompts.h"
#include "settings/data_folder.h"

namespace {

// Names are read as Latin-1 and statements as UTF-8. An empty statement is still a known name:
// Query accepts it, although CatalogueSQL returns the same empty text it gives for an unknown
// name.
struct TCatalogueEntry {
    const char* name;
    const char* sql;
};

// The shared queries by name. A "\n" or "\r\n" in a statement is a line break of its text.
// qryReports and qryReportDetails get their statements from the reports before use.
const TCatalogueEntry kCatalogue[] = {
    {"qryPMeths", "select * from PayOption"},
    {"qryOrders",
     "SELECT SOrder.orderid, SOrder.orderno, SOrder.tableid,  SOrder.status, SOrder.total, "
     "SOrder.sdate, SOrder.persons, SOrder.chit, Client.fname || ' ' || Client.lname AS "
     "ClientFullName, Worker.fname || ' ' || Worker.lname AS WorkerFullName, Waitress.fname || ' ' "
     "|| Waitress.lname AS WaitressFullName, RTable.code, WorkStation.name, OrderTag.name as "
     "TagName \nFROM ((((SOrder LEFT JOIN Worker ON SOrder.workerid = Worker.workerid) LEFT JOIN "
     "Client ON SOrder.clientid = Client.clientid) LEFT JOIN Worker AS Waitress ON "
     "SOrder.waitressid = Waitress.workerid) LEFT JOIN RTable ON SOrder.tableid = RTable.tableid) "
     "LEFT JOIN WorkStation ON SOrder.workstationid = WorkStation.workstationid LEFT JOIN OrderTag "
     "ON SOrder.ordertagid = OrderTag.ordertagid \norder by SOrder.orderid;"},
    {"qryItems", "SELECT * FROM Item ORDER BY  itemcatid, name"},
    {"qryWorkers", "SELECT *\nFROM Worker;"},
    {"qryCountries", "SELECT *\nFROM Country\nORDER BY Name"},
    {"qryStates", "SELECT *\nFROM State;"},
    {"qryTables", "SELECT *\nFROM RTable;"},
    {"qryOrder",
     "SELECT Item.itemid AS itemid, Item.name AS name, MenuItem.price, MenuItem.qty, "
     "MenuItem.menuitemid, MenuItem.status, SOrder.subtotal, SOrder.tax, SOrder.tips, "
     "SOrder.total, SOrder.tax_perc, SOrder.tips_perc, SOrder.orderid, SOrder.istaxfree, "
     "Item.nondisc, Item.itemcatid AS itemcatid, ItemCat.name AS catname,  Item.nontaxable AS "
     "nontaxable , Item.modcatid, SOrder.tax2, SOrder.tax_perc2, "
     "SOrder.partscount,Item.applytax,Item.applytax2, Item.applytax3, Item.applytax4\nFROM (SOrder "
     "INNER JOIN (MenuItem INNER JOIN Item ON MenuItem.itemid = Item.itemid) ON SOrder.orderid = "
     "MenuItem.orderid) INNER JOIN ItemCat ON Item.itemcatid = ItemCat.itemcatid\nWHERE "
     "SOrder.orderid=:orderid\nORDER BY MenuItem.menuitemid;"},
    {"qryOrderLookup",
     "SELECT Item.itemid AS itemid, Item.name AS name, Item.serialized, Item.price, "
     "MenuItem.status, MenuItem.qty, MenuItem.menuitemid, MenuItem.hostessid, SOrder.subtotal, "
     "SOrder.tax, SOrder.tips, SOrder.total, SOrder.tax_perc, SOrder.tips_perc, SOrder.orderid, "
     "Item.itemcatid AS itemcatid, ItemCat.name AS catname,  Item.nontaxable AS nontaxable , "
     "Item.modcatid, Item.itemtype\nFROM (SOrder INNER JOIN (MenuItem INNER JOIN Item ON "
     "MenuItem.itemid = Item.itemid) ON SOrder.orderid = MenuItem.orderid) INNER JOIN ItemCat ON "
     "Item.itemcatid = ItemCat.itemcatid\nWHERE (((SOrder.orderid)=:orderid))\nORDER BY "
     "MenuItem.menuitemid;"},
    {"qryBill",
     "SELECT Item.itemid AS itemid, Item.name AS name, Item.vatid, Item.applytax, Item.applytax2, "
     "Item.applytax3, Item.applytax4, Item.altname, Item.serialized, Item.note, Item.cfield1, "
     "Item.cfield2, Item.cfield3, Item.cfield4, Item.cfield5, Item.cfield6, Item.cfield7, "
     "Item.cfield8, Item.cfield9, Item.recipe, MenuItem.serialn, MenuItem.price, MenuItem.qty, "
     "MenuItem.menuitemid, MenuItem.refundreason, MenuItem.notes, MenuItem.addtime, "
     "SOrder.subtotal, SOrder.tax, SOrder.tips, SOrder.clienttypeno, SOrder.total, "
     "SOrder.tax_perc, SOrder.tips_perc, SOrder.orderid, Item.itemcatid AS itemcatid, ItemCat.name "
     "AS catname, SOrder.discount, SOrder.disc_perc, Item.modcatid, SOrder.tax2, SOrder.tax_perc2, "
     "SOrder.partscount, Item.largeicon, OrderTag.name as ordertagname \nFROM (SOrder INNER JOIN "
     "(MenuItem INNER JOIN Item ON MenuItem.itemid = Item.itemid) ON SOrder.orderid = "
     "MenuItem.orderid) INNER JOIN ItemCat ON Item.itemcatid = ItemCat.itemcatid  LEFT JOIN "
     "OrderTag on SOrder.ordertagid=OrderTag.ordertagid\nWHERE "
     "(((SOrder.orderid)=:orderid))\nORDER BY Item.itemcatid, MenuItem.menuitemid;"},
    {"qryOrderItemCats",
     "select distinct  r.*, c.parenticid as haschilds\nfrom ITEMCAT r left join itemcat c on "
     "c.parenticid = r.ITEMCATID\nwhere r.PARENTICID is null\norder by r.ITEMCATID"},
    {"qryOrderItems",
     "SELECT itemid, Name as Item, Price, Note, Code, largeicon as LargeIcon, usepricesched "
     "\r\nFROM Item \r\nwhere itemcatid=:itemcatid and status=0 and issaleitem='1'\r\nORDER BY "
     "Code"},
    {"qryFlaggedOrders",
     "SELECT SOrder.orderid, RTable.code\nFROM SOrder, RTable\nWHERE  status=0 and "
     "SOrder.tableid=RTable.tableid\nand ( (select  count(menuitem.menuitemid)  from  menuitem, "
     "item where menuitem.orderid =SOrder.orderid and menuitem.itemid=item.itemid and "
     "item.flagged='1')>0)\nORDER BY RTable.code"},
    {"qryFlaggedOrderItems",
     "select Item.name, MenuItem.qty\nfrom MenuItem, Item\nwhere MenuItem.orderid = :orderid and "
     "MenuItem.itemid = Item.itemid and Item.flagged = '1'\norder by MenuItem.menuitemid"},
    {"qryNPrinters", "select * from  NPrinter order by nprinterid"},
    {"qryNotifPrinters", "select * from  NPrinter order by nprinterid"},
    {"tblModCat", "select * from ModCat order by modcatid"},
    {"tblModifier", "select * from Modifier \r\nwhere modcatid = :modcatid\r\norder by modifierid"},
    {"tblOrderMod",
     "select MenuMod.*,  Modifier.name, Modifier.itemid, Modifier.barcode \nfrom MenuMod,  "
     "Modifier\nwhere menuitemid = :menuitemid and MenuMod.modifierid = Modifier.modifierid\norder "
     "by menumodid"},
    {"tblAvMod",
     "select  Modifier.*\r\nfrom Modifier, ModCat\r\nwhere Modifier.modcatid= :modcatid and "
     "Modifier.modcatid = ModCat.modcatid\r\norder by modifierid"},
    {"qryClients", "select * from Client order by lname"},
    {"qryOrderDiscs", "select * from OrderDisc order by orderdiscid"},
    {"qryChooseWorker", "select * from Worker"},
    {"qryWorkerList", "SELECT *\nFROM Worker;"},
    {"tblWShifts", "select * from WShift  where workerid = :workerid order by wshiftid desc"},
    {"qryWorkStation", "select * from workstation"},
    {"qryPoleEvent", "select * from PoleEvent"},
    {"tblPoleMsg", "select * from PoleMsg where poleeventid=:poleeventid"},
    {"tblOrderPmnt",
     "select * from OrderPmnt\nwhere orderid=:orderid and paidforid=:paidforid\norder by "
     "orderpmntid"},
    {"qryItemCats", "SELECT *\nFROM ItemCat\nORDER BY itemcatid"},
    {"qryVendors", "select * from Vendor order by vendorid"},
    {"qryVendorLookup", "select * from Vendor order by vendorid"},
    {"qryVOrders", "select * from VOrder where ordertype=:ordertype order by vorderid"},
    {"qryInvCats", "select * from InvCat order by invcatid"},
    {"qryInvUnits", "select * from InvUnit"},
    {"qryInvUnitLookup",
     "select InvUnit.name, Item.itemid, Item.invunitid from InvUnit, Item where "
     "InvUnit.invunitid=Item.invunitid"},
    {"qryPriceSchedules",
     "select * from PriceSchedule where itemid=:itemid  order by pricescheduleid"},
    {"qryModPriceScheds",
     "select * from ModPriceSched where modifierid=:modifierid  order by modpriceschedid"},
    {"qrySecRoleLookup", "select * from SecRole"},
    {"qryGiftCards", "select * from GiftCard order by giftcardid"},
    {"qryClientTypeLookup", "select * from clienttype"},
    {"qryReports", ""},
    {"qryReportDetails", ""},
};

// The sample database's file name, and the name its workstation row carries.
const char* const kSampleDatabase = "tilvex-test.fdb";
const char* const kSampleWorkstation = "DEV2";
// WorkStation.name holds at most this many characters.
constexpr int kWorkstationNameLength = 50;

// The program's looked-up message text, or this English fallback, followed by a space and the
// error detail.
QString ErrorConnecting(const QString& detail) {
    return LookupMessage(180, QStringLiteral("Error when trying to connect to DB:")) + u' ' +
           detail;
}

}  // namespace

// The exchange defaults to ExchangeCertificate with its default timeout; SetCertificateExchange
// can replace it, for example in tests.
TfrmDM::TfrmDM(IPrompts& prompts, const QString& brokerUrl, QObject* parent)
    : QObject(parent),
      qryBatch(co),
      qryBatch2(co),
      cmdBatch(co),
      prrBatch(co),
      prompts_(prompts),
      brokerUrl_(brokerUrl),
      exchange_(
          [](const QString& url, const QString& cert) { return ExchangeCertificate(url, cert); }) {
    // The handler captures this, which is why the destructor removes it before the module goes
    // away.
    co.SetConnectionLostHandler([this](const EDatabaseError& e) { ConnectionLost(e); });
}

// Reconnection is switched off and the handler removed before Close, so that nothing closing the
// connection can reach ConnectionLost on a half-destroyed module.
TfrmDM::~TfrmDM() {
    reconnectEnabled_ = false;
    co.SetConnectionLostHandler({});
    co.Close();
}

void TfrmDM::ConnectionLost(const EDatabaseError&) {
    // reconnecting_ blocks re-entry: a lost-connection report raised while the reopen below is
    // running returns at once instead of starting a second Open.
    if (!reconnectEnabled_ || reconnecting_) return;
    reconnecting_ = true;
    try {
        // The reopen uses the parameters the connection was last opened with. A failure is shown
        // to the user and not thrown, so the statement that found the loss gets no second
        // exception from here.
        co.Open(co.Params());
    } catch (const EDatabaseError& e) {
        prompts_.ShowMessage(ErrorConnecting(e.Message()));
    }
    reconnecting_ = false;
}

// Switching reconnection off before closing makes ConnectionLost return at once from now on, so a
// closed connection stays closed until OpenDatabase or ConnectDatabase runs again.
void TfrmDM::Disconnect() {
    reconnectEnabled_ = false;
    co.Close();
}

bool TfrmDM::OpenDatabase(const TDbParams& params) {
    // Closes any open connection through Disconnect, so reconnection is off until it is switched
    // on again on the next line.
    if (co.IsOpen()) Disconnect();
    reconnectEnabled_ = true;
    try {
        co.Open(params);
    } catch (const EDatabaseError& e) {
        // Reconnection is switched off again so that a failed login does not keep reopening with
        // parameters that did not work.
        reconnectEnabled_ = false;
        lastOutcome_ = TConnectOutcome::OpenFailed;
        prompts_.ShowMessage(ErrorConnecting(e.Message()));
        return false;
    }
    lastOutcome_ = TConnectOutcome::Connected;
    return true;
}

bool TfrmDM::ConnectDatabase(const QString& certificate) {
    if (co.IsOpen()) Disconnect();

    // An empty certificate never reaches the broker. The outcome lets the login tell this case
    // apart from the failures below.
    if (certificate.isEmpty()) {
        lastOutcome_ = TConnectOutcome::NoCertificate;
        // The certificate is the store's own (a line of the broker's certificates file): the
        // store's administrator hands it out, no web site does.
        prompts_.ShowMessage(QStringLiteral(
            "Press More button to specify database certificate.\n"
            "Ask the store's administrator for the database certificate of this store."));
        return false;
    }

    // The previous answer is dropped before the exchange, so a failed exchange leaves no earlier
    // connection string or card key behind. The key's bytes are overwritten with zeros before the
    // array is emptied.
    connectionString_.clear();
    cardKey_.fill('\0');
    cardKey_.clear();
    // A network call by default, made with the URL current at this moment, so a SetBrokerUrl made
    // before the login takes effect.
    const TCertExchangeResult answer = exchange_(brokerUrl_, certificate);
    if (!answer.Ok()) {
        lastOutcome_ = TConnectOutcome::ExchangeFailed;
        prompts_.ShowError(answer.Message());
        return false;
    }
    // Both are kept even if the parse or the open below fails, so ConnectionString shows what the
    // broker answered.
    connectionString_ = answer.connectionString;
    cardKey_ = answer.cardKey;

    QString error;
    const auto params = ParseConnectionString(connectionString_, &error);
    if (!params) {
        lastOutcome_ = TConnectOutcome::BadConnectionString;
        prompts_.ShowError(error);
        return false;
    }
    // OpenDatabase sets lastOutcome_ to Connected or OpenFailed and shows its own message.
    return OpenDatabase(*params);
}

const TLoginValues& TfrmDM::RegisterWorkstation(const QString& altDb) {
    // Cut to the column's length, so the name compared below is the same one that an insert would
    // store.
    const QString name = ComputerName().left(kWorkstationNameLength);

    QString fileName = altDb;
    // The file name after the last "/" or "\", so "C:\data\x.fdb" and "/srv/x.fdb" both give
    // "x.fdb"; a bare name is kept whole.
    const qsizetype sep = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    if (sep >= 0) fileName = fileName.mid(sep + 1);
    if (fileName.compare(QLatin1String(kSampleDatabase), Qt::CaseInsensitive) == 0) {
        // On the sample database, the row of the sample workstation is renamed to this computer
        // before the search, so that row is found instead of a new one being inserted.
        co.Execute(QStringLiteral("UPDATE WorkStation SET name=:newname WHERE name=:testname"),
                   {{QStringLiteral("newname"), name},
                    {QStringLiteral("testname"), QString::fromLatin1(kSampleWorkstation)}});
    }

    TLoginValues values;
    // A plain scan compared in C++, not a WHERE on the name, so the storeid rule below can be
    // applied to every row.
    TQuery q(co, QStringLiteral("select * from workstation"));
    q.Open();
    bool found = false;
    // Workstations a head office took from its stores (STOREID set) are never this one.
    const int storeField = q.FieldIndex(QStringLiteral("storeid"));
    for (; !q.Eof(); q.Next()) {
        // When the table has no storeid column, FieldIndex gives a negative index and no row is
        // skipped.
        if (storeField >= 0 && !q.Field(storeField).IsNull()) continue;
        // The comparison is exact and case-sensitive; the first matching row wins, and the query
        // is left standing on it for the reads below.
        if (q.FieldByName(QStringLiteral("name")).AsString() == name) {
            found = true;
            break;
        }
    }
    if (found) {
        values.workstationId = q.FieldByName(QStringLiteral("workstationid")).AsInteger();
        values.salesLocId = q.FieldByName(QStringLiteral("saleslocid")).AsInteger();
    } else {
        // The key comes back from the insert itself: no second look-up that another
        // workstation's insert could race.
        q.SetSQL(QStringLiteral(
            "insert into WorkStation (name) values (:name) returning workstationid, saleslocid"));
        q.SetParam(QStringLiteral("name"), name);
        q.ExecSQL();
        values.workstationId = q.FieldByName(QStringLiteral("workstationid")).AsInteger();
        values.salesLocId = q.FieldByName(QStringLiteral("saleslocid")).AsInteger();
    }

    // A workstation without a sales location keeps the stock location 1; so does one whose sales
    // location row is not found.
    if (values.salesLocId != 0) {
        q.SetSQL(QStringLiteral("select stocklocid from salesloc where saleslocid=:saleslocid"));
        q.SetParam(QStringLiteral("saleslocid"), values.salesLocId);
        q.Open();
        if (!q.Eof()) values.stockLocId = q.FieldByName(QStringLiteral("stocklocid")).AsInteger();
    }
    // The copy in login_ is what LoginValues and SetCurrentLocations work on later.
    login_ = values;
    return login_;
}

QString TfrmDM::CatalogueSQL(const QString& name) {
    // A linear search over the table with exact, case-sensitive names; the first entry with a
    // matching name wins.
    for (const auto& e : kCatalogue)
        if (name == QLatin1String(e.name)) return QString::fromUtf8(e.sql);
    return {};
}

QStringList TfrmDM::CatalogueNames() {
    QStringList names;
    for (const auto& e : kCatalogue) names << QString::fromLatin1(e.name);
    return names;
}

TQuery& TfrmDM::Query(const QString& name) {
    // Each name gets one TQuery for the module's lifetime, so every caller shares its state.
    // Holding it through a shared_ptr keeps the returned reference valid when the hash grows.
    auto it = queries_.find(name);
    if (it != queries_.end()) return **it;
    // Checked against the names and not against an empty statement, because qryReports and
    // qryReportDetails have no statement in the table and must still be creatable.
    if (!CatalogueNames().contains(name))
        throw EDatabaseError(QStringLiteral("No shared query named '%1'.").arg(name));
    auto q = std::make_shared<TQuery>(co, CatalogueSQL(name));
    queries_.insert(name, q);
    return *q;
}
