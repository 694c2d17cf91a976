#pragma once

// For the data layer's own files that speak to the Firebird client directly (the connection and
// the services): the one master interface, set up as every connection's, the status objects of
// its calls, and errors in the layer's form.

#include <firebird/Interface.h>
#include <ibase.h>

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "data/fb_database.h"

Firebird::IMaster* FbMaster();
EDatabaseError FbStatusError(Firebird::IStatus* status);

// Raises EDatabaseError when db is a local file that this process may not open: the machine's
// lock folder for local stores is not open to its user (fb_engine.cpp).
void RequireLocalEngine(const TDbParams& db);

// Keeps the engine's libraries loaded until the process ends, once the engine runs in this
// process (after the first local attachment or service): its own threads may still be on their
// way out in them when the engine is shut down and would crash the program at its end if they
// were unloaded under them. Nothing for a server's db.
void PinEngineLibraries(const TDbParams& db);

// True once the client library has been set up in this process.
bool FbEngineLoaded();

// Waits (a while) for the work that lets go of lost attachments on threads of their own.
void FbWaitForLostWork();

// A status that throws Firebird::FbException on error; disposed when it goes out of scope.
class TThrowStatus {
public:
    TThrowStatus() : wrapper_(FbMaster()->getStatus()) {}
    ~TThrowStatus() { wrapper_.dispose(); }
    TThrowStatus(const TThrowStatus&) = delete;
    TThrowStatus& operator=(const TThrowStatus&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }

private:
    Firebird::ThrowStatusWrapper wrapper_;
};

// A status that only records errors (used while cleaning up after another error).
class TQuietStatus {
public:
    TQuietStatus() : wrapper_(FbMaster()->getStatus()) {}
    ~TQuietStatus() { wrapper_.dispose(); }
    TQuietStatus(const TQuietStatus&) = delete;
    TQuietStatus& operator=(const TQuietStatus&) = delete;
    Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
    bool Failed() const { return wrapper_.getState() & Firebird::IStatus::STATE_ERRORS; }

private:
    Firebird::CheckStatusWrapper wrapper_;
};

// What the data layer's files share of the client's objects and of the way statements run:
// fb_engine.cpp (the engine's root and the client library), fb_errors.cpp (the server's errors),
// fb_values.cpp (values to and from the messages), fb_statements.cpp (preparing, the kept
// statements), fb_lost_work.cpp (letting go of lost attachments), fb_connection.cpp (connection
// and transaction), fb_query.cpp (fields and queries), fb_cursor.cpp (cursors) and sql_text.cpp
// (named parameters, scripts).
namespace FbInternal {
using namespace Firebird;

// Character set ids of the Firebird engine.
inline constexpr int kCharsetNone = 0;
inline constexpr int kCharsetOctets = 1;
inline constexpr int kCharsetUtf8 = 4;
inline constexpr unsigned kSqlDialect = 3;
inline constexpr int kPageSize = 8192;
// A writer waits this long (seconds) for a row another workstation holds, then gets a lock
// conflict error instead of hanging the counter.
inline constexpr int kLockTimeoutSeconds = 30;
// How long the connection's standing read-only transaction serves before the next read starts a
// new one.
inline constexpr std::chrono::seconds kReaderLifetime{60};
inline constexpr unsigned kBlobSegment = 32768;
// An unreachable server fails the connect after this long instead of blocking the counter.
inline constexpr int kConnectTimeoutSeconds = 15;
// Longest text a VARCHAR parameter can carry.
inline constexpr qsizetype kMaxVaryingBytes = 32765;

Firebird::IUtil* Util();

// Holds a reference-counted Firebird object and releases it unless taken.
template <typename T>
class TRef {
public:
    TRef() = default;
    explicit TRef(T* p) : p_(p) {}
    ~TRef() { reset(); }
    TRef(const TRef&) = delete;
    TRef& operator=(const TRef&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset(T* p = nullptr) {
        if (p_) {
            if constexpr (requires(T * x) { x->release(); })
                p_->release();
            else
                p_->dispose();
        }
        p_ = p;
    }
    T* take() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_ = nullptr;
};

EDatabaseError MakeError(IStatus* status);

ITransaction* StartTransaction(IAttachment* att, bool readOnly);
// Rolls back (or detaches) asking nothing more when the server fails it.
void QuietRollback(ITransaction* tra);
void QuietDetach(IAttachment* att);

// Reads one row of an output message into values.
QVariantList ReadRow(IMessageMetadata* meta, const unsigned char* buf, IAttachment* att,
                     ITransaction* tra);

// An input message built from the bound values: each value keeps a type of its own (text,
// whole number, double, timestamp ...) and the server converts it to the parameter's type,
// the way it converts literals.
struct TInputMessage {
    TRef<IMessageMetadata> meta;
    std::vector<unsigned char> buffer;
};

// What one parameter of the message is sent as.
struct TParamShape {
    unsigned type = 0;  // 0: NULL, sent as the statement describes the parameter
    int subType = 0;
    unsigned length = 0;
    unsigned charset = 0;
    bool operator==(const TParamShape&) const = default;
};

// The layout of a statement's input message the last time it ran, with what the statement
// describes of its parameters. The till runs the same statements with values of the same kinds
// again and again (a scan's lines, a total's figures), so the message's metadata is built once
// and used for as long as the kinds stay the same. Text is sent at the column's own length
// whenever it fits, so names of every length share one layout.
struct TInputLayout {
    std::vector<TParamShape> described;
    std::vector<TParamShape> shapes;
    TRef<IMessageMetadata> meta;
    std::vector<unsigned> offsets;
    std::vector<unsigned> nullOffsets;
    unsigned length = 0;
};

// Fills msg from values, the layout built (or used again) from what the statement describes.
void BuildInput(TInputMessage& msg, IMessageMetadata* described, const QVariantList& values,
                IAttachment* att, ITransaction* tra, TInputLayout& layout);

// A parameter's name as the statements keep it: upper case, without its ":".
QString ParamKey(const QString& name);

// A statement prepared in a transaction, its input message built from the bound values and a
// buffer ready for its output rows: what running a statement and opening a cursor share.
struct TPrepared {
    TRef<IStatement> stmt;
    TRef<IMessageMetadata> inDescribed;
    TInputMessage input;
    TRef<IMessageMetadata> outMeta;
    unsigned outCount = 0;
    std::vector<unsigned char> outBuf;
    QStringList fieldNames;
    // The statement returns rows through a cursor (its flags, asked once when prepared).
    bool hasCursor = false;
    // The statement belongs to the connection's cache: it stays prepared after the run.
    bool cached = false;
    // Shared with the cache's entry, so that the next run finds the layout of this one.
    std::shared_ptr<TInputLayout> layout;

