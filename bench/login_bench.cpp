// Password-only login among 50 workers whose passwords are argon2id hashes at the program's
// cost: the lookup that checks every hash (the baseline) against the lookup through this
// workstation's tags, once every worker has logged in here. Prints seconds per lookup and the
// ratio to the baseline.
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "core/password_hash.h"
#include "core/password_lookup.h"

namespace {
constexpr int kWorkers = 50;

double Seconds(int iterations, const QList<TPasswordCandidate>& workers, const QString& password,
               TPasswordTags* tags, int& checks) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) FindWorkerByPassword(workers, password, tags, &checks);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / iterations;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    SetWorkerPasswordHashCost(TPasswordHashCost::Interactive);
    std::printf("hashing %d passwords at the program's cost...\n", kWorkers);
    QList<TPasswordCandidate> workers;
    TPasswordTags tags(dir.path() + u'/');
    for (int i = 1; i <= kWorkers; ++i) {
        const QString pw = QStringLiteral("worker-%1-pw").arg(i);
        workers.append({i, HashWorkerPassword(pw)});
        tags.Remember(i, workers.last().storedHash, pw);
    }

    int checks = 0;
    const double baseline = Seconds(2, workers, QStringLiteral("wrong"), nullptr, checks);
    std::printf("%-36s %9.4f s  %2d hashes checked  (baseline)\n", "wrong password, every hash",
                baseline, checks);
    const struct {
        const char* name;
        QString password;
    } cases[] = {{"wrong password, tags", QStringLiteral("wrong")},
                 {"last worker's password, tags", QStringLiteral("worker-50-pw")},
                 {"first worker's password, tags", QStringLiteral("worker-1-pw")}};
    for (const auto& c : cases) {
        const double s = Seconds(20, workers, c.password, &tags, checks);
        std::printf("%-36s %9.4f s  %2d hashes checked  %8.4f x baseline\n", c.name, s, checks,
                    s / baseline);
    }
    return 0;
}
