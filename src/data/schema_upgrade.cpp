#include "data/schema_upgrade.h"

#include <QElapsedTimer>
#include <QThread>

#include "core/messages.h"
#include "core/prompts.h"
#include "data/db_transaction.h"
#include "data/fb_errors.h"
#include "data/schema.h"

namespace {

constexpr int kManualIn = 14;
constexpr int kManualOut = 15;

// ---- the statements of steps 57 to 62 ----

const char* const kGrantAll = "GRANT DELETE, INSERT, REFERENCES, SELECT, UPDATE ON %1 TO %2";

QString Grant(const QString& table, const QString& user, bool withGrantOption = false) {
    QString sql = QString::fromLatin1(kGrantAll).arg(table, user);
    if (withGrantOption) sql += QStringLiteral(" WITH GRANT OPTION");
    return sql;
}

const char* const kCreateInvUnit = R"(CREATE TABLE INVUNIT (
  INVUNITID INTEGER NOT NULL,
  NAME VARCHAR(50) NOT NULL,
  CONSTRAINT PK_INVUNIT PRIMARY KEY (INVUNITID)
))";

// The key is taken from the generator; a key given explicitly that lies past the generator
// moves the generator along, so that later generated keys never collide with it.
const char* const kInvUnitTrigger = R"(CREATE TRIGGER INVUNIT_BI FOR INVUNIT
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.INVUNITID IS NULL) THEN
    NEW.INVUNITID = GEN_ID(GEN_INVUNIT_ID, 1);
  ELSE IF (NEW.INVUNITID > GEN_ID(GEN_INVUNIT_ID, 0)) THEN
    /* an explicit key past the generator moves the generator along */
    NEW.INVUNITID = GEN_ID(GEN_INVUNIT_ID, NEW.INVUNITID - GEN_ID(GEN_INVUNIT_ID, 0));
END)";

const char* const kMenuModTotalView = R"(CREATE VIEW MENUMODTOTAL (MENUITEMID, MODTOTAL) AS
  SELECT MENUMOD.MENUITEMID, SUM(MENUMOD.QTY * MENUMOD.PRICE) AS MODTOTAL
  FROM MENUMOD
  GROUP BY MENUMOD.MENUITEMID)";

struct TDefault {
    const char* column;
    const char* value;
};

const TDefault kWorkerDefaults[] = {{"ISADMIN", "'1'"},    {"ISCASHIER", "'1'"},
                                    {"ISINVCLERK", "'1'"}, {"ISPURCHMAN", "'1'"},
                                    {"ISWAITRESS", "'1'"}, {"ISHOSTESS", "'1'"}};

// Item defaults in trigger order; STATUS joins at step 61, ITEMTYPE and HASEXPDATE at step 73
// (in the upgrade script) when their columns exist.
const TDefault kItemDefaults[] = {
    {"ITEMCATID", "0"},       {"NAME", "''"},           {"PRICE", "0"},
    {"STATUS", "0"},          {"FLAGGED", "'0'"},       {"NONTAXABLE", "'0'"},
    {"NONDISC", "'0'"},       {"CHOOSEHOSTESS", "'0'"}, {"ASKFORPRICE", "'0'"},
    {"USEPRICESCHED", "'0'"}, {"HASCOMPS", "'0'"},      {"SERIALIZED", "'0'"},
    {"APPLYTAX", "'1'"},      {"APPLYTAX2", "'1'"},     {"APPLYTAX3", "'1'"},
    {"APPLYTAX4", "'1'"},     {"ISSALEITEM", "'1'"},    {"ISPURCHASEITEM", "'1'"},
    {"ISSTOCKITEM", "'1'"},   {"RETURNTOSTOCK", "'1'"}};

