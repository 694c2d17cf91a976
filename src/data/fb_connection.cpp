// The connection (attach, create, drop, statements outside a transaction, a lost attachment)
// and its transactions.

#include "data/fb_database.h"
#include "data/fb_errors.h"
#include "data/fb_internal.h"

#include <ibase.h>

#include <utility>

using namespace Firebird;
using namespace FbInternal;

namespace {

// Both kinds see the latest committed record version. Reads never wait for a lock; writes wait up
// to kLockTimeoutSeconds and then fail with a conflict. The bytes are copied out so the block
// outlives the builder.
std::vector<unsigned char> BuildTpb(bool readOnly) {
    TThrowStatus st;
    TRef<IXpbBuilder> tpb(Util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0));
    tpb->insertTag(&st, readOnly ? isc_tpb_read : isc_tpb_write);
    tpb->insertTag(&st, isc_tpb_read_committed);
    tpb->insertTag(&st, isc_tpb_rec_version);
    if (readOnly) {
        tpb->insertTag(&st, isc_tpb_nowait);
    } else {
        tpb->insertTag(&st, isc_tpb_wait);
        tpb->insertInt(&st, isc_tpb_lock_timeout, kLockTimeoutSeconds);
    }
    const unsigned char* b = tpb->getBuffer(&st);
    return std::vector<unsigned char>(b, b + tpb->getBufferLength(&st));
}

