#include "core/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <cstdio>
#include <functional>

// Debug output of our own categories is opt-in (QT_LOGGING_RULES); info and above by default.
Q_LOGGING_CATEGORY(lcApp, "tillora.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcData, "tillora.data", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "tillora.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBroker, "tillora.broker", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOrders, "tillora.orders", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPayments, "tillora.payments", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInventory, "tillora.inventory", QtInfoMsg)
Q_LOGGING_CATEGORY(lcClients, "tillora.clients", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDevices, "tillora.devices", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDocuments, "tillora.documents", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReports, "tillora.reports", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWeb, "tillora.web", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "tillora.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMail, "tillora.mail", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOrganizer, "tillora.organizer", QtInfoMsg)

namespace {

// Guards the installed log and every write, so that lines of different threads never mix.
// The handler reads the installed log under it too: a message on its way while the log is
// uninstalled finds it gone instead of a closed file.
QBasicMutex g_mutex;
TLog* g_active = nullptr;

// The expressions are made once and never destroyed: a message logged while static objects
// are torn down at exit must still find them.
const QRegularExpression& Re(const char* pattern, QRegularExpression::PatternOptions options =
                                                      QRegularExpression::CaseInsensitiveOption) {
    return *new QRegularExpression(QString::fromLatin1(pattern), options);
}

// Rebuilds text with each match of re replaced by what make returns for it.
QString ReplaceMatches(const QString& text, const QRegularExpression& re,
                       const std::function<QString(const QRegularExpressionMatch&)>& make) {
    QString out;
    qsizetype done = 0;
    auto it = re.globalMatch(text);
    if (!it.hasNext()) return text;
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(done, m.capturedStart() - done);
        out += make(m);
        done = m.capturedEnd();
    }
    out += QStringView(text).mid(done);
    return out;
}

bool PassesLuhn(const QString& digits) {
    int sum = 0;
    bool twice = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits[i].unicode() - '0';
        if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// Card numbers. A run of digits is one card number only in these shapes:
//  - 15 to 19 digits in one piece that pass the Luhn check. Shorter pieces are left alone:
//    EAN-13 barcodes and 14-digit trade item numbers are everyday content of our log, and
//    about one in ten of them passes Luhn by chance.
//  - 13 to 19 digits written in groups the way cards are printed or typed (a first group of
//    4, then groups of 4 to 6, the last of 3 to 6, split by single spaces or dashes) that
//    pass the Luhn check. A barcode is never written like that.
// The groups of a card may stand next to other numbers ("qty 2 4111 1111 1111 1111"), so
// every stretch of neighbouring groups is tried, the longest first. A masked number keeps its
// last four digits, which is what a receipt shows and what support asks for.
struct TDigitGroup {
    qsizetype start;
    qsizetype end;
};

bool IsCardShaped(const QString& text, const QList<TDigitGroup>& groups, qsizetype first,
                  qsizetype last, QString* digits) {
    digits->clear();
    for (qsizetype g = first; g <= last; ++g)
        *digits += QStringView(text).mid(groups[g].start, groups[g].end - groups[g].start);
    const qsizetype n = digits->size();
    if (first == last) return n >= 15 && n <= 19 && PassesLuhn(*digits);
    if (n < 13 || n > 19) return false;
    for (qsizetype g = first; g <= last; ++g) {
        const qsizetype len = groups[g].end - groups[g].start;
        if (g == first ? len != 4 : g == last ? len < 3 || len > 6 : len < 4 || len > 6)
            return false;
    }
    return PassesLuhn(*digits);
}

QString MaskCardNumbers(const QString& text) {
    static const QRegularExpression& runRe = Re("(?<![0-9])[0-9]+(?:[ -][0-9]+)*(?![0-9])");
    static const QRegularExpression& groupRe = Re("[0-9]+");
    return ReplaceMatches(text, runRe, [&](const QRegularExpressionMatch& m) {
        const QString run = m.captured();
        QList<TDigitGroup> groups;
        for (auto it = groupRe.globalMatch(run); it.hasNext();) {
            const auto g = it.next();
            groups.append({g.capturedStart(), g.capturedEnd()});
        }
        QString out;
        qsizetype done = 0;
        QString digits;
        for (qsizetype first = 0; first < groups.size();) {
            qsizetype last = groups.size() - 1;
            while (last >= first && !IsCardShaped(run, groups, first, last, &digits)) --last;
            if (last < first) {
                ++first;
                continue;
            }
            out += QStringView(run).mid(done, groups[first].start - done);
            out += QStringLiteral("***") + digits.right(4);
            done = groups[last].end;
            first = last + 1;
        }
        out += QStringView(run).mid(done);
        return out;
    });
}

const char* LevelName(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return "debug";
        case QtInfoMsg:
            return "info";
        case QtWarningMsg:
            return "warning";
        case QtCriticalMsg:
            return "error";
        case QtFatalMsg:
            return "fatal";
    }
    return "info";
}

QByteArray FormatLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    static const qint64 pid = QCoreApplication::applicationPid();
    // With the offset, lines stay in order across a change to or from summer time.
    const QDateTime now = QDateTime::currentDateTime();
    const QString time = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
    QString message = MaskSecrets(text);
    message.replace(QLatin1String("\r\n"), QLatin1String("\\n"))
        .replace(u'\n', QLatin1String("\\n"))
        .replace(u'\r', QLatin1String("\\n"));
    QByteArray line = time.toUtf8();
    line += ' ';
    line += LevelName(type);
    line += ' ';
    line += context.category ? context.category : "default";
    line += " [";
    line += QByteArray::number(pid);
    line += "] ";
    line += message.toUtf8();
    line += '\n';
    return line;
}

}  // namespace