// A before-insert trigger that fills the key from its generator and gives new rows defaults:
// every listed column (onlyNull false) or only those left NULL (onlyNull true).
template <typename List>
QString NewRowTrigger(const QString& table, const QString& key, const QString& generator,
                      const List& defaults, bool onlyNull, const QString& comment = {},
                      bool withStatus = true) {
    QString body = QStringLiteral(
                       "CREATE OR ALTER TRIGGER %1_BI FOR %1\nACTIVE BEFORE INSERT POSITION 0\n"
                       "AS\nBEGIN\n  IF (NEW.%2 IS NULL) THEN NEW.%2 = GEN_ID(%3, 1);\n")
                       .arg(table, key, generator);
    if (!comment.isEmpty()) body += QStringLiteral("  /* %1 */\n").arg(comment);
    for (const TDefault& d : defaults) {
        const QString column = QString::fromLatin1(d.column);
        if (!withStatus && column == u"STATUS") continue;
        if (onlyNull)
            body += QStringLiteral("  IF (NEW.%1 IS NULL) THEN NEW.%1 = %2;\n")
                        .arg(column, QString::fromLatin1(d.value));
        else
            body += QStringLiteral("  NEW.%1 = %2;\n").arg(column, QString::fromLatin1(d.value));
    }
    body += QStringLiteral("END");
    return body;
}

QString WorkerTrigger(bool onlyNull) {
    return NewRowTrigger(
        QStringLiteral("WORKER"), QStringLiteral("WORKERID"), QStringLiteral("GEN_WORKERID"),
        kWorkerDefaults, onlyNull,
        onlyNull ? QStringLiteral("role flags left out of an insert are granted") : QString());
}

QString ClientTrigger(bool onlyNull) {
    const TDefault defaults[] = {{"LNAME", "''"}};
    return NewRowTrigger(QStringLiteral("CLIENT"), QStringLiteral("CLIENTID"),
                         QStringLiteral("GEN_CLIENTID"), defaults, onlyNull);
}

QString ItemTrigger(bool onlyNull, bool withStatus) {
    return NewRowTrigger(QStringLiteral("ITEM"), QStringLiteral("ITEMID"),
                         QStringLiteral("GEN_ITEMID"), kItemDefaults, onlyNull, QString(),
                         withStatus);
}

// A script of trigger statements for ExecScript.
QString TriggerScript(const QStringList& triggers) {
    QString script = QStringLiteral("SET TERM ^ ;\n");
    for (const QString& t : triggers) script += t + QStringLiteral("^\n");
    script += QStringLiteral("SET TERM ; ^\n");
    return script;
}

const char* const kStep62Indexes[] = {
    "CREATE DESCENDING INDEX SORDER_EDATE_DESC ON SORDER (EDATE)",
    "CREATE DESCENDING INDEX SORDER_SDATE_DESC ON SORDER (SDATE)",
    "CREATE DESCENDING INDEX SORDER_ORDERID_DESC ON SORDER (ORDERID)",
    "CREATE DESCENDING INDEX SORDER_STATUS_DESC ON SORDER (STATUS)",
    "CREATE DESCENDING INDEX WSHIFT_WSHIFTID_DESC ON WSHIFT (WSHIFTID)",
    "CREATE DESCENDING INDEX INVCHANGE_INVCHANGEID_DESC ON INVCHANGE (INVCHANGEID)",
    "CREATE DESCENDING INDEX ZSITE_ZSITEID_DESC ON ZSITE (ZSITEID)",
    "CREATE DESCENDING INDEX ZDRAWER_ZDRAWERID_DESC ON ZDRAWER (ZDRAWERID)",
    "CREATE DESCENDING INDEX VOITEM_ITEMID_DESC ON VOITEM (ITEMID)",
    "CREATE DESCENDING INDEX ROOMCHARGE_TODATE_DESC ON ROOMCHARGE (TODATE)",
    "CREATE DESCENDING INDEX CLIENTACCOUNT_SDATE_DESC ON CLIENTACCOUNT (SDATE)",
    "CREATE DESCENDING INDEX ZMEDIACOUNT_ZMEDIACOUNTID_DESC ON ZMEDIACOUNT (ZMEDIACOUNTID)",
    "CREATE DESCENDING INDEX ITEMCAT_ITEMCATID_DESC ON ITEMCAT (ITEMCATID)"};

