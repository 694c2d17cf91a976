// Cursors: a result read row by row, in the connection's transaction or one of its own.

#include "data/fb_database.h"
#include "data/fb_internal.h"

using namespace Firebird;
using namespace FbInternal;

struct TCursorImpl {
    IAttachment* att = nullptr;
    // The connection's transaction the cursor reads in, or null when it has one of its own.
    TFbTransaction* explicitTra = nullptr;
    ITransaction* ownTra = nullptr;
    ITransaction* tra = nullptr;  // whichever of the two
    TPrepared prepared;
    TRef<IResultSet> rs;
    bool atEnd = false;
};

namespace {

// Lets go of the cursor's result set, statement and own transaction. With talk, the server is
// told (errors ignored: the cursor is being given up anyway); without, the objects are only
// released, for an attachment that is no longer there.
void Discard(TCursorImpl& c, bool talk) {
    if (c.rs) {
        if (talk) {
            TQuietStatus st;
            c.rs->close(&st);
            if (!st.Failed()) c.rs.take();
        }
        c.rs.reset();
    }
    if (talk) c.prepared.Free(true);
    c.prepared.stmt.reset();
    if (c.ownTra) {
        if (talk)
            QuietRollback(c.ownTra);  // read-only: nothing to keep
        else
            c.ownTra->release();
        c.ownTra = nullptr;
    }
    c.tra = nullptr;
}

// A cursor whose attachment is no longer the connection's (closed, or let go as lost): the
// attachment took its result set, statement and transaction with it, and they are not let go
// again here.
void Forget(TCursorImpl& c) {
    c.rs.take();
    c.prepared.stmt.take();
    c.ownTra = nullptr;
    c.tra = nullptr;
}

// Lets go of a cursor that found its attachment lost, before the connection lets go of the
// attachment: on the same thread, and after the same fashion, as TFbConnection::DropLostAttachment
// (its jobs run in turn, so this one comes before the attachment's), asking the server nothing.
void DiscardLater(std::unique_ptr<TCursorImpl> c) {
    std::shared_ptr<TCursorImpl> cursor(std::move(c));
    RunLostWork([cursor] { Discard(*cursor, false); });
}

}  // namespace

TCursor::TCursor(TFbConnection& connection, const QString& sql) : connection_(connection) {
    sql_ = sql;
}

TCursor::~TCursor() {
    Close();
}

void TCursor::SetSQL(const QString& sql) {
    Close();
    sql_ = sql;
    params_.clear();
}

void TCursor::SetParam(const QString& name, const QVariant& value) {
    params_.insert(ParamKey(name), value);
}

bool TCursor::Active() const {
    return impl_ != nullptr;
}

void TCursor::Open() {
    Close();
    const auto translated = connection_.Impl()->Translate(sql_);
    const QString& sql = translated.sql;
    const QStringList& names = translated.names;
    auto start = [&] {
        if (!connection_.IsOpen())
            throw EDatabaseError(QStringLiteral("The database connection is not open."));
        auto c = std::make_unique<TCursorImpl>();
        c->att = connection_.Impl()->att;
        c->explicitTra = connection_.ActiveTransaction();
        try {
            c->tra = c->explicitTra ? c->explicitTra->Impl()->tra
                                    : (c->ownTra = StartTransaction(c->att, true));
            Prepare(c->prepared, c->att, c->tra, sql, names, params_);
            TThrowStatus st;
            if (!c->prepared.hasCursor)
                throw EDatabaseError(
                    QStringLiteral("A cursor reads a statement that returns rows; this one "
                                   "returns none."));
            c->rs.reset(c->prepared.stmt->openCursor(&st, c->tra, c->prepared.InMeta(),
                                                     c->prepared.InBuffer(),
                                                     c->prepared.outMeta.get(), 0));
        } catch (const FbException& e) {
            EDatabaseError error = MakeError(e.getStatus());
            if (error.IsConnectionLost())
                DiscardLater(std::move(c));
            else
                Discard(*c, true);
            throw error;
        } catch (...) {
            Discard(*c, true);
            throw;
        }
        fieldNames_ = c->prepared.fieldNames;
        impl_ = std::move(c);
    };
    // As for TQuery: outside a transaction nothing has been read yet when the attachment turns
    // out to be gone, so the cursor is opened once more on the one the lost handler made.
    const bool retryable = !connection_.InTransaction();
    try {
        start();
        return;
    } catch (const EDatabaseError& e) {
        if (!e.IsConnectionLost()) throw;
        connection_.DropLostAttachment();
        connection_.ReportLost(e);
        if (!retryable || !connection_.IsOpen()) throw;
    }
    start();
}

bool TCursor::Next() {
    row_.clear();
    if (!impl_) throw EDatabaseError(QStringLiteral("The cursor is not open."));
    TCursorImpl& c = *impl_;
    if (c.atEnd) return false;
    if (!connection_.IsOpen() || connection_.Impl()->att != c.att) {
        Forget(c);
        impl_.reset();
        throw EDatabaseError(QStringLiteral("The cursor's connection was closed."));
    }
    if (c.explicitTra &&
        (connection_.ActiveTransaction() != c.explicitTra || c.explicitTra->Impl()->tra != c.tra)) {
        Discard(c, true);
        impl_.reset();
        throw EDatabaseError(QStringLiteral("The transaction the cursor read in has ended."));
    }
    try {
        TThrowStatus st;
        TPrepared& p = c.prepared;
        if (c.rs->fetchNext(&st, p.outBuf.data()) == IStatus::RESULT_OK) {
            row_ = ReadRow(p.outMeta.get(), p.outBuf.data(), c.att, c.tra);
            return true;
        }
        // Used up: the server's resources (and the cursor's own transaction) go at once, not
        // when the caller gets round to Close().
        Discard(c, true);
        c.atEnd = true;
        return false;
    } catch (const FbException& e) {
        const EDatabaseError error = MakeError(e.getStatus());
        if (!error.IsConnectionLost()) {
            Discard(c, true);
            impl_.reset();
        } else {
            DiscardLater(std::move(impl_));
            connection_.DropLostAttachment();
            connection_.ReportLost(error);
        }
        throw error;
    } catch (...) {
        Discard(c, true);
        impl_.reset();
        throw;
    }
}

void TCursor::Close() {
    row_.clear();
    fieldNames_.clear();
    if (!impl_) return;
    if (connection_.IsOpen() && connection_.Impl()->att == impl_->att)
        Discard(*impl_, true);
    else
        Forget(*impl_);
    impl_.reset();
}

int TCursor::FieldIndex(const QString& name) const {
    return IndexOfField(fieldNames_, name);
}

TField TCursor::FieldByName(const QString& name) const {
    const int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return Field(i);
}

TField TCursor::Field(int index) const {
    if (index < 0 || index >= fieldNames_.size())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    if (row_.isEmpty()) return TField(QVariant(), fieldNames_[index]);
    return TField(row_[index], fieldNames_[index]);
}