QString MaskSecrets(const QString& text) {
    // PEM blocks, whole; one cut short by the end of the message is masked to the end.
    static const QRegularExpression& pemRe =
        Re("-----BEGIN ([A-Z0-9 ]+)-----.*?(?:-----END [A-Z0-9 ]+-----|$)",
           QRegularExpression::DotMatchesEverythingOption);
    // Magnetic stripe data, sentinels optional (some readers strip them): track 1
    // "%B<card>^<name>^<data>?" and track 2 ";<card>=<data>?". They go before card numbers so
    // that the name and the discretionary data go with the number.
    static const QRegularExpression& track1Re = Re("%?B[0-9]{12,19}\\^[^\\n?]*\\??", {});
    static const QRegularExpression& track2Re = Re(";?[0-9]{12,19}=[^\\s?]*\\??", {});
    // Our connection strings, "path;host;port;user;password": the password is everything after
    // the fourth separator (it may hold ";" itself); it ends at white space here, since a
    // message goes on after it.
    static const QRegularExpression& connectionRe =
        Re("([^\\s;]+;[^\\s;]*;[0-9]{0,5};[^\\s;]*;)\\S+", {});
    // name=value, name: value, "name":"value" for names that hold secrets ("password",
    // "EmailPassword", "CCTransKey", an HTTP Authorization header with its scheme ...). A
    // quoted value is masked inside its quotes.
    static const QRegularExpression& assignmentRe = Re(
        "([\\w.-]*(?:password|passwd|passphrase|pwd|secret|(?:api|trans|private|secret|access|"
        "auth)[_.-]?key|(?:auth|access|refresh)[_.-]?token|authorization)[\"']?[ \\t]*[=:][ \\t]*)"
        "(?:(?:basic|bearer|digest)[ \\t]+)?(?:\"((?:[^\"\\\\]|\\\\.)*)\"|'([^']*)'|[^\\s;&,]+)");
    // Switches of command lines ("-password x", "--pwd x") and the SQL form PASSWORD 'x'.
    // A bare word after "password" in prose is left: "Wrong password for admin" stays
    // readable.
    static const QRegularExpression& switchRe =
        Re("((?<![\\w-])--?(?:password|passwd|pwd|pass|pas)[ \\t]+)\\S+");
    static const QRegularExpression& sqlRe = Re("(\\bpassword[ \\t]+)'(?:[^']|'')*'");

    QString s = ReplaceMatches(text, pemRe, [](const QRegularExpressionMatch& m) {
        return QStringLiteral("-----BEGIN %1-----***-----END %1-----").arg(m.captured(1));
    });
    s = ReplaceMatches(s, track1Re, [](const auto&) { return QStringLiteral("***"); });
    s = ReplaceMatches(s, track2Re, [](const auto&) { return QStringLiteral("***"); });
    s = ReplaceMatches(s, connectionRe,
                       [](const QRegularExpressionMatch& m) { return m.captured(1) + "***"; });
    s = ReplaceMatches(s, assignmentRe, [](const QRegularExpressionMatch& m) {
        if (m.capturedStart(2) >= 0) return m.captured(1) + "\"***\"";
        if (m.capturedStart(3) >= 0) return m.captured(1) + "'***'";
        return m.captured(1) + "***";
    });
    s = ReplaceMatches(s, switchRe,
                       [](const QRegularExpressionMatch& m) { return m.captured(1) + "***"; });
    s = ReplaceMatches(s, sqlRe,
                       [](const QRegularExpressionMatch& m) { return m.captured(1) + "'***'"; });
    return MaskCardNumbers(s);
}

