#pragma once

#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <memory>

class QLocalServer;

// One copy of the program per installation folder.
//
// The instance record is a small block of shared memory named after the full path of the
// executable: the number of admitted copies and the process id of the copy that was admitted
// last. A copy that is refused asks the admitted one, through a local socket of the same name,
// to bring its window to the front, and ends. A copy started from another folder has another
// name and runs on its own.
//
// Unlike a bare counter, the record also remembers the admitted process, by id and start time:
// when that process is gone (it crashed or was killed and never gave its count back), even if its
// id has since gone to another process, the next start is admitted instead of being refused for
// ever.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // key: normally the executable's full path (InstanceKey()); maxCopies: 1 for the program.
    explicit TSingleInstance(const QString& key, int maxCopies = 1, QObject* parent = nullptr);
    ~TSingleInstance() override;  // gives the count back when this copy was counted

    // True when this copy must end (another one runs). Raises std::runtime_error when the
    // shared block cannot be created at all.
    bool AnotherCopyRuns();

    bool Counted() const { return counted_; }
    // Number of admitted copies as the record says now (tests).
    int Count();

    // The key of the installation: the executable's path, separators left as they are.
    static QString InstanceKey(const QString& executablePath);

    // When process pid started (clock ticks after boot), -1 when unknown.
    static qint64 ProcessStartTime(qint32 pid);
    // True when process pid runs and is the one that started at startTime (not a later
    // process that was given the same id); a zombie does not run. An unknown start time
    // compares equal.
    static bool ProcessRuns(qint32 pid, qint64 startTime);

Q_SIGNALS:
    // Another start of the same installation asked this copy to come to the front.
    void RaiseRequested();

private:
    void Release();
    void Listen();
    static void AskToRaise(const QString& serverName);

    QString key_;
    int maxCopies_;
    QSharedMemory memory_;
    bool counted_ = false;
    std::unique_ptr<QLocalServer> server_;
};
