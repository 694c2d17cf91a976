#include "data/fb_database.h"

#include "data/fb_errors.h"
#include "data/fb_internal.h"

#include <dlfcn.h>
#include <firebird/Interface.h>
#include <grp.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace Firebird;

static_assert(FbError::kDeadlock == isc_deadlock);
static_assert(FbError::kLockConflict == isc_lock_conflict);
static_assert(FbError::kUpdateConflict == isc_update_conflict);
static_assert(FbError::kConcurrentTransaction == isc_concurrent_transaction);
static_assert(FbError::kLockTimeout == isc_lock_timeout);
static_assert(FbError::kNoDup == isc_no_dup);
static_assert(FbError::kUniqueKeyViolation == isc_unique_key_violation);
static_assert(FbError::kReadOnlyTransaction == isc_read_only_trans);
static_assert(FbError::kNetworkError == isc_network_error);
static_assert(FbError::kNetReadError == isc_net_read_err);
static_assert(FbError::kNetWriteError == isc_net_write_err);
static_assert(FbError::kLostDbConnection == isc_lost_db_connection);
static_assert(FbError::kConnectionLost == isc_conn_lost);
static_assert(FbError::kShutdown == isc_shutdown);
static_assert(FbError::kAttachmentShutdown == isc_att_shutdown);
static_assert(FbError::kShutdownInProgress == isc_shutinprog);
static_assert(FbError::kBadDbHandle == isc_bad_db_handle);

namespace {

// Character set ids of the Firebird engine.
constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;
constexpr int kCharsetUtf8 = 4;
constexpr unsigned kSqlDialect = 3;
constexpr int kPageSize = 8192;
// A writer waits this long (seconds) for a row another workstation holds, then gets a lock
// conflict error instead of hanging the counter.
constexpr int kLockTimeoutSeconds = 30;
// How long the connection's standing read-only transaction serves before the next read starts a
// new one.
constexpr std::chrono::seconds kReaderLifetime{60};
constexpr unsigned kBlobSegment = 32768;
// An unreachable server fails the connect after this long instead of blocking the counter.
constexpr int kConnectTimeoutSeconds = 15;
// Longest text a VARCHAR parameter can carry.
constexpr qsizetype kMaxVaryingBytes = 32765;

// The folder that holds the engine's files as the package installed them.
QString SystemFirebirdRoot() {
    const QString configured = qEnvironmentVariable("TILLORA_FIREBIRD_SYSTEM_ROOT");
    if (!configured.isEmpty()) return configured;
#ifdef TILLORA_FIREBIRD_ROOT
    if (QFileInfo::exists(QStringLiteral(TILLORA_FIREBIRD_ROOT "/plugins"))) {
        return QStringLiteral(TILLORA_FIREBIRD_ROOT);
    }
#endif
    for (const QString& lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs)) {
        const QString dir = QStringLiteral("/usr/lib/%1/firebird/3.0").arg(lib);
        if (QFileInfo::exists(dir + QStringLiteral("/plugins"))) return dir;
    }
    return {};
}

// A folder of ours that only this user may change: the engine loads its plugins from there.
bool PrivateFolder(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0022) == 0;
}

// The embedded engine's configuration: the system's, in the shared mode. In its default
// mode the engine keeps a database file for the one process that opened it first, so the
// administration program could not read a store while its till is running.
QByteArray SharedModeConfig(const QString& systemRoot) {
    QByteArray text;
    QFile system(systemRoot + QStringLiteral("/firebird.conf"));
    if (system.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : system.readAll().split('\n')) {
            if (line.trimmed().toLower().startsWith("servermode")) continue;
            text += line + '\n';
        }
    }
    text += "\n# Several local programs share one database file.\nServerMode = SuperClassic\n";
    return text;
}

// Builds (or refreshes) the engine root for this user's processes: links to everything the
// package installed, and a configuration of our own.
QString PrepareEngineRoot(const QString& base) {
    const QString systemRoot = SystemFirebirdRoot();
    if (systemRoot.isEmpty()) return {};
    const QString root = base + QStringLiteral("/root");
    if (!PrivateFolder(root)) return {};
    const QDir sys(systemRoot);
    for (const QString& name : sys.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (name == QLatin1String("firebird.conf")) continue;
        const QString link = root + QLatin1Char('/') + name;
        const QString target = sys.filePath(name);
        if (QFileInfo(link).symLinkTarget() == QFileInfo(target).absoluteFilePath()) continue;
        QFile::remove(link);
        if (!QFile::link(target, link)) return {};
    }
    const QByteArray config = SharedModeConfig(systemRoot);
    QFile current(root + QStringLiteral("/firebird.conf"));
    if (!current.open(QIODevice::ReadOnly) || current.readAll() != config) {
        current.close();
        // Written whole and renamed, so a program starting at the same moment never reads
        // half a file.
        QSaveFile out(current.fileName());
        if (!out.open(QIODevice::WriteOnly) || out.write(config) != config.size() || !out.commit())
            return {};
    }
    return root;
}

// Every program on this machine that opens a local store file, whoever runs it, keeps the
// engine's locks for it in one folder: two lock folders would mean two lock tables for one file,
// and two writers that do not see each other. The folder belongs to the machine (root:firebird,
// setgid, 2770): a user opens local stores only as a member of the group firebird; anyone else
// is refused a local store with a message saying so (a store on the server stays open to them).
// Empty when this process may use the folder, else why not.
QString& SharedLockRefusal() {
    static QString refusal;
    return refusal;
}

