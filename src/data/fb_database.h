#pragma once

// Thin layer over the Firebird client's OO API (firebird/Interface.h, libfbclient).
//
//  - TDbParams / ParseConnectionString: where a database is and who connects. An empty host
//    means the embedded engine on a local file; otherwise TCP (connect timeout 15 s).
//  - TFbConnection: one attachment, character set UTF8. A statement run outside an explicit
//    transaction commits before the call returns (auto-commit), whether it returns rows or
//    not. Reading statements (first word SELECT or WITH) run in a read-only read-committed
//    transaction that ends as soon as the rows are read; a SELECT from a procedure that
//    writes is run again in a writing transaction when the read-only one refuses it.
//  - TFbTransaction: RAII guard; while one is active on a connection, every statement of that
//    connection runs inside it. Rolls back on destruction unless Commit() was called.
//  - TQuery: one statement with named parameters (":orderid"), bound as parameters, never
//    spliced into the SQL text. Open() reads every row into memory and ends its read-only
//    read-committed transaction at once; ExecSQL() runs a statement that returns no rows
//    (or one row, for INSERT ... RETURNING / EXECUTE PROCEDURE). Values are bound with a type
//    of their own (text, whole number, double, timestamp ...) and the server converts them
//    to the parameter's type as it converts literals; text and bytes go into blobs whole.
//    A PSQL body (EXECUTE BLOCK) whose ":variables" are not parameters goes through
//    TFbConnection::ExecuteDirect or the script runner instead.
//  - TCursor: a forward-only reader for big results (reports, export, sync) that fetches one
//    row at a time instead of reading them all; binding and values as in TQuery.
//  - A named parameter of TQuery, TCursor or Execute that was never bound raises
//    EDatabaseError naming it; NULL is bound explicitly (a null QVariant).
//  - TField holds its own value: it stays valid after its query is closed or reopened.
//  - db_transaction.h: InTransaction, the one way to run several statements as one unit (its
//    own transaction, a savepoint when nested, a bounded retry when it loses a race for a row).
//  - fb_errors.h: the server's error codes the program tells apart (lock conflicts, duplicate
//    keys, a lost attachment) and predicates over EDatabaseError.
//  - Errors of the database raise EDatabaseError (the message of the server, UTF-8). When
//    the attachment turns out to be gone, the connection lets go of it, calls its lost
//    handler (which may open it again), and a reading statement outside a transaction is
//    run once more on the new attachment; anything else raises the error.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message, int sqlCode = 0, long gdsCode = 0,
                            bool connectionLost = false)
        : std::runtime_error(message.toStdString()),
          message_(message),
          sqlCode_(sqlCode),
          gdsCode_(gdsCode),
          lost_(connectionLost) {}
    QString Message() const { return message_; }
    int SqlCode() const { return sqlCode_; }
    long GdsCode() const { return gdsCode_; }
    // True when the error means the attachment is gone (network down, server shut down,
    // attachment killed): any code of the server's error list was one of those.
    bool IsConnectionLost() const;
    // True when gdsCode is one of the codes of a lost attachment.
    static bool IsLostConnectionCode(long gdsCode);

private:
    QString message_;
    int sqlCode_;
    long gdsCode_;
    bool lost_;
};

struct TDbParams {
    QString database;  // path of the database file (on the server, or local when host empty)
    QString host;      // empty: embedded engine, no server
    int port = 0;      // 0: default port 3050
    QString user;
    QString password;

    // "host/port:path" or "host:path" or "path" for the Firebird client.
    QString AttachString() const;
};

// Parses the five ";"-separated fields: database path, host, port, user, password. Missing
// trailing fields are empty. A port that is not a whole number gives nullopt and *error.
std::optional<TDbParams> ParseConnectionString(const QString& text, QString* error = nullptr);

// Parses an administrator's database argument: "path" (embedded), "host:path" or
// "host/port:path" (server). A one-letter "host" is never taken as a host.
std::optional<TDbParams> ParseDatabaseArgument(const QString& text, QString* error = nullptr);

class TFbTransaction;
struct TFbConnectionImpl;

class TFbConnection {
public:
    TFbConnection();
    ~TFbConnection();
    TFbConnection(const TFbConnection&) = delete;
    TFbConnection& operator=(const TFbConnection&) = delete;

    // Opens the connection (character set UTF8). Raises EDatabaseError on failure.
    void Open(const TDbParams& params);
    void Close();
    bool IsOpen() const;
    const TDbParams& Params() const { return params_; }

