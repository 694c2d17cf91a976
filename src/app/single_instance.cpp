#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <stdexcept>

#include <signal.h>
#include <unistd.h>

namespace {
struct InstanceRecord {
    qint32 pid;    // process of the copy admitted last
    qint32 count;  // admitted copies
};

bool ProcessAlive(qint32 pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // A copy that was killed but not yet reaped by its parent (a zombie) runs no till.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');  // "pid (name) state ..."
        if (name > 0 && name + 2 < line.size() && line.at(name + 2) == 'Z') return false;
    }
    return true;
}

QString NameOf(const QString& key, const char* what) {
    const QByteArray h = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("tillora-%1-%2").arg(QLatin1String(what), QLatin1String(h.left(16)));
}

// Holds the record's lock for a scope.
class RecordLock {
public:
    explicit RecordLock(QSharedMemory& m) : m_(m), locked_(m.lock()) {}
    ~RecordLock() {
        if (locked_) m_.unlock();
    }
    bool Locked() const { return locked_; }
    InstanceRecord* Record() { return static_cast<InstanceRecord*>(m_.data()); }

private:
    QSharedMemory& m_;
    bool locked_;
};
}  // namespace

TSingleInstance::TSingleInstance(const QString& key, int maxCopies, QObject* parent)
    : QObject(parent), key_(key), maxCopies_(maxCopies) {
    memory_.setKey(NameOf(key, "record"));
}

TSingleInstance::~TSingleInstance() {
    Release();
}

QString TSingleInstance::InstanceKey(const QString& executablePath) {
    return executablePath;
}

bool TSingleInstance::AnotherCopyRuns() {
    const QString serverName = NameOf(key_, "raise");
    if (memory_.create(sizeof(InstanceRecord))) {
        RecordLock lock(memory_);
        if (!lock.Locked()) return true;
        lock.Record()->pid = static_cast<qint32>(::getpid());
        lock.Record()->count = 1;
        counted_ = true;
    } else {
        if (memory_.error() != QSharedMemory::AlreadyExists)
            throw std::runtime_error(memory_.errorString().toStdString());
        if (!memory_.attach()) return true;  // cannot open the record: end quietly
        RecordLock lock(memory_);
        if (!lock.Locked()) return true;
        InstanceRecord* r = lock.Record();
        // A record left behind by a copy that died without giving its count back.
        if (r->count > 0 && !ProcessAlive(r->pid)) r->count = 0;
        if (r->count < 0) r->count = 0;
        if (maxCopies_ > r->count) {
            r->pid = static_cast<qint32>(::getpid());
            ++r->count;
            counted_ = true;
        } else {
            counted_ = false;
        }
    }
    if (!counted_) {
        AskToRaise(serverName);
        return true;
    }
    Listen();
    return false;
}

int TSingleInstance::Count() {
    if (!memory_.isAttached() && !memory_.attach()) return 0;
    RecordLock lock(memory_);
    if (!lock.Locked()) return 0;
    return lock.Record()->count;
}

void TSingleInstance::Listen() {
    const QString serverName = NameOf(key_, "raise");
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName)) {
        // A socket file left behind by a copy that died.
        QLocalServer::removeServer(serverName);
        server_->listen(serverName);
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("raise")) Q_EMIT RaiseRequested();
                s->disconnectFromServer();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void TSingleInstance::AskToRaise(const QString& serverName) {
    QLocalSocket s;
    s.connectToServer(serverName);
    if (!s.waitForConnected(1000)) return;
    s.write("raise\n");
    s.waitForBytesWritten(1000);
    s.waitForDisconnected(1000);
}

void TSingleInstance::Release() {
    server_.reset();
    if (!memory_.isAttached()) return;
    if (counted_) {
        RecordLock lock(memory_);
        if (lock.Locked() && lock.Record()->count > 0) --lock.Record()->count;
        counted_ = false;
    }
    memory_.detach();
}