    IMessageMetadata* InMeta() const { return input.meta ? input.meta.get() : inDescribed.get(); }
    unsigned char* InBuffer() { return input.buffer.empty() ? nullptr : input.buffer.data(); }

    // Frees the statement on the server; a failure is only reported when asked to.
    void Free(bool quiet) {
        if (!stmt) return;
        if (quiet) {
            TQuietStatus st;
            stmt->free(&st);
            if (!st.Failed()) stmt.take();
        } else {
            TThrowStatus st;
            stmt->free(&st);
            stmt.take();
        }
    }
};

// Statements a connection keeps prepared, by their SQL text. Preparing costs more than running
// most of the till's statements (a scan runs the same handful again and again), and a prepared
// statement may run in any later transaction of its attachment. Only statements that read or
// change rows are kept: a change of metadata empties the cache first, so no kept statement holds
// a table that the change needs.
class TStatementCache {
public:
    ~TStatementCache() { Clear(false); }

    // Fills p from the kept statement of sql; false when there is none.
    bool Take(const QString& sql, TPrepared& p) {
        const auto it = entries_.find(sql);
        if (it == entries_.end()) return false;
        it->stmt->addRef();
        p.stmt.reset(it->stmt);
        it->in->addRef();
        p.inDescribed.reset(it->in);
        it->out->addRef();
        p.outMeta.reset(it->out);
        p.layout = it->layout;
        p.fieldNames = it->fieldNames;
        p.hasCursor = it->hasCursor;
        p.cached = true;
        return true;
    }

    // Keeps p's statement (with its column names) when it is of a kind worth keeping.
    void Put(const QString& sql, TPrepared& p, unsigned type) {
        if (!Keeps(type)) return;
        if (entries_.size() >= kCapacity) Clear(true);
        TEntry e;
        p.stmt->addRef();
        e.stmt = p.stmt.get();
        p.inDescribed->addRef();
        e.in = p.inDescribed.get();
        p.outMeta->addRef();
        e.out = p.outMeta.get();
        if (!p.layout) p.layout = std::make_shared<TInputLayout>();
        e.layout = p.layout;
        e.fieldNames = p.fieldNames;
        e.hasCursor = p.hasCursor;
        entries_.insert(sql, e);
        p.cached = true;
    }

    // A kept statement that failed is prepared afresh next time.
    void Drop(const QString& sql) {
        const auto it = entries_.find(sql);
        if (it == entries_.end()) return;
        Release(*it, true);
        entries_.erase(it);
    }

    // Hands every kept statement over to other (which holds none).
    void Swap(TStatementCache& other) { entries_.swap(other.entries_); }