// Makes the machine's lock folder when root may (the packages make it too).
void MakeSharedLockFolder(const QString& folder) {
    if (geteuid() != 0 || QFileInfo(folder).isDir()) return;
    if (!QDir().mkpath(folder)) return;
    const QByteArray path = QFile::encodeName(folder);
    if (const group* g = getgrnam("firebird")) {
        if (chown(path.constData(), 0, g->gr_gid) != 0) return;
    }
    chmod(path.constData(), 02770);
}

QString SharedLockProblem(const QString& folder) {
    MakeSharedLockFolder(folder);
    struct stat st {};
    if (stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral(
                   "it does not exist (the package tillora or tillora-admin makes "
                   "it, or as root: install -d -m 2770 -g firebird %1)")
            .arg(folder);
    // Only root may own it: a folder some user made could be taken away from the others.
    if (st.st_uid != 0 || (st.st_mode & 0002) != 0)
        return QStringLiteral("it is not root's, or anyone may write to it");
    if (access(QFile::encodeName(folder).constData(), R_OK | W_OK | X_OK) != 0)
        return QStringLiteral(
            "this user may not write to it (make the user a member of the "
            "group firebird, then log in again)");
    return {};
}

// Sets the embedded engine up before its first use in this process: the shared mode, and the
// machine's one lock folder above. A FIREBIRD set by the administrator is left as it is; a
// FIREBIRD_LOCK of the environment is not. A process that may not use the machine's folder (it
// then opens no local store) keeps its client's few files in a folder of its own user.
void PrepareEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString shared = QStringLiteral(TILLORA_ENGINE_LOCK_FOLDER);
        SharedLockRefusal() = SharedLockProblem(shared);
        if (SharedLockRefusal().isEmpty()) qputenv("FIREBIRD_LOCK", QFile::encodeName(shared));
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        base = base.isEmpty() ? QString() : base + QStringLiteral("/tillora/firebird");
        if (base.isEmpty() || !PrivateFolder(base)) {
            base = QDir::temp().filePath(QStringLiteral("tillora-firebird-%1").arg(geteuid()));
            if (!PrivateFolder(base)) return;
        }
        if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
            const QString root = PrepareEngineRoot(base);
            if (!root.isEmpty()) qputenv("FIREBIRD", QFile::encodeName(root));
        }
        if (!SharedLockRefusal().isEmpty()) {
            const QString own = base + QStringLiteral("/lock");
            if (PrivateFolder(own)) qputenv("FIREBIRD_LOCK", QFile::encodeName(own));
        }
    });
}

std::atomic<bool> gEngineLoaded{false};

IMaster* Master() {
    static IMaster* master = [] {
        PrepareEnvironment();
        IMaster* m = fb_get_master_interface();
        gEngineLoaded = true;
        return m;
    }();
    return master;
}

IUtil* Util() {
    return Master()->getUtilInterface();
}

}  // namespace

void RequireLocalEngine(const TDbParams& db) {
    if (!db.host.isEmpty()) return;
    Master();
    if (SharedLockRefusal().isEmpty()) return;
    throw EDatabaseError(
        QStringLiteral("The local store %1 is not opened: every program opens a local store "
                       "with the machine's lock folder %2, and %3.")
            .arg(db.database, QStringLiteral(TILLORA_ENGINE_LOCK_FOLDER), SharedLockRefusal()));
}

namespace {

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

EDatabaseError MakeError(IStatus* status) {
    char buffer[4096];
    buffer[0] = 0;
    Util()->formatStatus(buffer, sizeof(buffer), status);
    QString text = QString::fromUtf8(buffer).trimmed();
    const intptr_t* v = status->getErrors();
    const int sqlCode = isc_sqlcode(v);
    long firstGds = 0;
    bool lost = false;
    for (int i = 0; v[i] != isc_arg_end;) {
        const intptr_t tag = v[i];
        if (tag == isc_arg_gds) {
            if (!firstGds) firstGds = static_cast<long>(v[i + 1]);
            if (EDatabaseError::IsLostConnectionCode(static_cast<long>(v[i + 1]))) lost = true;
        }
        i += (tag == isc_arg_cstring) ? 3 : 2;
    }
    if (text.isEmpty()) text = QStringLiteral("Database error %1").arg(firstGds);
    return EDatabaseError(text, sqlCode, firstGds, lost);
}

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

ITransaction* StartTransaction(IAttachment* att, bool readOnly) {
    static const std::vector<unsigned char> ro = BuildTpb(true);
    static const std::vector<unsigned char> rw = BuildTpb(false);
    const auto& tpb = readOnly ? ro : rw;
    TThrowStatus st;
    return att->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
}

void QuietRollback(ITransaction* tra) {
    if (!tra) return;
    TQuietStatus st;
    tra->rollback(&st);
    if (st.Failed()) tra->release();
}

void QuietDetach(IAttachment* att) {
    if (!att) return;
    TQuietStatus st;
    att->detach(&st);
    if (st.Failed()) att->release();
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

QByteArray ReadBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id) {
    TThrowStatus st;
    TRef<IBlob> blob(att->openBlob(&st, tra, &id, 0, nullptr));
    QByteArray data;
    std::vector<char> buffer(kBlobSegment);
    for (;;) {
        unsigned len = 0;
        const int r = blob->getSegment(&st, kBlobSegment, buffer.data(), &len);
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
            data.append(buffer.data(), static_cast<qsizetype>(len));
        else
            break;
    }
    blob->close(&st);
    blob.take();
    return data;
}

ISC_QUAD WriteBlob(IAttachment* att, ITransaction* tra, const QByteArray& data) {
    TThrowStatus st;
    ISC_QUAD id{};
    TRef<IBlob> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    qsizetype pos = 0;
    while (pos < data.size()) {
        const unsigned len = static_cast<unsigned>(std::min<qsizetype>(data.size() - pos, 65535));
        blob->putSegment(&st, len, data.constData() + pos);
        pos += len;
    }
    blob->close(&st);
    blob.take();
    return id;
}

QDate DecodeDate(ISC_DATE d) {
    unsigned y = 0, m = 0, day = 0;
    Util()->decodeDate(d, &y, &m, &day);
    return QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(day));
}

