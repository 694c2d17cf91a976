#include "data/db_service.h"

#include <ibase.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <mutex>
#include <vector>

#include "data/fb_internal.h"

using namespace Firebird;

namespace {

// The service manager where the database is: the engine in this process for a local file.
QByteArray ServiceManagerName(const TDbParams& db) {
    if (db.host.isEmpty()) return "service_mgr";
    QString s = db.host;
    if (db.port > 0) s += u'/' + QString::number(db.port);
    return (s + QStringLiteral(":service_mgr")).toUtf8();
}

// Starts one service action and collects its output until it has finished. start fills the
// action's parameter block.
TServiceResult RunService(const TDbParams& db,
                          const std::function<void(IXpbBuilder*, ThrowStatusWrapper*)>& start) {
    TServiceResult r;
    try {
        RequireLocalEngine(db);
    } catch (const EDatabaseError& e) {
        r.error = e.Message();
        return r;
    }
    IService* svc = nullptr;
    IXpbBuilder* attach = nullptr;
    IXpbBuilder* action = nullptr;
    try {
        TThrowStatus st;
        IUtil* util = FbMaster()->getUtilInterface();
        attach = util->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
        if (!db.user.isEmpty())
            attach->insertString(&st, isc_spb_user_name, db.user.toUtf8().constData());
        if (!db.password.isEmpty())
            attach->insertString(&st, isc_spb_password, db.password.toUtf8().constData());
        IProvider* provider = FbMaster()->getDispatcher();
        svc = provider->attachServiceManager(&st, ServiceManagerName(db).constData(),
                                             attach->getBufferLength(&st), attach->getBuffer(&st));
        provider->release();
        PinEngineLibraries(db);

        action = util->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        start(action, &st);
        svc->start(&st, action->getBufferLength(&st), action->getBuffer(&st));

        const unsigned char receive[] = {isc_info_svc_line};
        std::vector<unsigned char> buffer(32 * 1024);
        // The output comes a line a query; an empty line is its end. Under load a query may
        // answer that no line is ready yet (or only a timeout): the service still runs then,
        // and taking that for its end let a backup report success before its file was whole.
        for (bool finished = false; !finished;) {
            svc->query(&st, 0, nullptr, sizeof(receive), receive,
                       static_cast<unsigned>(buffer.size()), buffer.data());
            const unsigned char* p = buffer.data();
            const unsigned char* end = p + buffer.size();
            bool progressed = false;
            bool waiting = false;
            while (p < end && *p != isc_info_end && !finished) {
                if (*p == isc_info_svc_line && p + 3 <= end) {
                    const int length = p[1] | (p[2] << 8);
                    p += 3;
                    if (length == 0) {
                        finished = true;
                    } else if (p + length > end) {
                        break;
                    } else {
                        r.lines.append(QString::fromUtf8(reinterpret_cast<const char*>(p), length));
                        p += length;
                        progressed = true;
                    }
                } else if (*p == isc_info_data_not_ready || *p == isc_info_svc_timeout ||
                           *p == isc_info_truncated) {
                    waiting = true;
                    ++p;
                } else {
                    break;
                }
            }
            // An answer without a line, without the end and without "not ready" is one this
            // loop cannot read: it ends rather than asking for ever.
            if (!finished && !progressed && !waiting) finished = true;
            if (!finished && !progressed && waiting) QThread::msleep(20);
        }
        r.ok = true;
    } catch (const FbException& e) {
        r.error = FbStatusError(e.getStatus()).Message();
    }
    if (action) action->dispose();
    if (attach) attach->dispose();
    if (svc) {
        TQuietStatus quiet;
        svc->detach(&quiet);
        if (quiet.Failed()) svc->release();
    }
    return r;
}

}  // namespace

