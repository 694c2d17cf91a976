// Preparing a statement with its bound values, through the connection's kept statements.

#include "data/fb_database.h"
#include "data/fb_internal.h"

using namespace Firebird;
using namespace FbInternal;

namespace {

// The values of the named parameters in the order of the statement's "?". A name never bound is
// an error, not a NULL: a forgotten Param() would otherwise write or match NULL unnoticed.
QVariantList BoundValues(const QStringList& names, const QVariantMap& params) {
    QVariantList values;
    values.reserve(names.size());
    for (const QString& n : names) {
        const auto it = params.constFind(n);
        if (it == params.constEnd())
            throw EDatabaseError(
                QStringLiteral("The parameter :%1 was never given a value.").arg(n.toLower()));
        values.append(*it);
    }
    return values;
}

}  // namespace

QString FbInternal::ParamKey(const QString& name) {
    QString key = name.toUpper();
    if (key.startsWith(u':')) key.remove(0, 1);
    return key;
}

void FbInternal::Prepare(TPrepared& p, IAttachment* att, ITransaction* tra, const QString& sqlText,
                         const QStringList& names, const QVariantMap& params,
                         TStatementCache* cache) {
    const QVariantList values = BoundValues(names, params);
    TThrowStatus st;
    // Kept by their text as given: it goes to the engine in UTF-8 only when prepared.
    if (!cache || !cache->Take(sqlText, p)) {
        const QByteArray sql = sqlText.toUtf8();
        p.stmt.reset(att->prepare(&st, tra, static_cast<unsigned>(sql.size()), sql.constData(),
                                  kSqlDialect, IStatement::PREPARE_PREFETCH_METADATA));
        p.inDescribed.reset(p.stmt->getInputMetadata(&st));
        p.outMeta.reset(p.stmt->getOutputMetadata(&st));
        const unsigned outCount = p.outMeta->getCount(&st);
        for (unsigned i = 0; i < outCount; ++i)
            p.fieldNames.append(QString::fromUtf8(p.outMeta->getAlias(&st, i)));
        p.hasCursor = p.stmt->getFlags(&st) & IStatement::FLAG_HAS_CURSOR;
        if (cache) {
            const unsigned type = p.stmt->getType(&st);
            // Changing metadata while this attachment keeps statements on the same tables
            // fails with "object in use".
            if (type == isc_info_sql_stmt_ddl) cache->Clear(true);
            cache->Put(sqlText, p, type);
        }
    }
    const unsigned inCount = p.inDescribed->getCount(&st);
    if (inCount != static_cast<unsigned>(names.size()))
        throw EDatabaseError(
            QStringLiteral("The statement has %1 parameters but %2 named ones were found.")
                .arg(inCount)
                .arg(names.size()));
    if (!p.layout) p.layout = std::make_shared<TInputLayout>();
    BuildInput(p.input, p.inDescribed.get(), values, att, tra, *p.layout);

    p.outCount = static_cast<unsigned>(p.fieldNames.size());
    p.outBuf.assign(p.outMeta->getMessageLength(&st), 0);
}