// True when the statement only reads: its first word is SELECT or WITH.
bool IsReadStatement(const QString& sql) {
    int i = 0;
    const int n = sql.size();
    for (;;) {
        while (i < n && sql[i].isSpace()) ++i;
        if (i + 1 < n && sql[i] == u'-' && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n') ++i;
        } else if (i + 1 < n && sql[i] == u'/' && sql[i + 1] == u'*') {
            const int end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    int j = i;
    while (j < n && sql[j].isLetter()) ++j;
    const QString word = sql.mid(i, j - i).toUpper();
    return word == u"SELECT" || word == u"WITH";
}

// What is left of an attachment found lost: its transactions, its kept statements and the
// attachment itself, let go on a thread of their own (TFbConnection::DropLostAttachment).
struct TLostAttachment {
    std::vector<ITransaction*> transactions;
    TStatementCache statements;
    IAttachment* att = nullptr;

    // The transactions and statements belong to the attachment, so they go before it is detached.
    void LetGo() {
        for (ITransaction* t : transactions) QuietRollback(t);
        transactions.clear();
        statements.Clear(false);
        QuietDetach(std::exchange(att, nullptr));
    }
};

// Runs one statement on the connection: inside its active transaction, or in a transaction of
// its own that is committed before returning (read-only for reading statements).
TRunResult RunStatement(TFbConnection& conn, const QString& sqlText, const QStringList& names,
                        const QVariantMap& params, bool readOnly) {
    if (!conn.IsOpen())
        throw EDatabaseError(QStringLiteral("The database connection is not open."));
    IAttachment* att = conn.Impl()->att;
    TFbTransaction* explicitTra = conn.ActiveTransaction();
    const bool own = explicitTra == nullptr;
    ITransaction* tra = nullptr;
    TRunResult result;
    bool cached = false;
    // The monitoring tables show one picture per transaction, taken at their first reading:
    // they are read in a transaction of their own, to be current.
    // (The '$' is looked for first: a search that ignores case is slow over a long text.)
    const bool reader = own && readOnly &&
                        !(sqlText.contains(u'$') && sqlText.contains(u"mon$", Qt::CaseInsensitive));
    // The reader is ended rather than rolled back because it is shared; a caller's transaction is
    // left to the caller.
    auto undo = [&] {
        if (reader)
            conn.Impl()->EndReader();
        else if (own)
            QuietRollback(tra);
    };
    try {
        // The transaction comes from one of three sources: the standing reader, a new one owned by
        // this call, or the caller's active transaction.
        tra = reader ? conn.Impl()->Reader()
                     : (own ? StartTransaction(att, readOnly) : explicitTra->Impl()->tra);
        TThrowStatus st;
        TPrepared p;
        Prepare(p, att, tra, sqlText, names, params, &conn.Impl()->statements);
        // Remembered so that a failure drops the cached statement and the next run prepares it
        // anew.
        cached = p.cached;
        result.fieldNames = p.fieldNames;
        IMessageMetadata* out = p.outMeta.get();
        if (p.hasCursor) {
            TRef<IResultSet> rs(p.stmt->openCursor(&st, tra, p.InMeta(), p.InBuffer(), out, 0));
            while (rs->fetchNext(&st, p.outBuf.data()) == IStatus::RESULT_OK)
                result.rows.append(ReadRow(out, p.outBuf.data(), att, tra));
            rs->close(&st);
            // A successful close already lets go of the result set, so the holder is emptied
            // instead of releasing it again.
            rs.take();
            // What the server counts for a select: the rows fetched.
            result.affected = static_cast<int>(result.rows.size());
        } else {
            p.stmt->execute(&st, tra, p.InMeta(), p.InBuffer(), p.outCount ? out : nullptr,
                            p.outCount ? p.outBuf.data() : nullptr);
            // A statement without a cursor may still return one row of output, for example EXECUTE
            // PROCEDURE or RETURNING.
            if (p.outCount) result.rows.append(ReadRow(out, p.outBuf.data(), att, tra));
            result.affected = static_cast<int>(p.stmt->getAffectedRecords(&st));
        }
        // Cached statements stay prepared for the next run; others are freed here.
        if (!p.cached) p.Free(false);
        // Only a writing transaction this call started is committed; the reader stays open for the
        // reads that follow.
        if (own && !reader) {
            tra->commit(&st);
            tra = nullptr;
        }
    } catch (const FbException& e) {
        EDatabaseError error = MakeError(e.getStatus());
        // If the attachment is alive, the work is undone. If it is lost, nothing more is asked of
        // it, and this call's own transaction is parked in lost instead.
        if (!error.IsConnectionLost()) {
            undo();
            if (cached) conn.Impl()->statements.Drop(sqlText);
        } else if (own && !reader && tra) {
            // Asked nothing more here: DropLostAttachment lets it go with its attachment.
            conn.Impl()->lost.push_back(tra);
        }
        throw error;
    } catch (...) {
        // Any other exception undoes the work the same way and is rethrown unchanged.
        undo();
        if (cached) conn.Impl()->statements.Drop(sqlText);
        throw;
    }
    return result;
}

std::vector<unsigned char> BuildDpb(const TDbParams& p, bool create) {
    TThrowStatus st;
    TRef<IXpbBuilder> dpb(Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    if (!p.user.isEmpty()) dpb->insertString(&st, isc_dpb_user_name, p.user.toUtf8().constData());
    if (!p.password.isEmpty())
        dpb->insertString(&st, isc_dpb_password, p.password.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    // The connect timeout is set only for a server; a local file has nothing to wait for.
    if (!p.host.isEmpty()) dpb->insertInt(&st, isc_dpb_connect_timeout, kConnectTimeoutSeconds);
    // Page size, database character set and dialect matter only when the database is created.
    if (create) {
        dpb->insertInt(&st, isc_dpb_page_size, kPageSize);
        dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(&st, isc_dpb_sql_dialect, static_cast<int>(kSqlDialect));
    }
    const unsigned char* b = dpb->getBuffer(&st);
    return std::vector<unsigned char>(b, b + dpb->getBufferLength(&st));
}

}  // namespace

ITransaction* FbInternal::StartTransaction(IAttachment* att, bool readOnly) {
    // Each block is built once, on the first call, and reused for every transaction afterwards.
    static const std::vector<unsigned char> ro = BuildTpb(true);
    static const std::vector<unsigned char> rw = BuildTpb(false);
    const auto& tpb = readOnly ? ro : rw;
    TThrowStatus st;
    return att->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
}

void FbInternal::QuietRollback(ITransaction* tra) {
    // A null handle is ignored. A failed rollback still releases the interface, so the handle is
    // gone either way.
    if (!tra) return;
    TQuietStatus st;
    tra->rollback(&st);
    if (st.Failed()) tra->release();
}

void FbInternal::QuietDetach(IAttachment* att) {
    if (!att) return;
    TQuietStatus st;
    att->detach(&st);
    if (st.Failed()) att->release();
}

TRunResult FbInternal::RunWithLostCheck(TFbConnection& conn, const QString& sql,
                                        const QStringList& names, const QVariantMap& params) {
    // A statement is retried only outside a transaction and only if it reads; it first runs in a
    // read-only transaction.
    const bool retryable = !conn.InTransaction() && IsReadStatement(sql);
    bool readOnly = retryable;
    try {
        try {
            return RunStatement(conn, sql, names, params, readOnly);
        } catch (const EDatabaseError& e) {
            // A SELECT from a procedure that writes: its read-only transaction was rolled
            // back, so it runs once more in a writing one.
            if (!readOnly || e.GdsCode() != FbError::kReadOnlyTransaction) throw;
            // From here on readOnly stays false, so a retry after a lost attachment also writes.
            readOnly = false;
            return RunStatement(conn, sql, names, params, false);
        }
    } catch (const EDatabaseError& e) {
        // The lost attachment is handed off and reported first. A retry happens only when the
        // report left a new attachment open.
        if (!e.IsConnectionLost()) throw;
        conn.DropLostAttachment();
        conn.ReportLost(e);
        if (!retryable || !conn.IsOpen()) throw;
    }
    return RunStatement(conn, sql, names, params, readOnly);
}

// Example: host "srv", port 3051, database "/d/s.fdb" gives "srv/3051:/d/s.fdb"; port 0 gives
// "srv:/d/s.fdb"; no host gives the path alone.
QString TDbParams::AttachString() const {
    if (host.isEmpty()) return database;
    QString s = host;
    if (port > 0) s += u'/' + QString::number(port);
    return s + u':' + database;
}

// Fields are database;host;port;user;password; missing fields are empty, and only the port is
// trimmed. Port 0 is accepted here. Example: "a.fdb;srv;;u;p;q" gives no port, user "u" and
// password "p;q".
std::optional<TDbParams> ParseConnectionString(const QString& text, QString* error) {
    const QStringList f = text.split(u';');
    auto field = [&](int i) { return i < f.size() ? f[i] : QString(); };
    TDbParams p;
    p.database = field(0);
    p.host = field(1);
    const QString port = field(2).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        p.port = port.toInt(&ok);
        if (!ok || p.port < 0 || p.port > 65535) {
            if (error) *error = QStringLiteral("'%1' is not a valid integer value").arg(port);
            return std::nullopt;
        }
    }
    p.user = field(3);
    // A password may itself hold ";": everything after the fourth separator is the password.
    p.password = f.size() > 4 ? f.mid(4).join(u';') : QString();
    return p;
}

std::optional<TDbParams> ParseDatabaseArgument(const QString& text, QString* error) {
    TDbParams p;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (error) *error = QStringLiteral("No database given.");
        return std::nullopt;
    }
    const qsizetype colon = t.indexOf(u':');
    const QString head = colon > 0 ? t.left(colon) : QString();
    // A head of one letter is a Windows drive, so "C:\data\s.fdb" stays local. A head starting
    // with '/' or '.', or holding '\', is a path, and so is a colon at position 0.
    const bool hasHost = head.size() > 1 && !head.startsWith(u'/') && !head.startsWith(u'.') &&
                         !head.contains(u'\\');
    if (!hasHost) {
        p.database = t;
        return p;
    }
    p.database = t.mid(colon + 1);
    const qsizetype slash = head.indexOf(u'/');
    p.host = slash < 0 ? head : head.left(slash);
    // Example: "srv/3051:/d/s.fdb" gives host "srv" and port 3051. "srv/:x" has an empty port and
    // fails; port 0 fails here too.
    if (slash >= 0) {
        bool ok = false;
        const QString port = head.mid(slash + 1);
        p.port = port.toInt(&ok);
        if (!ok || p.port <= 0 || p.port > 65535) {
            if (error) *error = QStringLiteral("'%1' is not a valid port number").arg(port);
            return std::nullopt;
        }
    }
    // Example: "srv:" names a host but no path, so it is refused.
    if (p.host.isEmpty() || p.database.isEmpty()) {
        if (error) *error = QStringLiteral("'%1' is not a database (host:path or path).").arg(t);
        return std::nullopt;
    }
    return p;
}

// ---------------------------------------------------------------------------------------------

TFbConnection::TFbConnection() : impl_(std::make_unique<TFbConnectionImpl>()) {}

TFbConnection::~TFbConnection() {
    // Errors from closing are swallowed so the destructor never throws.
    try {
        Close();
    } catch (...) {
    }
}

void TFbConnection::Open(const TDbParams& params) {
    // An earlier attachment, its transaction and its statements go before the new one is made.
    Close();
    params_ = params;
    RequireLocalEngine(params);
    try {
        const auto dpb = BuildDpb(params, false);
        TThrowStatus st;
        IProvider* provider = FbMaster()->getDispatcher();
        TRef<IProvider> holder(provider);
        impl_->att = provider->attachDatabase(&st, params.AttachString().toUtf8().constData(),
                                              static_cast<unsigned>(dpb.size()), dpb.data());
        PinEngineLibraries(params);
    } catch (const FbException& e) {
        throw MakeError(e.getStatus());
    }
}

void TFbConnection::CreateDatabase(const TDbParams& params) {
    Close();
    params_ = params;
    RequireLocalEngine(params);
    try {
        const auto dpb = BuildDpb(params, true);
        TThrowStatus st;
        IProvider* provider = FbMaster()->getDispatcher();
        TRef<IProvider> holder(provider);
        impl_->att = provider->createDatabase(&st, params.AttachString().toUtf8().constData(),
                                              static_cast<unsigned>(dpb.size()), dpb.data());
        PinEngineLibraries(params);
    } catch (const FbException& e) {
        throw MakeError(e.getStatus());
    }
}

void TFbConnection::DropDatabase() {
    if (!impl_->att) throw EDatabaseError(QStringLiteral("The database connection is not open."));
    // The transaction, the reader and the statements are let go first because they belong to the
    // attachment that is dropped. If dropDatabase fails, att stays set and the connection stays
    // open.
    ForgetTransaction();
    impl_->EndReader();
    impl_->statements.Clear(true);
    try {
        TThrowStatus st;
        impl_->att->dropDatabase(&st);
        impl_->att = nullptr;
    } catch (const FbException& e) {
        throw MakeError(e.getStatus());
    }
}

void TFbConnection::ForgetTransaction() {
    if (!activeTransaction_) return;
    TFbTransactionImpl* t = activeTransaction_->Impl();
    // The standing reader is not rolled back here; EndReader ends it.
    if (!t->reader) QuietRollback(t->tra);
    t->tra = nullptr;
    activeTransaction_ = nullptr;
}

void TFbConnection::Close() {
    // Everything that belongs to the attachment goes before it is detached.
    ForgetTransaction();
    impl_->EndReader();
    impl_->statements.Clear(impl_->att != nullptr);
    QuietDetach(std::exchange(impl_->att, nullptr));
}

void TFbConnection::DropLostAttachment() {
    // Nothing more is asked of a lost attachment on this thread. The server of an attachment it
    // killed may leave a request on it unanswered for ever, and the till would wait with it: its
    // transactions, kept statements and the attachment itself are let go on a thread of their
    // own, and the caller goes on (to open a new attachment) at once.
    auto lost = std::make_shared<TLostAttachment>();
    if (activeTransaction_) {
        TFbTransactionImpl* t = activeTransaction_->Impl();
        // The reader is left out here because TakeReader below hands it over once; a second copy
        // would roll it back twice.
        if (t->tra && !t->reader) lost->transactions.push_back(t->tra);
        t->tra = nullptr;
        activeTransaction_ = nullptr;
    }
    if (ITransaction* reader = impl_->TakeReader()) lost->transactions.push_back(reader);
    // These are the own transactions that RunStatement parked when it found the attachment lost.
    lost->transactions.insert(lost->transactions.end(), impl_->lost.begin(), impl_->lost.end());
    impl_->lost.clear();
    // The connection keeps an empty cache for its next attachment.
    lost->statements.Swap(impl_->statements);
    lost->att = std::exchange(impl_->att, nullptr);
    // The shared pointer captured by the task keeps the leftovers alive until LetGo has run on its
    // own thread.
    RunLostWork([lost] { lost->LetGo(); });
}

bool TFbConnection::IsOpen() const {
    return impl_->att != nullptr;
}

int TFbConnection::Execute(const QString& sql, const QVariantMap& params) {
    const auto [translated, names] = impl_->Translate(sql);
    QVariantMap upper;
    for (auto it = params.begin(); it != params.end(); ++it)
        upper.insert(it.key().toUpper(), it.value());
    return RunWithLostCheck(*this, translated, names, upper).affected;
}

int TFbConnection::ExecuteDirect(const QString& sql) {
    // Runs without translating or binding anything, as the savepoint statements of InTransaction
    // need.
    return RunWithLostCheck(*this, sql, {}, {}).affected;
}

// ---------------------------------------------------------------------------------------------

TFbTransaction::TFbTransaction(TFbConnection& connection, bool readOnly)
    : connection_(connection), impl_(std::make_unique<TFbTransactionImpl>()) {
    if (!connection.IsOpen())
        throw EDatabaseError(QStringLiteral("The database connection is not open."));
    // A connection has at most one TFbTransaction at a time; nesting goes through savepoints.
    if (connection.activeTransaction_)
        throw EDatabaseError(QStringLiteral("A transaction is already active on this connection."));
    try {
        // A read-only transaction borrows the connection's standing reader; a writing one is
        // started new.
        impl_->tra = readOnly ? connection.Impl()->Reader()
                              : StartTransaction(connection.Impl()->att, readOnly);
        impl_->reader = readOnly;
    } catch (const FbException& e) {
        EDatabaseError error = MakeError(e.getStatus());
        // The lost attachment is handed off and reported before rethrowing, so the caller finds
        // the connection already replaced or closed.
        if (error.IsConnectionLost()) {
            connection.DropLostAttachment();
            connection.ReportLost(error);
        }
        throw error;
    }
    // Set only after the start succeeded, so a failed constructor leaves the connection without an
    // active transaction.
    connection.activeTransaction_ = this;
}

TFbTransaction::~TFbTransaction() {
    if (IsActive()) Rollback();
}

bool TFbTransaction::IsActive() const {
    // This also becomes false when ForgetTransaction or DropLostAttachment took the transaction
    // from the connection.
    return impl_->tra != nullptr && connection_.activeTransaction_ == this;
}

void TFbTransaction::Commit() {
    if (!IsActive()) throw EDatabaseError(QStringLiteral("The transaction is not active."));
    if (impl_->reader) {
        // Lent: it stays for the reads that follow.
        impl_->tra = nullptr;
        connection_.activeTransaction_ = nullptr;
        return;
    }
    try {
        TThrowStatus st;
        // A commit that fails without losing the attachment leaves the transaction active, so
        // Rollback or the destructor can still undo it.
        impl_->tra->commit(&st);
        impl_->tra = nullptr;
        connection_.activeTransaction_ = nullptr;
    } catch (const FbException& e) {
        EDatabaseError error = MakeError(e.getStatus());
        if (error.IsConnectionLost()) {
            connection_.DropLostAttachment();
            connection_.ReportLost(error);
        }
        throw error;
    }
}

void TFbTransaction::Rollback() {
    // A transaction already ended, or taken from the connection, has nothing left to roll back.
    if (!IsActive()) return;
    // The reads failed: the standing transaction goes too, and the next read starts anew.
    if (impl_->reader)
        connection_.Impl()->EndReader();
    else
        QuietRollback(impl_->tra);
    impl_->tra = nullptr;
    connection_.activeTransaction_ = nullptr;
}
