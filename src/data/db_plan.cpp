/*
 * Opens a separate UTF8 attachment with a read-only, read-committed transaction and prepares
 * statements on it only to read the engine's plan; nothing is bound or run. The constructor builds
 * the attachment and then the transaction and keeps both in TStatementPlansImpl, whose destructor
 * ends them in reverse order. Plan translates named parameters with TranslateNamedParams, prepares
 * in dialect 3 inside that one transaction and frees the statement again.
 */
#include "data/db_plan.h"

#include "data/fb_internal.h"

using namespace Firebird;

struct TStatementPlansImpl {
    IAttachment* att = nullptr;
    ITransaction* tra = nullptr;

    // The transaction is rolled back before the attachment it belongs to is detached. A successful
    // rollback or detach already lets go of the interface, so release is called only when the call
    // failed.
    ~TStatementPlansImpl() {
        TQuietStatus st;
        if (tra) {
            tra->rollback(&st);
            if (st.Failed()) tra->release();
        }
        if (att) {
            TQuietStatus st2;
            att->detach(&st2);
            if (st2.Failed()) att->release();
        }
    }
};

TStatementPlans::TStatementPlans(const TDbParams& db)
    : impl_(std::make_unique<TStatementPlansImpl>()) {
    RequireLocalEngine(db);
    IXpbBuilder* dpb = nullptr;
    IXpbBuilder* tpb = nullptr;
    IProvider* provider = nullptr;
    try {
        TThrowStatus st;
        dpb = FbMaster()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        if (!db.user.isEmpty())
            dpb->insertString(&st, isc_dpb_user_name, db.user.toUtf8().constData());
        if (!db.password.isEmpty())
            dpb->insertString(&st, isc_dpb_password, db.password.toUtf8().constData());
        provider = FbMaster()->getDispatcher();
        impl_->att = provider->attachDatabase(&st, db.AttachString().toUtf8().constData(),
                                              dpb->getBufferLength(&st), dpb->getBuffer(&st));
        PinEngineLibraries(db);
        tpb = FbMaster()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
        // A read-only, read-committed transaction is all that preparing needs; it takes no locks
        // on the tables it plans.
        tpb->insertTag(&st, isc_tpb_read);
        tpb->insertTag(&st, isc_tpb_read_committed);
        tpb->insertTag(&st, isc_tpb_rec_version);
        impl_->tra =
            impl_->att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    } catch (const FbException& e) {
        if (provider) provider->release();
        if (dpb) dpb->dispose();
        if (tpb) tpb->dispose();
        throw FbStatusError(e.getStatus());
    }
    // On success only the attachment and transaction in impl_ live on; the helpers are no longer
    // needed.
    provider->release();
    dpb->dispose();
    tpb->dispose();
}

TStatementPlans::~TStatementPlans() = default;

QString TStatementPlans::Plan(const QString& sql, bool detailed) {
    QStringList names;
    const QByteArray text = TranslateNamedParams(sql, &names).toUtf8();
    IStatement* stmt = nullptr;
    try {
        TThrowStatus st;
        // PREPARE_PREFETCH_DETAILED_PLAN fetches the plan at prepare time, so getPlan can give
        // either form without another round trip.
        stmt = impl_->att->prepare(&st, impl_->tra, static_cast<unsigned>(text.size()),
                                   text.constData(), 3, IStatement::PREPARE_PREFETCH_DETAILED_PLAN);
        const char* plan = stmt->getPlan(&st, detailed);
        // A statement with no plan gives an empty string; trimming drops the whitespace around the
        // engine's text.
        const QString out = plan ? QString::fromUtf8(plan).trimmed() : QString();
        stmt->free(&st);
        return out;
    } catch (const FbException& e) {
        // free was not reached or failed: release drops the statement without asking the engine
        // again.
        if (stmt) stmt->release();
        throw FbStatusError(e.getStatus());
    }
}