QTime DecodeTime(ISC_TIME t) {
    unsigned h = 0, m = 0, s = 0, frac = 0;
    Util()->decodeTime(t, &h, &m, &s, &frac);
    return QTime(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s),
                 static_cast<int>(frac / 10));
}

ISC_DATE EncodeDate(const QDate& d) {
    return Util()->encodeDate(static_cast<unsigned>(d.year()), static_cast<unsigned>(d.month()),
                              static_cast<unsigned>(d.day()));
}

ISC_TIME EncodeTime(const QTime& t) {
    return Util()->encodeTime(static_cast<unsigned>(t.hour()), static_cast<unsigned>(t.minute()),
                              static_cast<unsigned>(t.second()),
                              static_cast<unsigned>(t.msec()) * 10);
}

QVariant Scaled(qint64 v, int scale, bool wide) {
    if (scale < 0) return static_cast<double>(v) / std::pow(10.0, -scale);
    if (scale > 0) return static_cast<double>(v) * std::pow(10.0, scale);
    if (wide) return QVariant::fromValue<qlonglong>(v);
    return static_cast<int>(v);
}

// Reads one row of an output message into values.
QVariantList ReadRow(IMessageMetadata* meta, const unsigned char* buf, IAttachment* att,
                     ITransaction* tra) {
    TThrowStatus st;
    const unsigned count = meta->getCount(&st);
    QVariantList row;
    row.reserve(static_cast<qsizetype>(count));
    for (unsigned i = 0; i < count; ++i) {
        const unsigned type = meta->getType(&st, i) & ~1u;
        const unsigned char* p = buf + meta->getOffset(&st, i);
        const short isNull = *reinterpret_cast<const short*>(buf + meta->getNullOffset(&st, i));
        if (isNull) {
            row.append(QVariant());
            continue;
        }
        const int scale = meta->getScale(&st, i);
        const unsigned charset = meta->getCharSet(&st, i) & 0xFF;
        switch (type) {
            case SQL_TEXT: {
                const unsigned len = meta->getLength(&st, i);
                if (charset == kCharsetOctets) {
                    row.append(QByteArray(reinterpret_cast<const char*>(p), len));
                } else {
                    QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), len);
                    qsizetype end = s.size();
                    while (end > 0 && s[end - 1] == u' ') --end;
                    s.truncate(end);
                    row.append(s);
                }
                break;
            }
            case SQL_VARYING: {
                unsigned short len = 0;
                std::memcpy(&len, p, sizeof(len));
                const char* data = reinterpret_cast<const char*>(p + sizeof(len));
                if (charset == kCharsetOctets)
                    row.append(QByteArray(data, len));
                else
                    row.append(QString::fromUtf8(data, len));
                break;
            }
            case SQL_SHORT: {
                ISC_SHORT v;
                std::memcpy(&v, p, sizeof(v));
                row.append(Scaled(v, scale, false));
                break;
            }
            case SQL_LONG: {
                ISC_LONG v;
                std::memcpy(&v, p, sizeof(v));
                row.append(Scaled(v, scale, false));
                break;
            }
            case SQL_INT64: {
                ISC_INT64 v;
                std::memcpy(&v, p, sizeof(v));
                row.append(Scaled(v, scale, true));
                break;
            }
            case SQL_FLOAT: {
                float v;
                std::memcpy(&v, p, sizeof(v));
                row.append(static_cast<double>(v));
                break;
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double v;
                std::memcpy(&v, p, sizeof(v));
                row.append(v);
                break;
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP v;
                std::memcpy(&v, p, sizeof(v));
                row.append(QDateTime(DecodeDate(v.timestamp_date), DecodeTime(v.timestamp_time)));
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE v;
                std::memcpy(&v, p, sizeof(v));
                row.append(DecodeDate(v));
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME v;
                std::memcpy(&v, p, sizeof(v));
                row.append(DecodeTime(v));
                break;
            }
            case SQL_BOOLEAN:
                row.append(*p != 0);
                break;
            case SQL_BLOB: {
                ISC_QUAD id;
                std::memcpy(&id, p, sizeof(id));
                const QByteArray data = ReadBlob(att, tra, id);
                if (meta->getSubType(&st, i) == isc_blob_text && charset != kCharsetOctets)
                    row.append(QString::fromUtf8(data));
                else
                    row.append(data);
                break;
            }
            case SQL_NULL:
                row.append(QVariant());
                break;
            default:
                throw EDatabaseError(
                    QStringLiteral("Column %1 has a type this program cannot read (%2).")
                        .arg(QString::fromUtf8(meta->getAlias(&st, i)))
                        .arg(type));
        }
    }
    return row;
}

