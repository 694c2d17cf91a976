/*
 * Keeps approved charges in an append-only file of JSON lines. Approved writes a full entry,
 * Recorded and Voided write a closing event for a reference, and Pending replays the file from the
 * top to find the approvals still open. Each write is forced to the disk before returning, and
 * closing the last open entry truncates the file.
 */
#include "payments/card_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// These key names must match FromJson's; a key that is missing reads back as 0, false or empty.
QJsonObject ToJson(const TCardCharge& c) {
    return {{"event", "approved"},
            {"reference", c.Reference},
            {"orderid", c.OrderId},
            {"deposit", c.IsDeposit},
            {"orderpmntid", c.OrderPmntId},
            {"payoptionid", c.PayOptionId},
            {"workerid", c.WorkerId},
            {"workstationid", c.WorkstationId},
            {"paid", c.Paid},
            {"authcode", c.AuthCode},
            {"transid", c.TransId},
            {"medianumber", c.MediaNumber},
            {"when", c.When.toString(Qt::ISODateWithMs)}};
}

TCardCharge FromJson(const QJsonObject& o) {
    TCardCharge c;
    c.Reference = o.value("reference").toString();
    c.OrderId = o.value("orderid").toInt();
    c.IsDeposit = o.value("deposit").toBool();
    c.OrderPmntId = o.value("orderpmntid").toInt();
    c.PayOptionId = o.value("payoptionid").toInt();
    c.WorkerId = o.value("workerid").toInt();
    c.WorkstationId = o.value("workstationid").toInt();
    c.Paid = o.value("paid").toDouble();
    c.AuthCode = o.value("authcode").toString();
    c.TransId = o.value("transid").toString();
    c.MediaNumber = o.value("medianumber").toString();
    c.When = QDateTime::fromString(o.value("when").toString(), Qt::ISODateWithMs);
    return c;
}

}  // namespace

bool TCardJournal::Append(const QByteArray& line) {
    QDir().mkpath(QFileInfo(file_).absolutePath());
    const QByteArray path = QFile::encodeName(file_);
    // The 0600 mode applies only when the file is created; O_APPEND puts every write at the file's
    // current end.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray bytes = line + '\n';
    qsizetype done = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped; an error
    // or a zero-byte write ends the loop, and the call then returns false.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) break;
        done += n;
    }
    // On the disk before the caller goes on: that is the whole point of the journal.
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool TCardJournal::Approved(const TCardCharge& charge) {
    return Append(QJsonDocument(ToJson(charge)).toJson(QJsonDocument::Compact));
}

// The closing event is written before the replay, so Pending already sees it. After approvals A
// and B, closing A leaves B pending and the file stays; closing B then empties the file.
void TCardJournal::Close(const QString& event, const QString& reference) {
    Append(QJsonDocument(QJsonObject{{"event", event}, {"reference", reference}})
               .toJson(QJsonDocument::Compact));
    // Nothing left to record: the file starts again empty.
    if (Pending().isEmpty()) {
        QFile f(file_);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
    }
}

void TCardJournal::Recorded(const QString& reference) {
    Close(QStringLiteral("recorded"), reference);
}

void TCardJournal::Voided(const QString& reference) {
    Close(QStringLiteral("voided"), reference);
}

QList<TCardCharge> TCardJournal::Pending() {
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<TCardCharge> pending;
    while (!f.atEnd()) {
        // A line cut short by a crash is not an entry.
        const QJsonObject o = QJsonDocument::fromJson(f.readLine().trimmed()).object();
        const QString event = o.value("event").toString();
        const QString reference = o.value("reference").toString();
        // An unparseable line gives an empty object, and its empty reference skips it here.
        if (reference.isEmpty()) continue;
        if (event == u"approved") {
            pending.append(FromJson(o));
        } else if (event == u"recorded" || event == u"voided") {
            // A close removes every earlier approval with that reference; an approval written
            // after the close is pending again.
            pending.removeIf([&](const TCardCharge& c) { return c.Reference == reference; });
        }
    }
    return pending;
}
