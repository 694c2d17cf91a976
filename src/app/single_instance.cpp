#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <stdexcept>

#include <signal.h>
#include <unistd.h>

namespace {
struct InstanceRecord {
    qint32 pid;        // process of the copy admitted last
    qint32 count;      // admitted copies
    qint64 startTime;  // that process's start (TSingleInstance::ProcessStartTime)
};

// The fields of /proc/<pid>/stat after the name, which may itself hold blanks and brackets.
QList<QByteArray> StatFields(qint32 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');  // "pid (name) state ..."
    if (name < 0) return {};
    return line.mid(name + 2).split(' ');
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

qint64 TSingleInstance::ProcessStartTime(qint32 pid) {
    if (pid <= 0) return -1;
    // Field 22 of the stat line (starttime, clock ticks after boot), the 20th after the name.
    const QList<QByteArray> fields = StatFields(pid);
    if (fields.size() < 20) return -1;
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    return ok ? ticks : -1;
}

bool TSingleInstance::ProcessRuns(qint32 pid, qint64 startTime) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    const QList<QByteArray> fields = StatFields(pid);
    // A copy that was killed but not yet reaped by its parent (a zombie) runs no till.
    if (!fields.isEmpty() && fields.at(0) == "Z") return false;
    // The id may since have gone to another process: the start time tells them apart.
    const qint64 started = ProcessStartTime(pid);
    return started < 0 || startTime < 0 || started == startTime;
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
        lock.Record()->startTime = ProcessStartTime(lock.Record()->pid);
        lock.Record()->count = 1;
        counted_ = true;
    } else {
        if (memory_.error() != QSharedMemory::AlreadyExists)
            throw std::runtime_error(memory_.errorString().toStdString());
        // Cannot open the record (or one of another layout): end quietly.
        if (!memory_.attach() || memory_.size() < qsizetype(sizeof(InstanceRecord))) return true;
        RecordLock lock(memory_);
        if (!lock.Locked()) return true;
        InstanceRecord* r = lock.Record();
        // A record left behind by a copy that died without giving its count back.
        if (r->count > 0 && !ProcessRuns(r->pid, r->startTime)) r->count = 0;
        if (r->count < 0) r->count = 0;
        if (maxCopies_ > r->count) {
            r->pid = static_cast<qint32>(::getpid());
            r->startTime = ProcessStartTime(r->pid);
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