bool IsIntegerType(QMetaType::Type t) {
    switch (t) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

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

void BuildInput(TInputMessage& msg, IMessageMetadata* described, const QVariantList& values,
                IAttachment* att, ITransaction* tra, TInputLayout& layout) {
    TThrowStatus st;
    if (layout.described.empty()) {
        const unsigned n = described->getCount(&st);
        layout.described.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            auto& d = layout.described[i];
            d.type = described->getType(&st, i) & ~1u;
            d.subType = described->getSubType(&st, i);
            d.length = described->getLength(&st, i);
            d.charset = described->getCharSet(&st, i) & 0xFF;
        }
    }
    const auto count = static_cast<unsigned>(layout.described.size());
    if (count == 0) return;

    // What goes into each slot, once the types are known.
    struct TSlot {
        enum Kind { Null, Text, Bytes, Int64, Double, Bool, Timestamp, Date, Time, Blob } kind;
        QByteArray bytes;
        qint64 i = 0;
        double d = 0;
        QDateTime ts;
        QDate date;
        QTime time;
        ISC_QUAD blob{};
    };
    std::vector<TSlot> items(count);
    std::vector<TParamShape> shapes(count);

    for (unsigned i = 0; i < count; ++i) {
        const QVariant& v = values[static_cast<qsizetype>(i)];
        TSlot& s = items[i];
        TParamShape& shape = shapes[i];
        const TParamShape& d = layout.described[i];
        const unsigned target = d.type;
        const bool targetText = target == SQL_TEXT || target == SQL_VARYING;
        if (v.isNull() || !v.isValid()) {
            s.kind = TSlot::Null;
            continue;
        }
        const auto t = static_cast<QMetaType::Type>(v.metaType().id());
        if (target == SQL_BLOB) {
            s.kind = TSlot::Blob;
            s.blob = WriteBlob(
                att, tra, t == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
            shape = {SQL_BLOB, d.subType, sizeof(ISC_QUAD), 0};
            continue;
        }
        if (t == QMetaType::Bool) {
            if (target == SQL_BOOLEAN) {
                s.kind = TSlot::Bool;
                s.i = v.toBool() ? 1 : 0;
                shape = {SQL_BOOLEAN, 0, sizeof(FB_BOOLEAN), 0};
                continue;
            }
            if (targetText) {
                s.kind = TSlot::Text;
                s.bytes = v.toBool() ? "1" : "0";
            } else {
                s.kind = TSlot::Int64;
                s.i = v.toBool() ? 1 : 0;
            }
        } else if (IsIntegerType(t)) {
            s.kind = TSlot::Int64;
            s.i = v.toLongLong();
        } else if (t == QMetaType::Double || t == QMetaType::Float) {
            s.kind = TSlot::Double;
            s.d = v.toDouble();
        } else if (t == QMetaType::QDateTime) {
            s.kind = TSlot::Timestamp;
            s.ts = v.toDateTime().toLocalTime();
        } else if (t == QMetaType::QDate) {
            s.kind = TSlot::Date;
            s.date = v.toDate();
        } else if (t == QMetaType::QTime) {
            s.kind = TSlot::Time;
            s.time = v.toTime();
        } else if (t == QMetaType::QByteArray) {
            s.kind = TSlot::Bytes;
            s.bytes = v.toByteArray();
        } else {
            s.kind = TSlot::Text;
            s.bytes = v.toString().toUtf8();
        }

        if ((s.kind == TSlot::Text || s.kind == TSlot::Bytes) && s.bytes.size() > kMaxVaryingBytes)
            throw EDatabaseError(
                QStringLiteral("Parameter %1: a text of %2 bytes is longer than a text "
                               "parameter can be (%3 bytes); only a blob column takes it.")
                    .arg(i + 1)
                    .arg(s.bytes.size())
                    .arg(kMaxVaryingBytes));
        switch (s.kind) {
            case TSlot::Text:
            case TSlot::Bytes: {
                const auto size = static_cast<unsigned>(std::max<qsizetype>(1, s.bytes.size()));
                // Into a text column, text that fits goes at the column's length; longer text
                // goes at its own, and the server refuses it as too long.
                const unsigned length = targetText && size <= d.length ? d.length : size;
                shape = {SQL_VARYING, 0, length,
                         s.kind == TSlot::Text ? static_cast<unsigned>(kCharsetUtf8)
                         : targetText          ? d.charset
                                               : static_cast<unsigned>(kCharsetNone)};
                break;
            }
            case TSlot::Int64:
                shape = {SQL_INT64, 0, sizeof(ISC_INT64), 0};
                break;
            case TSlot::Double:
                shape = {SQL_DOUBLE, 0, sizeof(double), 0};
                break;
            case TSlot::Timestamp:
                shape = {SQL_TIMESTAMP, 0, sizeof(ISC_TIMESTAMP), 0};
                break;
            case TSlot::Date:
                shape = {SQL_TYPE_DATE, 0, sizeof(ISC_DATE), 0};
                break;
            case TSlot::Time:
                shape = {SQL_TYPE_TIME, 0, sizeof(ISC_TIME), 0};
                break;
            default:
                break;
        }
    }

    if (!layout.meta || layout.shapes != shapes) {
        TRef<IMetadataBuilder> builder(described->getBuilder(&st));
        for (unsigned i = 0; i < count; ++i) {
            const TParamShape& shape = shapes[i];
            if (shape.type == 0) continue;  // NULL: as described
            builder->setType(&st, i, shape.type);
            if (shape.type == SQL_BLOB) builder->setSubType(&st, i, shape.subType);
            builder->setLength(&st, i, shape.length);
            if (shape.type == SQL_VARYING) builder->setCharSet(&st, i, shape.charset);
            builder->setScale(&st, i, 0);
        }
        layout.meta.reset(builder->getMetadata(&st));
        IMessageMetadata* meta = layout.meta.get();
        layout.offsets.resize(count);
        layout.nullOffsets.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            layout.offsets[i] = meta->getOffset(&st, i);
            layout.nullOffsets[i] = meta->getNullOffset(&st, i);
        }
        layout.length = meta->getMessageLength(&st);
        layout.shapes = std::move(shapes);
    }

    layout.meta->addRef();
    msg.meta.reset(layout.meta.get());
    msg.buffer.assign(layout.length, 0);
    unsigned char* buf = msg.buffer.data();
    for (unsigned i = 0; i < count; ++i) {
        const TSlot& s = items[i];
        unsigned char* p = buf + layout.offsets[i];
        const short nullFlag = s.kind == TSlot::Null ? -1 : 0;
        std::memcpy(buf + layout.nullOffsets[i], &nullFlag, sizeof(nullFlag));
        switch (s.kind) {
            case TSlot::Null:
                break;
            case TSlot::Text:
            case TSlot::Bytes: {
                const unsigned short len = static_cast<unsigned short>(s.bytes.size());
                std::memcpy(p, &len, sizeof(len));
                std::memcpy(p + sizeof(len), s.bytes.constData(), len);
                break;
            }
            case TSlot::Int64: {
                const ISC_INT64 v = s.i;
                std::memcpy(p, &v, sizeof(v));
                break;
            }
            case TSlot::Double:
                std::memcpy(p, &s.d, sizeof(s.d));
                break;
            case TSlot::Bool:
                *p = s.i ? FB_TRUE : FB_FALSE;
                break;
            case TSlot::Timestamp: {
                ISC_TIMESTAMP v;
                v.timestamp_date = EncodeDate(s.ts.date());
                v.timestamp_time = EncodeTime(s.ts.time());
                std::memcpy(p, &v, sizeof(v));
                break;
            }
            case TSlot::Date: {
                const ISC_DATE v = EncodeDate(s.date);
                std::memcpy(p, &v, sizeof(v));
                break;
            }
            case TSlot::Time: {
                const ISC_TIME v = EncodeTime(s.time);
                std::memcpy(p, &v, sizeof(v));
                break;
            }
            case TSlot::Blob:
                std::memcpy(p, &s.blob, sizeof(s.blob));
                break;
        }
    }
}