    // Creates a new, empty database (page size 8192, UTF8) and leaves it open.
    void CreateDatabase(const TDbParams& params);
    // Drops the open database (tests).
    void DropDatabase();

    // Runs one statement that returns no rows, auto-committed unless a transaction is active.
    // Returns the number of rows affected.
    int Execute(const QString& sql, const QVariantMap& params = {});
    // Runs the text as it stands, without named parameters (script statements, whose PSQL
    // bodies use ":variable" for their own variables).
    int ExecuteDirect(const QString& sql);

    // Called with the error when a statement fails because the connection is lost; the data
    // module reconnects from here while reconnection is enabled.
    using LostHandler = std::function<void(const EDatabaseError&)>;
    void SetConnectionLostHandler(LostHandler handler) { lostHandler_ = std::move(handler); }

    bool InTransaction() const { return activeTransaction_ != nullptr; }

    // What InTransaction (db_transaction.h) keeps between its levels on this connection.
    struct TTxNesting {
        bool outerRetries = false;  // an enclosing level runs its whole body again on a conflict
        bool conflictPassedOver = false;  // an inner level lost a race, even if a body caught it
        int savepoints = 0;               // savepoints named so far: names never repeat
    };
    TTxNesting& TxNesting() { return txNesting_; }

    // For TQuery and TFbTransaction only.
    TFbConnectionImpl* Impl() const { return impl_.get(); }
    TFbTransaction* ActiveTransaction() const { return activeTransaction_; }
    void ReportLost(const EDatabaseError& e) {
        if (lostHandler_) lostHandler_(e);
    }
    // Lets go of an attachment the server no longer knows (and of its active transaction):
    // afterwards IsOpen() is false.
    void DropLostAttachment();

private:
    friend class TFbTransaction;
    void ForgetTransaction();
    std::unique_ptr<TFbConnectionImpl> impl_;
    TDbParams params_;
    TFbTransaction* activeTransaction_ = nullptr;
    LostHandler lostHandler_;
    TTxNesting txNesting_;
};

struct TFbTransactionImpl;

class TFbTransaction {
public:
    // Starts a read-write transaction (read committed, waiting at most 30 s for a row another
    // workstation holds) on the connection, or borrows the connection's standing read-only one
    // (committing hands it back open; rolling back ends it). Only one may be active per
    // connection at a time: a second one raises EDatabaseError. When the attachment is lost, the
    // guard ends.
    explicit TFbTransaction(TFbConnection& connection, bool readOnly = false);
    ~TFbTransaction();  // rolls back unless committed
    TFbTransaction(const TFbTransaction&) = delete;
    TFbTransaction& operator=(const TFbTransaction&) = delete;

    void Commit();
    void Rollback();
    bool IsActive() const;

    TFbTransactionImpl* Impl() const { return impl_.get(); }

private:
    TFbConnection& connection_;
    std::unique_ptr<TFbTransactionImpl> impl_;
};

// A field of the current row. It holds its own copy of the value (implicitly shared, so cheap):
// a field kept by a caller stays valid after its query moves on, is reopened or is gone.
class TField {
public:
    TField() = default;
    TField(const QVariant& value, const QString& name) : value_(value), name_(name) {}
    QVariant Value() const { return value_; }
    bool IsNull() const { return value_.isNull(); }
    QString AsString() const;  // NULL -> ""
    int AsInteger() const;     // NULL or not a number -> 0
    qint64 AsInt64() const;
    double AsFloat() const;  // NULL -> 0
    bool AsBoolean() const;  // "1"/nonzero -> true
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;  // blobs
    QString Name() const { return name_; }

private:
    QVariant value_;
    QString name_;
};

class TQuery {
public:
    explicit TQuery(TFbConnection& connection, const QString& sql = {});

    // Setting the text closes the query and clears the parameters.
    void SetSQL(const QString& sql);
    QString SQL() const { return sql_; }
    // Names of the parameters in the order they first appear (upper-cased).
    QStringList ParamNames() const;
    // Binds a value: a null QVariant binds NULL. Names are case-insensitive, without ":".
    void SetParam(const QString& name, const QVariant& value);
    TQuery& Param(const QString& name, const QVariant& value) {
        SetParam(name, value);
        return *this;
    }
    void ClearParams();