TServiceResult BackupDatabase(const TDbParams& db, const QString& file) {
    TServiceResult r = RunService(db, [&](IXpbBuilder* spb, ThrowStatusWrapper* st) {
        spb->insertTag(st, isc_action_svc_backup);
        spb->insertString(st, isc_spb_dbname, db.database.toUtf8().constData());
        spb->insertString(st, isc_spb_bkp_file, file.toUtf8().constData());
        spb->insertTag(st, isc_spb_verbose);
    });
    if (r.ok && db.host.isEmpty()) {
        if (!QFileInfo::exists(file)) {
            r.ok = false;
            r.error = QStringLiteral("the backup file was not written");
        } else {
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    return r;
}

TServiceResult RestoreDatabase(const QString& file, const TDbParams& db, bool replace) {
    if (db.host.isEmpty() && !replace && QFileInfo::exists(db.database)) {
        TServiceResult r;
        r.error = QStringLiteral("%1 exists (replace it with --replace)").arg(db.database);
        return r;
    }
    return RunService(db, [&](IXpbBuilder* spb, ThrowStatusWrapper* st) {
        spb->insertTag(st, isc_action_svc_restore);
        spb->insertString(st, isc_spb_bkp_file, file.toUtf8().constData());
        spb->insertString(st, isc_spb_dbname, db.database.toUtf8().constData());
        spb->insertInt(st, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
        spb->insertTag(st, isc_spb_verbose);
    });
}

TValidation ValidateDatabase(const TDbParams& db) {
    TValidation v;
    v.run = RunService(db, [&](IXpbBuilder* spb, ThrowStatusWrapper* st) {
        spb->insertTag(st, isc_action_svc_validate);
        spb->insertString(st, isc_spb_dbname, db.database.toUtf8().constData());
    });
    if (!v.run.ok) return v;
    // A relation or index with damage ends with its count ("... : 3 ERRORS found"); a damaged
    // page the engine could not place under one is only an "Error:" line.
    static const QRegularExpression counted(QStringLiteral("(\\d+) ERRORS? found"),
                                            QRegularExpression::CaseInsensitiveOption);
    int loose = 0;
    for (const QString& line : v.run.lines) {
        const auto m = counted.match(line);
        if (m.hasMatch())
            v.errors += m.captured(1).toInt();
        else if (line.contains(QStringLiteral("error"), Qt::CaseInsensitive) ||
                 line.contains(QStringLiteral("corrupt"), Qt::CaseInsensitive))
            ++loose;
    }
    if (v.errors == 0) v.errors = loose;
    v.sound = v.errors == 0;
    return v;
}

bool SetWritesUnforced(const TDbParams& db, QString* error) {
    IXpbBuilder* dpb = nullptr;
    IProvider* provider = nullptr;
    IAttachment* att = nullptr;
    bool ok = false;
    try {
        RequireLocalEngine(db);
    } catch (const EDatabaseError& e) {
        if (error) *error = e.Message();
        return false;
    }
    try {
        TThrowStatus st;
        dpb = FbMaster()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        if (!db.user.isEmpty())
            dpb->insertString(&st, isc_dpb_user_name, db.user.toUtf8().constData());
        if (!db.password.isEmpty())
            dpb->insertString(&st, isc_dpb_password, db.password.toUtf8().constData());
        dpb->insertInt(&st, isc_dpb_force_write, 0);
        provider = FbMaster()->getDispatcher();
        att = provider->attachDatabase(&st, db.AttachString().toUtf8().constData(),
                                       dpb->getBufferLength(&st), dpb->getBuffer(&st));
        PinEngineLibraries(db);
        att->detach(&st);
        att = nullptr;
        ok = true;
    } catch (const FbException& e) {
        if (error) *error = FbStatusError(e.getStatus()).Message();
    }
    if (att) {
        TQuietStatus quiet;
        att->detach(&quiet);
        if (quiet.Failed()) att->release();
    }
    if (provider) provider->release();
    if (dpb) dpb->dispose();
    return ok;
}

namespace {
constexpr unsigned kShutdownTimeoutMs = 10000;
}  // namespace

void ShutdownEngine() {
    // Once, and one caller at a time: the end of main and a signal's thread may both get here.
    static std::mutex mutex;
    static bool done = false;
    std::lock_guard lock(mutex);
    if (done || !FbEngineLoaded()) return;
    done = true;
    // What lets go of a lost attachment still talks to the engine: it ends first.
    FbWaitForLostWork();
    IProvider* provider = FbMaster()->getDispatcher();
    TQuietStatus st;
    // Bounded: an engine thread that never ends must not hold the program's end for ever.
    provider->shutdown(&st, kShutdownTimeoutMs, fb_shutrsn_app_stopped);
    provider->release();
}