struct TRunResult {
    QStringList fieldNames;
    QList<QVariantList> rows;
    int affected = 0;
};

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

QString ParamKey(const QString& name) {
    QString key = name.toUpper();
    if (key.startsWith(u':')) key.remove(0, 1);
    return key;
}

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

// Work that lets go of what a lost attachment left, on a thread of its own: the server of a
// killed attachment may never answer, and the caller must not wait with it. The jobs run one
// after the other in the order they came (a cursor's before its attachment's detach, as on the
// caller's thread). At exit the process waits for them a while (LostWork's own end comes before
// the client library's): a job still at work while the library is torn down would crash.
class TLostWork {
public:
    void Run(std::function<void()> job) {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        if (state_->working) return;
        state_->working = true;
        // The state is the thread's too: a job that outlives the wait at exit still finds it.
        std::thread([state = state_] { Work(*state); }).detach();
    }
    ~TLostWork() { Wait(); }
    void Wait() {
        std::unique_lock lock(state_->mutex);
        state_->done.wait_for(lock, std::chrono::seconds(2), [&] { return !state_->working; });
    }

private:
    struct TState {
        std::mutex mutex;
        std::condition_variable done;
        std::deque<std::function<void()>> jobs;
        bool working = false;
    };
    static void Work(TState& state) {
        std::unique_lock lock(state.mutex);
        while (!state.jobs.empty()) {
            std::function<void()> job = std::move(state.jobs.front());
            state.jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        state.working = false;
        state.done.notify_all();
    }
    std::shared_ptr<TState> state_ = std::make_shared<TState>();
};

TLostWork& LostWork() {
    static TLostWork work;
    return work;
}

// What is left of an attachment found lost: its transactions, its kept statements and the
// attachment itself, let go on a thread of their own (TFbConnection::DropLostAttachment).
struct TLostAttachment {
    std::vector<ITransaction*> transactions;
    TStatementCache statements;
    IAttachment* att = nullptr;

    void LetGo() {
        for (ITransaction* t : transactions) QuietRollback(t);
        transactions.clear();
        statements.Clear(false);
        QuietDetach(std::exchange(att, nullptr));
    }
};

// Raises FbException or EDatabaseError. With a cache, a statement prepared before is taken from
// it and a new one is kept there.
void Prepare(TPrepared& p, IAttachment* att, ITransaction* tra, const QString& sqlText,
             const QStringList& names, const QVariantMap& params,
             TStatementCache* cache = nullptr) {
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

}  // namespace

struct TFbConnectionImpl {
    IAttachment* att = nullptr;
    TStatementCache statements;