    // With free, the statements are also freed on the attachment (it is still there).
    void Clear(bool free) {
        for (TEntry& e : entries_) Release(e, free);
        entries_.clear();
    }

private:
    static constexpr qsizetype kCapacity = 256;
    struct TEntry {
        IStatement* stmt = nullptr;
        IMessageMetadata* in = nullptr;
        IMessageMetadata* out = nullptr;
        std::shared_ptr<TInputLayout> layout;
        QStringList fieldNames;
        bool hasCursor = false;
    };

    static bool Keeps(unsigned type) {
        switch (type) {
            case isc_info_sql_stmt_select:
            case isc_info_sql_stmt_insert:
            case isc_info_sql_stmt_update:
            case isc_info_sql_stmt_delete:
            case isc_info_sql_stmt_exec_procedure:
            case isc_info_sql_stmt_select_for_upd:
                return true;
            default:
                return false;
        }
    }

    static void Release(TEntry& e, bool free) {
        e.in->release();
        e.out->release();
        if (free) {
            TQuietStatus st;
            e.stmt->free(&st);  // also drops the cache's reference
            if (!st.Failed()) return;
        }
        e.stmt->release();
    }

    QHash<QString, TEntry> entries_;
};

// Raises FbException or EDatabaseError. With a cache, a statement prepared before is taken from
// it and a new one is kept there.
void Prepare(TPrepared& p, IAttachment* att, ITransaction* tra, const QString& sqlText,
             const QStringList& names, const QVariantMap& params, TStatementCache* cache = nullptr);

// The index of a column by its name regardless of case; -1 when there is none.
int IndexOfField(const QStringList& names, const QString& name);

// Runs job on the thread that lets go of lost attachments, after the jobs before it.
void RunLostWork(std::function<void()> job);

struct TRunResult {
    QStringList fieldNames;
    QList<QVariantList> rows;
    int affected = 0;
};

// Runs a statement and, when the attachment turns out to be gone, lets the connection's lost
// handler act before the error goes on. A reading statement outside a transaction is tried
// once more when the handler has opened the connection again: nothing of it can have run.
TRunResult RunWithLostCheck(TFbConnection& conn, const QString& sql, const QStringList& names,
                            const QVariantMap& params);

}  // namespace FbInternal

struct TFbConnectionImpl {
    Firebird::IAttachment* att = nullptr;
    FbInternal::TStatementCache statements;

    // The reads outside a transaction, and the read-only transactions the program asks for, run
    // in one standing read-only transaction. Every transaction the engine starts writes the
    // database's header page, and its end the transaction inventory page, each a forced write:
    // a read in a transaction of its own cost two writes to the disk. Read committed, so each
    // statement sees what was committed when it started; a read-only read-committed transaction
    // holds back neither garbage collection nor the sweep, so it may stay open while the till
    // is idle. It is renewed after FbInternal::kReaderLifetime all the same, and ended on any error
    // in it.
    Firebird::ITransaction* Reader() {
        const auto now = std::chrono::steady_clock::now();
        if (reader_ && now - readerSince_ > FbInternal::kReaderLifetime) EndReader();
        if (!reader_) {
            reader_ = FbInternal::StartTransaction(att, true);
            readerSince_ = now;
        }
        return reader_;
    }
    // Rolls the standing transaction back (nothing to undo: it only read).
    void EndReader() {
        FbInternal::QuietRollback(reader_);
        reader_ = nullptr;
    }
    // The attachment is gone: the standing transaction is handed over, to be let go with it.
    Firebird::ITransaction* TakeReader() { return std::exchange(reader_, nullptr); }
    // Transactions of statements that found the attachment gone, let go with it.
    std::vector<Firebird::ITransaction*> lost;

    // A statement's text with its named parameters turned into "?", and their names.
    struct TTranslated {
        QString sql;
        QStringList names;
    };
    // The till's statements come from a few hundred texts, run again and again.
    TTranslated Translate(const QString& sql) {
        const auto it = translated_.constFind(sql);
        if (it != translated_.cend()) return *it;
        if (translated_.size() >= kTranslatedCapacity) translated_.clear();
        TTranslated t;
        t.sql = TranslateNamedParams(sql, &t.names);
        translated_.insert(sql, t);
        return t;
    }

private:
    static constexpr qsizetype kTranslatedCapacity = 1024;
    QHash<QString, TTranslated> translated_;
    Firebird::ITransaction* reader_ = nullptr;
    std::chrono::steady_clock::time_point readerSince_;
};

struct TFbTransactionImpl {
    Firebird::ITransaction* tra = nullptr;
    bool reader = false;  // the connection's standing read-only transaction, lent
};