// The stock that the ledger does not explain: the old on-hand columns minus the ledger's sums.
// An item without any ledger row keeps its whole old stock (hence the outer join).
const char* const kOpeningStockSql =
    "select item.itemid, "
    "(coalesce(item.onhcost, 0) - coalesce(sum(invchange.cost * invchange.qty), 0)) / "
    "(item.onhqty - coalesce(sum(invchange.qty), 0)) as invcost, "
    "item.onhqty - coalesce(sum(invchange.qty), 0) as invqty "
    "from item left join invchange on item.itemid = invchange.itemid "
    "where item.isstockitem = '1' "
    "group by item.itemid, item.onhcost, item.onhqty "
    "having item.onhqty - coalesce(sum(invchange.qty), 0) <> 0 "
    "order by item.itemid";

// Thrown inside a step when a statement that must not fail did: carries the step and statement.
struct EStepFailed {
    TUpgradeError error;
    bool connectionLost = false;
};

// The row of DbInfo that one upgrading workstation holds for the length of a step. It is not
// the version row: the step's own transaction on the main connection updates that one.
const char* const kLockRowParam = "upgrade";

// Holds the lock row in a transaction on an attachment of its own, so that the step's
// statements on the main connection can commit one by one (a script's DDL must be committed
// before its later statements see it) while another workstation waits for the whole step.
class TStepLock {
public:
    TStepLock(TFbConnection& lockConnection, std::chrono::milliseconds patience)
        : connection_(lockConnection) {
        QElapsedTimer waited;
        waited.start();
        for (int attempt = 1;; ++attempt) {
            transaction_ = std::make_unique<TFbTransaction>(connection_);
            try {
                const QVariantMap row{
                    {QStringLiteral("param"), QString::fromLatin1(kLockRowParam)}};
                if (connection_.Execute(
                        QStringLiteral("update DbInfo set val = val where param = :param"), row) ==
                    0)
                    connection_.Execute(
                        QStringLiteral("insert into DbInfo (param, val) values (:param, '')"), row);
                return;
            } catch (const EDatabaseError& e) {
                transaction_.reset();
                // Another workstation holds the row (or created it at the same moment): its step
                // may take long (the stock migration of a big catalogue), so keep waiting.
                const bool busy =
                    IsLockConflict(e) || IsDuplicateKey(e) || e.GdsCode() == FbError::kLockTimeout;
                if (!busy || waited.elapsed() >= patience.count()) throw;
                QThread::msleep(std::min(20 * attempt, 200));
            }
        }
    }
    ~TStepLock() {
        try {
            if (transaction_) transaction_->Rollback();
        } catch (const EDatabaseError&) {
            // The lock goes with the transaction either way.
        }
    }
    TStepLock(const TStepLock&) = delete;
    TStepLock& operator=(const TStepLock&) = delete;

private:
    TFbConnection& connection_;
    std::unique_ptr<TFbTransaction> transaction_;
};

}  // namespace

TDbUpgrader::TDbUpgrader(TFbConnection& connection, IPrompts* prompts, IStockMigration* migration)
    : connection_(connection), prompts_(prompts), migration_(migration) {}

TSchemaVersionRead TDbUpgrader::ReadSchemaVersion() {
    TSchemaVersionRead read;
    QString text;
    try {
        TQuery q(connection_, QStringLiteral("SELECT * FROM DbInfo WHERE (param='version')"));
        q.Open();
        if (!q.IsEmpty()) text = q.FieldByName(QStringLiteral("val")).AsString();
    } catch (const EDatabaseError& e) {
        read.error = e.Message();
        return read;
    }
    read.version = ParseSchemaVersion(text);
    if (!read.version) {
        const qsizetype comma = text.indexOf(u',');
        read.error = QStringLiteral("'%1' is not a valid integer value")
                         .arg((comma < 0 ? text : text.left(comma)).trimmed());
    }
    return read;
}

