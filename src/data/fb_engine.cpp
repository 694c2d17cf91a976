// The engine: the client library, the root folder the embedded engine runs from, the lock
// folder of local stores, and keeping the engine's libraries loaded until the end.

#include "data/fb_database.h"
#include "data/fb_internal.h"

#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <atomic>
#include <cstring>
#include <mutex>

using namespace Firebird;
using namespace FbInternal;

namespace {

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

}  // namespace

Firebird::IUtil* FbInternal::Util() {
    return Master()->getUtilInterface();
}

void RequireLocalEngine(const TDbParams& db) {
    if (!db.host.isEmpty()) return;
    Master();
    if (SharedLockRefusal().isEmpty()) return;
    throw EDatabaseError(
        QStringLiteral("The local store %1 is not opened: every program opens a local store "
                       "with the machine's lock folder %2, and %3.")
            .arg(db.database, QStringLiteral(TILLORA_ENGINE_LOCK_FOLDER), SharedLockRefusal()));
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
