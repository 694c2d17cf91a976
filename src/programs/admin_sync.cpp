#include <QProcessEnvironment>

#include "data/admin_args.h"
#include "programs/admin.h"
#include "sync/store_sync.h"

namespace {

int Fail(QTextStream& err, int code, const QString& message) {
    err << "tillora-admin: sync: " << message << "\n";
    err.flush();
    return code;
}

// Each step as it ends, so that a long import shows where it is.
class TPrintedProgress : public ISyncProgress {
public:
    explicit TPrintedProgress(QTextStream& out) : out_(out) {}
    void StepStarted(int step, const QString& name) override {
        out_ << "Step " << step << "/" << kSyncStepCount << ": " << name << "\n";
        out_.flush();
    }

private:
    QTextStream& out_;
};

}  // namespace

// sync DATABASE STORE-DATABASE [--config FILE]: the store's reference rows and finished orders
// into DATABASE. The store is opened with the same login as DATABASE and only read.
int AdminSync(const QStringList& args, QTextStream& out, QTextStream& err) {
    QString error;
    const auto a = ParseAdminArgs(
        args, QSet<QString>{QStringLiteral("--config")} + kAdminLoginOptions, {}, &error);
    if (!a) return Fail(err, 2, error);
    if (a->positional.size() != 2)
        return Fail(err, 2, QStringLiteral("takes DATABASE STORE-DATABASE"));
    TAdminSettings loaded;
    if (!LoadAdminSettings(*a, loaded, &error)) return Fail(err, 1, error);
    const auto params =
        AdminDatabaseParams(*a, a->positional[0], QProcessEnvironment::systemEnvironment(), &error);
    if (!params) return Fail(err, 2, error);
    TFbConnection co;
    try {
        co.Open(*params);
    } catch (const EDatabaseError& e) {
        return Fail(err, 1,
                    QStringLiteral("cannot open %1: %2")
                        .arg(params->AttachString(), e.Message().simplified()));
    }
    TStoreSync sync(co);
    TPrintedProgress progress(out);
    const TSyncResult r = sync.Run({a->positional[1], params->user, params->password}, &progress);
    for (const QString& line : SyncReportLines(r)) out << line << "\n";
    out.flush();
    if (!r.Ok()) return Fail(err, 1, r.message.simplified());
    out << r.message << "\n";
    out.flush();
    return 0;
}