TSchemaCheck TDbUpgrader::CheckSchemaVersion() {
    TSchemaCheck check;
    const TSchemaVersionRead read = ReadSchemaVersion();
    if (!read.version) {
        check.outcome = TSchemaCheckOutcome::Unreadable;
        check.error = read.error;
        if (prompts_) prompts_->ShowError(read.error);
        return check;
    }
    check.version = *read.version;
    if (check.version > CurrentSchemaVersion) {
        check.outcome = TSchemaCheckOutcome::Newer;
        if (prompts_)
            prompts_->ShowError(LookupMessage(
                593,
                QStringLiteral("You are trying to access database created by new version of the "
                               "software.\nPlease update the software with new version.\nThen "
                               "try to access database again.")));
        return check;
    }
    if (check.version == CurrentSchemaVersion) {
        check.outcome = TSchemaCheckOutcome::Current;
        return check;
    }
    if (prompts_ &&
        prompts_->ShowMessageDialog(
            LookupMessage(179, QStringLiteral("The database was made by an earlier version of "
                                              "the program and has to be upgraded before it "
                                              "can be used.\nUpgrade the database now?")),
            TMsgDlgType::Information, TMsgDlgButtons::OKCancel) != TModalResult::OK) {
        check.outcome = TSchemaCheckOutcome::Cancelled;
        return check;
    }
    const TUpgradeResult result = UpgradeSchema(check.version, CurrentSchemaVersion);
    check.version = result.version;
    if (result.stopped) {
        check.outcome = TSchemaCheckOutcome::Failed;
        check.error = result.fatal ? result.fatal->message : QString();
        if (prompts_) prompts_->ShowError(check.error);
        return check;
    }
    check.outcome = TSchemaCheckOutcome::Upgraded;
    return check;
}

TUpgradeResult TDbUpgrader::UpgradeSchema(int from, int to) {
    errors_.clear();
    TUpgradeResult result;
    result.fromVersion = from;
    result.version = from;
    // Another workstation may be upgrading the same store: each step runs under the lock row,
    // and only if the version read under it shows that nobody has done the step yet.
    std::unique_ptr<TFbConnection> lockConnection;
    for (int v = from + 1; v <= to; ++v) {
        try {
            if (!lockConnection) {
                lockConnection = std::make_unique<TFbConnection>();
                lockConnection->Open(connection_.Params());
            }
            TStepLock lock(*lockConnection, lockPatience_);
            const TSchemaVersionRead now = ReadSchemaVersion();
            if (!now.version) throw EDatabaseError(now.error);
            if (*now.version < v) RunStepOrStop(v);
        } catch (const EStepFailed& failed) {
            result.stopped = true;
            result.fatal = failed.error;
            break;
        } catch (const EDatabaseError& e) {
            result.stopped = true;
            result.fatal = TUpgradeError{v, QString(), e.Message()};
            break;
        }
        result.version = v;
        if (stepHook_) stepHook_(v);
    }
    result.errors = errors_;
    if (!result.stopped && !errors_.isEmpty() && prompts_) {
        prompts_->ShowMessageDialog(
            LookupMessage(690, QStringLiteral("Error message occurred while upgrading your DB")) +
                QStringLiteral(":\n") + ErrorText() + QStringLiteral("\n\n") +
                LookupMessage(691, QStringLiteral("Please send this error message to")) +
                QStringLiteral(" ") + QString::fromLatin1(kUpgradeSupportAddress),
            TMsgDlgType::Information, TMsgDlgButtons::OK);
    }
    return result;
}

QString TDbUpgrader::ErrorText() const {
    QString text;
    for (const TUpgradeError& e : errors_) text += QStringLiteral("\n") + e.message;
    return text;
}

void TDbUpgrader::RunStep(int version) {
    try {
        RunStepOrStop(version);
    } catch (const EStepFailed& failed) {
        throw EDatabaseError(failed.error.message, 0, 0, failed.connectionLost);
    }
}

void TDbUpgrader::RunStepOrStop(int version) {
    if (version >= 57 && version <= 62) {
        // A code step and its version are committed together or not at all: a step left half
        // done would fail on its own first statement at every later login.
        TTxOptions once;
        once.tries = 1;
        InTransaction(
            connection_,
            [&] {
                RunCodeStep(version);
                SetVersion(version);
            },
            once);
        return;
    }
    if (version == 82)
        MigrateStock();
    else if (version != 78)  // step 78 has no statements
        ExecScript(version, GetScriptBlock(version));
    if (version > 2) SetVersion(version);
}

void TDbUpgrader::SetVersion(int version) {
    ExecStatement(version,
                  QStringLiteral("UPDATE DbInfo SET val='%1' WHERE param='version'").arg(version));
}