TLog::~TLog() {
    Uninstall();
}

bool TLog::OpenFile(QString* error) {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    // Unbuffered: each line goes to the operating system at once, so a crash of the program
    // does not take the last lines with it.
    auto file = std::make_unique<QFile>(path_);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path_, file->errorString());
        return false;
    }
    file_ = std::move(file);
    return true;
}

bool TLog::Install(const QString& folder, const TLogOptions& options, QString* error) {
    if (installed_) return file_ != nullptr;
    options_ = options;
    path_ = QDir(folder).filePath(QStringLiteral("Logs/tillora.log"));
    const bool opened = OpenFile(error);
    QMutexLocker lock(&g_mutex);
    previousLog_ = g_active;
    g_active = this;
    previousHandler_ = qInstallMessageHandler(&TLog::Handler);
    installed_ = true;
    return opened;
}

void TLog::Uninstall() {
    if (!installed_) return;
    QMutexLocker lock(&g_mutex);
    qInstallMessageHandler(previousHandler_);
    if (g_active == this) g_active = previousLog_;
    file_.reset();
    installed_ = false;
}

void TLog::Handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // A message raised while writing one (the file system complaining through Qt) must not
    // wait for the lock its own thread holds; it goes to standard error alone.
    thread_local bool writing = false;
    const QByteArray line = FormatLine(type, context, text);
    if (writing) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return;
    }
    writing = true;
    {
        QMutexLocker lock(&g_mutex);
        TLog* log = g_active;
        if (!log || log->options_.toStandardError || !log->file_) {
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            std::fflush(stderr);
        }
        if (log) log->Write(line);
    }
    writing = false;
}

void TLog::Write(const QByteArray& line) {
    if (!file_) return;
    const qint64 size = file_->size();
    if (size > 0 && size + line.size() > options_.maxFileBytes) Rotate();
    if (file_) file_->write(line);
}

void TLog::Rotate() {
    file_->close();
    auto numbered = [&](int n) { return path_ + u'.' + QString::number(n); };
    if (options_.keepFiles > 0) {
        QFile::remove(numbered(options_.keepFiles));
        for (int n = options_.keepFiles - 1; n >= 1; --n)
            QFile::rename(numbered(n), numbered(n + 1));
        QFile::rename(path_, numbered(1));
    } else {
        QFile::remove(path_);
    }
    // Should the file not open again, messages still reach standard error; the next Install
    // tries again.
    file_.reset();
    OpenFile(nullptr);
}