    // The reads outside a transaction, and the read-only transactions the program asks for, run
    // in one standing read-only transaction. Every transaction the engine starts writes the
    // database's header page, and its end the transaction inventory page, each a forced write:
    // a read in a transaction of its own cost two writes to the disk. Read committed, so each
    // statement sees what was committed when it started; a read-only read-committed transaction
    // holds back neither garbage collection nor the sweep, so it may stay open while the till
    // is idle. It is renewed after kReaderLifetime all the same, and ended on any error in it.
    ITransaction* Reader() {
        const auto now = std::chrono::steady_clock::now();
        if (reader_ && now - readerSince_ > kReaderLifetime) EndReader();
        if (!reader_) {
            reader_ = StartTransaction(att, true);
            readerSince_ = now;
        }
        return reader_;
    }
    // Rolls the standing transaction back (nothing to undo: it only read).
    void EndReader() {
        QuietRollback(reader_);
        reader_ = nullptr;
    }
    // The attachment is gone: the standing transaction is handed over, to be let go with it.
    ITransaction* TakeReader() { return std::exchange(reader_, nullptr); }
    // Transactions of statements that found the attachment gone, let go with it.
    std::vector<ITransaction*> lost;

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
    ITransaction* reader_ = nullptr;
    std::chrono::steady_clock::time_point readerSince_;
};

struct TFbTransactionImpl {
    ITransaction* tra = nullptr;
    bool reader = false;  // the connection's standing read-only transaction, lent
};

namespace {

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
    auto undo = [&] {
        if (reader)
            conn.Impl()->EndReader();
        else if (own)
            QuietRollback(tra);
    };
    try {
        tra = reader ? conn.Impl()->Reader()
                     : (own ? StartTransaction(att, readOnly) : explicitTra->Impl()->tra);
        TThrowStatus st;
        TPrepared p;
        Prepare(p, att, tra, sqlText, names, params, &conn.Impl()->statements);
        cached = p.cached;
        result.fieldNames = p.fieldNames;
        IMessageMetadata* out = p.outMeta.get();
        if (p.hasCursor) {
            TRef<IResultSet> rs(p.stmt->openCursor(&st, tra, p.InMeta(), p.InBuffer(), out, 0));
            while (rs->fetchNext(&st, p.outBuf.data()) == IStatus::RESULT_OK)
                result.rows.append(ReadRow(out, p.outBuf.data(), att, tra));
            rs->close(&st);
            rs.take();
            // What the server counts for a select: the rows fetched.
            result.affected = static_cast<int>(result.rows.size());
        } else {
            p.stmt->execute(&st, tra, p.InMeta(), p.InBuffer(), p.outCount ? out : nullptr,
                            p.outCount ? p.outBuf.data() : nullptr);
            if (p.outCount) result.rows.append(ReadRow(out, p.outBuf.data(), att, tra));
            result.affected = static_cast<int>(p.stmt->getAffectedRecords(&st));
        }
        if (!p.cached) p.Free(false);
        if (own && !reader) {
            tra->commit(&st);
            tra = nullptr;
        }
    } catch (const FbException& e) {
        EDatabaseError error = MakeError(e.getStatus());
        if (!error.IsConnectionLost()) {
            undo();
            if (cached) conn.Impl()->statements.Drop(sqlText);
        } else if (own && !reader && tra) {
            // Asked nothing more here: DropLostAttachment lets it go with its attachment.
            conn.Impl()->lost.push_back(tra);
        }
        throw error;
    } catch (...) {
        undo();
        if (cached) conn.Impl()->statements.Drop(sqlText);
        throw;
    }
    return result;
}

// Runs a statement and, when the attachment turns out to be gone, lets the connection's lost
// handler act before the error goes on. A reading statement outside a transaction is tried
// once more when the handler has opened the connection again: nothing of it can have run.
TRunResult RunWithLostCheck(TFbConnection& conn, const QString& sql, const QStringList& names,
                            const QVariantMap& params) {
    const bool retryable = !conn.InTransaction() && IsReadStatement(sql);
    bool readOnly = retryable;
    try {
        try {
            return RunStatement(conn, sql, names, params, readOnly);
        } catch (const EDatabaseError& e) {
            // A SELECT from a procedure that writes: its read-only transaction was rolled
            // back, so it runs once more in a writing one.
            if (!readOnly || e.GdsCode() != FbError::kReadOnlyTransaction) throw;
            readOnly = false;
            return RunStatement(conn, sql, names, params, false);
        }
    } catch (const EDatabaseError& e) {
        if (!e.IsConnectionLost()) throw;
        conn.DropLostAttachment();
        conn.ReportLost(e);
        if (!retryable || !conn.IsOpen()) throw;
    }
    return RunStatement(conn, sql, names, params, readOnly);
}

std::vector<unsigned char> BuildDpb(const TDbParams& p, bool create) {
    TThrowStatus st;
    TRef<IXpbBuilder> dpb(Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    if (!p.user.isEmpty()) dpb->insertString(&st, isc_dpb_user_name, p.user.toUtf8().constData());
    if (!p.password.isEmpty())
        dpb->insertString(&st, isc_dpb_password, p.password.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    if (!p.host.isEmpty()) dpb->insertInt(&st, isc_dpb_connect_timeout, kConnectTimeoutSeconds);
    if (create) {
        dpb->insertInt(&st, isc_dpb_page_size, kPageSize);
        dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(&st, isc_dpb_sql_dialect, static_cast<int>(kSqlDialect));
    }
    const unsigned char* b = dpb->getBuffer(&st);
    return std::vector<unsigned char>(b, b + dpb->getBufferLength(&st));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool EDatabaseError::IsLostConnectionCode(long gdsCode) {
    using namespace FbError;
    switch (gdsCode) {
        case kNetworkError:
        case kNetReadError:
        case kNetWriteError:
        case kLostDbConnection:
        case kConnectionLost:
        case kShutdown:
        case kAttachmentShutdown:
        case kShutdownInProgress:
        case kBadDbHandle:
            return true;
        default:
            return false;
    }
}

bool IsLockConflict(const EDatabaseError& e) {
    using namespace FbError;
    switch (e.GdsCode()) {
        case kDeadlock:
        case kLockConflict:
        case kUpdateConflict:
        case kConcurrentTransaction:
            return true;
        default:
            return false;
    }
}

bool IsDuplicateKey(const EDatabaseError& e) {
    return e.GdsCode() == FbError::kNoDup || e.GdsCode() == FbError::kUniqueKeyViolation;
}

bool EDatabaseError::IsConnectionLost() const {
    return lost_ || IsLostConnectionCode(gdsCode_);
}

QString TDbParams::AttachString() const {
    if (host.isEmpty()) return database;
    QString s = host;
    if (port > 0) s += u'/' + QString::number(port);
    return s + u':' + database;
}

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
    const bool hasHost = head.size() > 1 && !head.startsWith(u'/') && !head.startsWith(u'.') &&
                         !head.contains(u'\\');
    if (!hasHost) {
        p.database = t;
        return p;
    }
    p.database = t.mid(colon + 1);
    const qsizetype slash = head.indexOf(u'/');
    p.host = slash < 0 ? head : head.left(slash);
    if (slash >= 0) {
        bool ok = false;
        const QString port = head.mid(slash + 1);
        p.port = port.toInt(&ok);
        if (!ok || p.port <= 0 || p.port > 65535) {
            if (error) *error = QStringLiteral("'%1' is not a valid port number").arg(port);
            return std::nullopt;
        }
    }
    if (p.host.isEmpty() || p.database.isEmpty()) {
        if (error) *error = QStringLiteral("'%1' is not a database (host:path or path).").arg(t);
        return std::nullopt;
    }
    return p;
}

// ---------------------------------------------------------------------------------------------

TFbConnection::TFbConnection() : impl_(std::make_unique<TFbConnectionImpl>()) {}

TFbConnection::~TFbConnection() {
    try {
        Close();
    } catch (...) {
    }
}

void TFbConnection::Open(const TDbParams& params) {
    Close();
    params_ = params;
    RequireLocalEngine(params);
    try {
        const auto dpb = BuildDpb(params, false);
        TThrowStatus st;
        IProvider* provider = Master()->getDispatcher();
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
        IProvider* provider = Master()->getDispatcher();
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
    if (!t->reader) QuietRollback(t->tra);
    t->tra = nullptr;
    activeTransaction_ = nullptr;
}

void TFbConnection::Close() {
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
        if (t->tra && !t->reader) lost->transactions.push_back(t->tra);
        t->tra = nullptr;
        activeTransaction_ = nullptr;
    }
    if (ITransaction* reader = impl_->TakeReader()) lost->transactions.push_back(reader);
    lost->transactions.insert(lost->transactions.end(), impl_->lost.begin(), impl_->lost.end());
    impl_->lost.clear();
    lost->statements.Swap(impl_->statements);
    lost->att = std::exchange(impl_->att, nullptr);
    LostWork().Run([lost] { lost->LetGo(); });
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
    return RunWithLostCheck(*this, sql, {}, {}).affected;
}

// ---------------------------------------------------------------------------------------------

TFbTransaction::TFbTransaction(TFbConnection& connection, bool readOnly)
    : connection_(connection), impl_(std::make_unique<TFbTransactionImpl>()) {
    if (!connection.IsOpen())
        throw EDatabaseError(QStringLiteral("The database connection is not open."));
    if (connection.activeTransaction_)
        throw EDatabaseError(QStringLiteral("A transaction is already active on this connection."));
    try {
        impl_->tra = readOnly ? connection.Impl()->Reader()
                              : StartTransaction(connection.Impl()->att, readOnly);
        impl_->reader = readOnly;
    } catch (const FbException& e) {
        EDatabaseError error = MakeError(e.getStatus());
        if (error.IsConnectionLost()) {
            connection.DropLostAttachment();
            connection.ReportLost(error);
        }
        throw error;
    }
    connection.activeTransaction_ = this;
}

TFbTransaction::~TFbTransaction() {
    if (IsActive()) Rollback();
}

bool TFbTransaction::IsActive() const {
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
    if (!IsActive()) return;
    // The reads failed: the standing transaction goes too, and the next read starts anew.
    if (impl_->reader)
        connection_.Impl()->EndReader();
    else
        QuietRollback(impl_->tra);
    impl_->tra = nullptr;
    connection_.activeTransaction_ = nullptr;
}

// ---------------------------------------------------------------------------------------------

QString TField::AsString() const {
    if (IsNull()) return {};
    const QVariant& v = value_;
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

int TField::AsInteger() const {
    return static_cast<int>(AsInt64());
}

qint64 TField::AsInt64() const {
    if (IsNull()) return 0;
    const QVariant& v = value_;
    if (v.typeId() == QMetaType::Double) return static_cast<qint64>(std::llround(v.toDouble()));
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return v.toLongLong();
}

double TField::AsFloat() const {
    if (IsNull()) return 0;
    bool ok = false;
    const double d = value_.toDouble(&ok);
    return ok ? d : 0;
}

bool TField::AsBoolean() const {
    if (IsNull()) return false;
    const QVariant& v = value_;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toUpper();
        if (s == u"T" || s == u"Y" || s == u"TRUE" || s == u"YES") return true;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0;
    }
    return v.toDouble() != 0;
}

QDateTime TField::AsDateTime() const {
    if (IsNull()) return {};
    const QVariant& v = value_;
    if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QTime) return QDateTime(QDate(1899, 12, 30), v.toTime());
    if (v.typeId() == QMetaType::QString) return QDateTime::fromString(v.toString(), Qt::ISODate);
    return v.toDateTime();
}

QByteArray TField::AsBytes() const {
    if (IsNull()) return {};
    if (value_.typeId() == QMetaType::QString) return value_.toString().toUtf8();
    return value_.toByteArray();
}

// ---------------------------------------------------------------------------------------------

TQuery::TQuery(TFbConnection& connection, const QString& sql) : connection_(connection) {
    SetSQL(sql);
}

void TQuery::SetSQL(const QString& sql) {
    Close();
    sql_ = sql;
    params_.clear();
}

QStringList TQuery::ParamNames() const {
    QStringList names;
    TranslateNamedParams(sql_, &names);
    names.removeDuplicates();
    return names;
}

void TQuery::SetParam(const QString& name, const QVariant& value) {
    params_.insert(ParamKey(name), value);
}

void TQuery::ClearParams() {
    params_.clear();
}

void TQuery::Open() {
    ExecSQL();
}

int TQuery::ExecSQL() {
    Close();
    const auto [translated, names] = connection_.Impl()->Translate(sql_);
    TRunResult r = RunWithLostCheck(connection_, translated, names, params_);
    fieldNames_ = r.fieldNames;
    rows_ = std::move(r.rows);
    current_ = 0;
    active_ = true;
    return r.affected;
}

void TQuery::Close() {
    active_ = false;
    rows_.clear();
    fieldNames_.clear();
    current_ = 0;
}

namespace {
int IndexOfField(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].size() == name.size() && names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
}  // namespace

int TQuery::FieldIndex(const QString& name) const {
    return IndexOfField(fieldNames_, name);
}

TField TQuery::FieldByName(const QString& name) const {
    const int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return Field(i);
}

TField TQuery::Field(int index) const {
    if (index < 0 || index >= fieldNames_.size())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    if (Eof()) return TField(QVariant(), fieldNames_[index]);
    return TField(rows_[current_][index], fieldNames_[index]);
}

// ---------------------------------------------------------------------------------------------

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
    LostWork().Run([cursor] { Discard(*cursor, false); });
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

// ---------------------------------------------------------------------------------------------

namespace {
bool IsParamStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool IsParamChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}
}  // namespace

QString TranslateNamedParams(const QString& sql, QStringList* names) {
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // Quoted text or identifier; a doubled quote stays inside it.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const qsizetype end = std::min(j + 1, n);
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            if (j < 0) j = n;
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            out += QStringLiteral("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && IsParamStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && IsParamChar(sql[j])) ++j;
            if (names) names->append(sql.mid(i + 1, j - i - 1).toUpper());
            out += u'?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

QList<TScriptStatement> TScriptRunner::Split(const QString& script) {
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<TScriptStatement> result;
    QString term = QStringLiteral(";");
    const qsizetype n = script.size();
    qsizetype i = 0;
    int line = 1;
    qsizetype start = -1;  // first character of the statement being read
    int startLine = 0;

    auto advance = [&](qsizetype to) {
        for (qsizetype k = i; k < to && k < n; ++k)
            if (script[k] == u'\n') ++line;
        i = to;
    };

    while (i < n) {
        const QChar c = script[i];
        if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            qsizetype j = script.indexOf(u'\n', i);
            advance(j < 0 ? n : j);
            continue;
        }
        if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            const int commentLine = line;
            const qsizetype j = script.indexOf(QStringLiteral("*/"), i + 2);
            if (j < 0)
                throw EDatabaseError(QStringLiteral("Script line %1: the comment is never closed.")
                                         .arg(commentLine));
            advance(j + 2);
            continue;
        }
        if (start < 0 && c.isSpace()) {
            advance(i + 1);
            continue;
        }
        if (start < 0) {
            start = i;
            startLine = line;
        }
        if (c == u'\'' || c == u'"') {
            const int quoteLine = line;
            qsizetype j = i + 1;
            for (;;) {
                j = script.indexOf(c, j);
                if (j < 0)
                    throw EDatabaseError(
                        QStringLiteral("Script line %1: the quoted text is never closed.")
                            .arg(quoteLine));
                if (j + 1 < n && script[j + 1] == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            advance(j + 1);
            continue;
        }
        if (QStringView(script).mid(i).startsWith(term, Qt::CaseInsensitive)) {
            const QString sql = script.mid(start, i - start).trimmed();
            advance(i + term.size());
            start = -1;
            const auto m = setTerm.match(sql);
            if (m.hasMatch()) {
                term = m.captured(1);
                continue;
            }
            if (!sql.isEmpty()) result.append({sql, startLine});
            continue;
        }
        advance(i + 1);
    }
    if (start >= 0) {
        const QString rest = script.mid(start).trimmed();
        throw EDatabaseError(
            QStringLiteral("Script line %1: the statement is not ended by \"%2\": %3")
                .arg(startLine)
                .arg(term, rest.left(80)));
    }
    return result;
}

namespace {
// Commands of the interactive SQL tool that have no meaning here: every statement commits by
// itself and the connection already speaks dialect 3 in UTF8.
bool IsClientCommand(const QString& sql) {
    static const QRegularExpression re(
        QStringLiteral("^(COMMIT(\\s+WORK)?|SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL)\\b.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(sql).hasMatch();
}
}  // namespace

QList<TScriptError> TScriptRunner::Run(const QString& script, bool stopOnError) {
    const QList<TScriptStatement> statements = Split(script);
    QList<TScriptError> errors;
    for (const TScriptStatement& s : statements) {
        if (IsClientCommand(s.sql)) continue;
        try {
            connection_.ExecuteDirect(s.sql);
        } catch (const EDatabaseError& e) {
            if (stopOnError)
                throw EDatabaseError(
                    QStringLiteral("Script line %1: %2").arg(s.line).arg(e.Message()), e.SqlCode(),
                    e.GdsCode(), e.IsConnectionLost());
            errors.append({s.line, s.sql, e.Message()});
        }
    }
    return errors;
}

QString LikeContains(const QString& text) {
    QString escaped;
    for (const QChar c : text.toLower()) {
        if (c == u'%' || c == u'_' || c == u'\\') escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

Firebird::IMaster* FbMaster() {
    return Master();
}

void PinEngineLibraries(const TDbParams& db) {
    static std::atomic<bool> pinned{false};
    if (!db.host.isEmpty() || pinned) return;
    const QString root = qEnvironmentVariable("FIREBIRD");
    for (const char* name :
         {"plugins/libEngine12.so", "plugins/libudr_engine.so", "intl/libfbintl.so"}) {
        const QByteArray path = QFile::encodeName(root + u'/' + QLatin1String(name));
        // Only what is loaded already; the handle is let go of at once, the library stays.
        if (void* handle = dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) {
            dlclose(handle);
            if (std::strstr(name, "Engine")) pinned = true;
        }
    }
}

bool FbEngineLoaded() {
    return gEngineLoaded;
}

void FbWaitForLostWork() {
    LostWork().Wait();
}

EDatabaseError FbStatusError(Firebird::IStatus* status) {
    return MakeError(status);
}