    // Runs a statement that returns rows and reads them all.
    void Open();
    // Runs a statement; rows it returns (RETURNING, EXECUTE PROCEDURE) are kept as with Open.
    // Returns the number of rows affected.
    int ExecSQL();
    void Close();

    bool Active() const { return active_; }
    bool Eof() const { return !active_ || current_ >= rows_.size(); }
    bool IsEmpty() const { return rows_.isEmpty(); }
    int RecordCount() const { return rows_.size(); }
    int RecNo() const { return current_; }
    void First() { current_ = 0; }
    void Next() {
        if (current_ < rows_.size()) ++current_;
    }
    void MoveTo(int row) { current_ = row; }

    QStringList FieldNames() const { return fieldNames_; }  // as the server names them
    int FieldIndex(const QString& name) const;              // case-insensitive; -1 if none
    TField FieldByName(const QString& name) const;          // raises when the field is missing
    TField Field(int index) const;
    const QList<QVariantList>& Rows() const { return rows_; }

    TFbConnection& Connection() const { return connection_; }

private:
    TFbConnection& connection_;
    QString sql_;
    QVariantMap params_;  // keys upper-cased
    QStringList fieldNames_;
    QList<QVariantList> rows_;
    int current_ = 0;
    bool active_ = false;
};

struct TCursorImpl;

// A forward-only reader for results too big to hold (reports, export, sync): one row in memory at
// a time, fetched from the server as Next() asks for it. Parameters and values as in TQuery.
// Outside a transaction the rows are read in a read-only read-committed transaction of the
// cursor's own that ends with Close(); inside the connection's active transaction the cursor
// reads in it and must be closed before that transaction ends (a Next() after it raises).
class TCursor {
public:
    explicit TCursor(TFbConnection& connection, const QString& sql = {});
    ~TCursor();
    TCursor(const TCursor&) = delete;
    TCursor& operator=(const TCursor&) = delete;

    // Setting the text closes the cursor and clears the parameters.
    void SetSQL(const QString& sql);
    void SetParam(const QString& name, const QVariant& value);
    TCursor& Param(const QString& name, const QVariant& value) {
        SetParam(name, value);
        return *this;
    }
    void ClearParams() { params_.clear(); }

    // Runs the statement; the cursor stands before the first row.
    void Open();
    // Moves to the next row; false (and no current row) once the rows are used up, and on every
    // call after that.
    bool Next();
    void Close();

    bool Active() const;
    bool Eof() const { return !Active() || row_.isEmpty(); }
    QStringList FieldNames() const { return fieldNames_; }
    int FieldIndex(const QString& name) const;      // case-insensitive; -1 if none
    TField FieldByName(const QString& name) const;  // raises when the field is missing
    TField Field(int index) const;                  // NULL while there is no current row

private:
    TFbConnection& connection_;
    QString sql_;
    QVariantMap params_;  // keys upper-cased
    QStringList fieldNames_;
    QVariantList row_;
    std::unique_ptr<TCursorImpl> impl_;
};

// The pattern "%text%" (lower-cased) for "lower(column) like :p escape '\'": the "%", "_"
// and "\" typed in text match themselves, not any characters.
QString LikeContains(const QString& text);

// Splits an SQL text at its named parameters: ":name" outside quotes and comments becomes "?".
// names receives each parameter's upper-cased name in order (repeats included).
QString TranslateNamedParams(const QString& sql, QStringList* names);

// Script runner: statements end with the current terminator (";" at first); "SET TERM x y"
// (ended by the current terminator) switches it. Comments and blank statements are skipped,
// and so are the interactive tool's own commands (COMMIT, SET SQL DIALECT, SET NAMES,
// SET AUTODDL): every statement commits by itself. Statements run as they stand, without
// named parameters.
struct TScriptStatement {
    QString sql;
    int line = 0;  // 1-based line where the statement starts
};

struct TScriptError {
    int line = 0;
    QString sql;
    QString message;
};

class TScriptRunner {
public:
    explicit TScriptRunner(TFbConnection& connection) : connection_(connection) {}

    // Splits a script; an unterminated statement (such as a SET TERM block that is never
    // switched back) raises EDatabaseError naming its line, and nothing is run.
    static QList<TScriptStatement> Split(const QString& script);

    // Runs every statement, each committed by itself. With stopOnError, the first failure
    // raises; otherwise failures are collected and the rest still runs.
    QList<TScriptError> Run(const QString& script, bool stopOnError = true);

private:
    TFbConnection& connection_;
};