void TDbUpgrader::ExecStatement(int step, const QString& sql) {
    try {
        connection_.ExecuteDirect(sql);
    } catch (const EDatabaseError& e) {
        throw EStepFailed{TUpgradeError{step, sql, e.Message()}, e.IsConnectionLost()};
    }
}

void TDbUpgrader::ExecScript(int step, const QString& script) {
    QList<TScriptStatement> statements;
    try {
        statements = TScriptRunner::Split(script);
    } catch (const EDatabaseError& e) {
        errors_.append({step, QString(), e.Message()});
        return;
    }
    ExecStatements(step, statements);
}

bool TDbUpgrader::ExecStatements(int step, const QList<TScriptStatement>& statements) {
    for (const TScriptStatement& s : statements) {
        try {
            connection_.ExecuteDirect(s.sql);
        } catch (const EDatabaseError& e) {
            // Without the attachment nothing further can run: stop here.
            if (e.IsConnectionLost()) throw EStepFailed{{step, s.sql, e.Message()}, true};
            // The block stops at the failing statement; what ran before it stays applied.
            errors_.append({step, s.sql, e.Message()});
            return false;
        }
    }
    return true;
}

void TDbUpgrader::RunCodeStep(int version) {
    switch (version) {
        case 57:
            ExecStatement(57, QString::fromLatin1(kCreateInvUnit));
            ExecStatement(57, Grant(QStringLiteral("INVUNIT"), QStringLiteral("AODBUSR")));
            ExecStatement(57, Grant(QStringLiteral("INVUNIT"), QStringLiteral("SYSDBA"), true));
            ExecStatement(57, QStringLiteral("CREATE GENERATOR GEN_INVUNIT_ID"));
            ExecStatement(57, QString::fromLatin1(kInvUnitTrigger));
            ExecStatement(57, QStringLiteral("ALTER TABLE ITEM ADD INVUNITID INTEGER"));
            ExecStatement(57, QStringLiteral("ALTER TABLE ITEMCAT ADD PARENTICID INTEGER"));
            break;
        case 58:
            ExecStatement(58, QStringLiteral("DROP PROCEDURE MENUMODTOTAL"));
            ExecStatement(58, QString::fromLatin1(kMenuModTotalView));
            ExecStatement(58, QStringLiteral("GRANT SELECT ON MENUMODTOTAL TO AODBUSR"));
            break;
        case 59:
            ExecStatement(59, QStringLiteral("ALTER TABLE ITEM ADD VATID INTEGER"));
            ExecStatement(59, QStringLiteral("ALTER TABLE PAYOPTION ADD FISCNAME VARCHAR(50)"));
            ExecScript(59, TriggerScript({WorkerTrigger(false), ClientTrigger(false),
                                          ItemTrigger(false, false)}));
            break;
        case 60:
            ExecScript(60, TriggerScript({WorkerTrigger(true), ClientTrigger(true),
                                          ItemTrigger(true, false)}));
            break;
        case 61:
            ExecScript(61, QStringLiteral("update item set status = 0 where status is null;\n") +
                               TriggerScript({ItemTrigger(true, true)}));
            break;
        case 62:
            for (const char* sql : kStep62Indexes) ExecStatement(62, QString::fromLatin1(sql));
            break;
        default:
            break;
    }
}

QList<TOpeningStock> TDbUpgrader::ReadOpeningStock(TFbConnection& connection) {
    QList<TOpeningStock> rows;
    TQuery q(connection, QString::fromLatin1(kOpeningStockSql));
    q.Open();
    rows.reserve(q.RecordCount());
    for (; !q.Eof(); q.Next())
        rows.append({q.Field(0).AsInteger(), q.Field(2).AsFloat(), q.Field(1).AsFloat()});
    return rows;
}

void TDbUpgrader::MigrateStock() {
    migrationTimes_ = {};
    QElapsedTimer timer;
    timer.start();
    QList<TOpeningStock> rows;
    try {
        rows = ReadOpeningStock(connection_);
    } catch (const EDatabaseError& e) {
        // Without the old columns there is nothing to carry over (the block then reports why).
        if (e.IsConnectionLost()) throw;
        errors_.append({82, QString::fromLatin1(kOpeningStockSql), e.Message()});
    }
    migrationTimes_.readMs = timer.restart();

    // The old on-hand columns are dropped only once the opening stock is safely written, so
    // that a failure there loses no stock.
    QList<TScriptStatement> block;
    QList<TScriptStatement> drops;
    try {
        for (const TScriptStatement& s : TScriptRunner::Split(GetScriptBlock(82)))
            (s.sql.simplified().toUpper().startsWith(u"ALTER TABLE ITEM DROP ONH") ? drops : block)
                .append(s);
    } catch (const EDatabaseError& e) {
        errors_.append({82, QString(), e.Message()});
    }
    ExecStatements(82, block);
    migrationTimes_.scriptMs = timer.restart();

    bool written = true;
    if (!rows.isEmpty()) {
        // One transaction for all opening movements: either every item gets its row or none.
        TFbTransaction transaction(connection_);
        try {
            for (const TOpeningStock& row : rows) {
                const int type = row.qty > 0 ? kManualIn : kManualOut;
                if (migration_)
                    migration_->AddOpeningStock(connection_, row.itemId, type, row.qty,
                                                row.unitCost);
                else
                    WriteOpeningStock(row, type);
                ++migrationTimes_.movements;
            }
            transaction.Commit();
        } catch (const EDatabaseError& e) {
            if (e.IsConnectionLost()) throw;
            written = false;
            migrationTimes_.movements = 0;
            errors_.append({82, QStringLiteral("opening stock"), e.Message()});
        }
    }
    migrationTimes_.movementsMs = timer.restart();

    if (written) {
        ExecStatements(82, drops);
        migrationTimes_.scriptMs += timer.elapsed();
    } else {
        errors_.append({82, QString(),
                        QStringLiteral("The opening stock could not be written; the columns "
                                       "ITEM.ONHQTY and ITEM.ONHCOST are kept.")});
    }
}

// The opening movement written directly, as the ledger would record a manual entry with a
// cost at location 1; a zero cost takes the item's average valued cost there.
void TDbUpgrader::WriteOpeningStock(const TOpeningStock& row, int changeType) {
    double cost = row.unitCost;
    if (cost == 0) {
        TQuery avg(connection_,
                   QStringLiteral("select sum(cost*qty), sum(qty) from InvChange where "
                                  "itemid=:itemid and stocklocid=1 and not cost is null"));
        avg.SetParam(QStringLiteral("itemid"), row.itemId);
        avg.Open();
        const double qty = avg.Field(1).AsFloat();
        if (qty > 0) cost = avg.Field(0).AsFloat() / qty;
    }
    connection_.Execute(
        QStringLiteral("insert into InvChange (stocklocid, itemid, qty, avqty, changetypeid, "
                       "orderitemid, sdate, cost, serialn, expdate) values (1, :itemid, :qty, "
                       ":qty, :changetypeid, NULL, LOCALTIMESTAMP, :cost, NULL, NULL)"),
        {{QStringLiteral("itemid"), row.itemId},
         {QStringLiteral("qty"), row.qty},
         {QStringLiteral("changetypeid"), changeType},
         {QStringLiteral("cost"), cost}});
}

QString TDbUpgrader::GetScriptBlock(int version) {
    static const QString script = SqlScript(QStringLiteral("MAINSQL"));
    return GetScriptBlock(script, version);
}

QString TDbUpgrader::GetScriptBlock(const QString& script, int version) {
    const QString begin = QStringLiteral("-- version_begin: %1").arg(version);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = script.indexOf(begin, from);
        if (at < 0) return QString();
        qsizetype start = at + begin.size();
        // The begin line ends right after the number (CRLF; a bare LF is taken too).
        if (script.mid(start, 2) == u"\r\n")
            start += 2;
        else if (script.mid(start, 1) == u"\n")
            start += 1;
        else {
            from = start;
            continue;
        }
        const qsizetype end = script.indexOf(QStringLiteral("-- version_end"), start);
        return end < 0 ? script.mid(start) : script.mid(start, end - start);
    }
}
