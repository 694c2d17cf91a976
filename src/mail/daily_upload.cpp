/*
 * Builds the daily sales CSV from the database and sends it to an FTP server through libcurl, with
 * TLS required. UploadSettingsOf gathers the server, credentials, folder, file pattern, CA file
 * and number formats. UploadDailySales checks the file name expanded from the date tags, builds
 * the file, then hands it to UploadToServer. UploadToServer streams the bytes from memory through
 * ReadChunk, passes protocol lines to status through DebugLine and polls the cancel flag through
 * Progress. Every failure comes back as text in TUploadResult.
 */
#include "mail/daily_upload.h"

#include <curl/curl.h>

#include <QLocale>
#include <QUrl>
#include <cmath>

#include "core/money.h"
#include "core/verified_https.h"
#include "data/fb_database.h"
#include "dataimport/export_file.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

TUploadSettings UploadSettingsOf(const SettingsStore& store, const TPrefs& prefs,
                                 const TProgramSettings& program) {
    TUploadSettings s;
    s.host = program.Main.FTPSite.trimmed();
    // A blank port falls back to "21", and a blank file name keeps the struct's default pattern.
    s.port = program.Main.FTPPort.trimmed().isEmpty() ? QStringLiteral("21")
                                                      : program.Main.FTPPort.trimmed();
    s.user = program.Main.FTPUserName;
    s.password = program.Main.FTPUserPassword;
    s.remoteFolder = program.Main.FTPRemoteFolder.trimmed();
    if (!program.Main.FTPFileName.trimmed().isEmpty())
        s.fileName = program.Main.FTPFileName.trimmed();
    // The CA file comes from the settings store, not from the program settings; when it is empty,
    // curl's default authorities are used.
    s.caFile = store.ReadString(QStringLiteral("DailySalesUpload"), QStringLiteral("CAFile"), {});
    s.decimals = program.Currency.Decimals();
    s.invQtyFormat = prefs.InvQtyFormat;
    return s;
}

namespace {

QString FormatDatePattern(const QString& pattern, const QDateTime& now) {
    QString out;
    const QDate d = now.date();
    const QTime t = now.time();
    // Letters are read in runs of the same letter with case ignored, so "yyyy" is one run of 4 and
    // "MM" one run of 2; each run produces one field.
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c) ++run;
        const auto two = [&](int v, bool pad) {
            return pad ? QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')) : QString::number(v);
        };
        switch (c.unicode()) {
            case u'y':
                // A run of one or two letters gives the year modulo 100, padded to two digits; a
                // longer run gives the full year number.
                out += run <= 2 ? two(d.year() % 100, true) : QString::number(d.year());
                break;
            // Here "m" is the month; minutes use "n".
            case u'm':
                out += two(d.month(), run >= 2);
                break;
            case u'd':
                out += two(d.day(), run >= 2);
                break;
            case u'h':
                out += two(t.hour(), run >= 2);
                break;
            case u'n':
                out += two(t.minute(), run >= 2);
                break;
            case u's':
                out += two(t.second(), run >= 2);
                break;
            // Any other run, such as "-" or "_", is copied unchanged.
            default:
                out += pattern.mid(i, run);
                break;
        }
        i += run;
    }
    return out;
}

// A CSV cell: marked when a spreadsheet would run it, quoted when it holds a separator, a quote
// or a line break (always when asked), quotes doubled.
QString CsvCell(const QString& text, bool quote) {
    QString s = GuardCell(text);
    if (!quote && !s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') &&
        !s.contains(u'\r'))
        return s;
    return u'"' + s.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString Money(double v, int decimals) {
    // Rounds to the given number of decimals with nearbyint, then writes a rounded zero as plain
    // 0. For example, -0.001 with 2 decimals becomes -0.1, nearbyint gives -0, and the cell reads
    // "0.00" rather than "-0.00".
    const double scale = std::pow(10.0, decimals);
    const double r = std::nearbyint(v * scale) / scale;
    return QString::number(r == 0 ? 0.0 : r, 'f', decimals);
}

}  // namespace

QString ExpandDateTags(const QString& text, const QDateTime& now) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        // Text before each "<" is copied as it is, the part up to the next ">" is formatted, and
        // scanning resumes after the ">". For example, "s<hh>-x.csv" at 9 in the morning gives
        // "s09-x.csv".
        const qsizetype open = text.indexOf(u'<', i);
        if (open < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        // When close is negative the last tag never closes, so the rest of the text is formatted
        // as its pattern and the loop ends.
        const qsizetype close = text.indexOf(u'>', open + 1);
        const QString pattern =
            close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
        out += FormatDatePattern(pattern, now);
        if (close < 0) break;
        i = close + 1;
    }
    return out;
}

std::optional<QString> DailySalesFileName(const QString& pattern, const QDateTime& now,
                                          QString* error) {
    const QString name = ExpandDateTags(pattern, now).trimmed();
    // The name is trimmed after expansion, so a pattern that expands to only spaces counts as
    // empty.
    bool plain = !name.isEmpty() && name != u"." && name != u"..";
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 32 || c.unicode() == 127) plain = false;
    if (!plain) {
        if (error)
            *error =
                QStringLiteral("The upload file name \"%1\" is not a plain file name.").arg(name);
        return std::nullopt;
    }
    return name;
}

QByteArray BuildDailySalesCsv(TFbConnection& co, int zsiteId, int decimals,
                              const QString& invQtyFormat) {
    QStringList lines{
        QStringLiteral("\"menuitem_number\",\"menuitem_name\",\"Price\",\"SumOfsales_qty\","
                       "\"SumOfsales_total\"")};
    QString qtyFormat = invQtyFormat;
    // Commas are removed from the quantity format before FormatQty runs with "." as the separator.
    qtyFormat.remove(u',');
    // One line per item and price over the day's orders of positive total.
    TCursor c(co,
              "select i.code, i.name, m.price, sum(m.qty), sum(m.price * m.qty) "
              "from SOrder o join MenuItem m on m.orderid = o.orderid "
              "join Item i on i.itemid = m.itemid "
              "where o.zsiteid = :zsiteid and o.total > 0 "
              "group by i.code, i.name, m.itemid, m.price order by i.code, m.itemid, m.price");
    // Grouping also by m.itemid keeps two items that share a code and name on separate lines, and
    // ordering by itemid and price gives those lines a fixed order.
    c.Param("zsiteid", zsiteId).Open();
    while (c.Next())
        lines << CsvCell(c.Field(0).AsString(), false) + u',' +
                     CsvCell(c.Field(1).AsString(), true) + u',' +
                     Money(c.Field(2).AsFloat(), decimals) + u',' +
                     FormatQty(c.Field(3).AsFloat(), qtyFormat, u'.') + u',' +
                     Money(c.Field(4).AsFloat(), decimals);
    // join puts CR LF only between lines, so a day with no sales yields just the title line.
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

namespace {

struct TReadSource {
    const QByteArray* data;
    qsizetype at = 0;
};

size_t ReadChunk(char* buffer, size_t size, size_t count, void* source) {
    auto* s = static_cast<TReadSource*>(source);
    // Copies no more than curl's buffer holds and no more than is left; returning 0 once every
    // byte is sent tells curl the file has ended.
    const size_t n = std::min(size * count, size_t(s->data->size() - s->at));
    memcpy(buffer, s->data->constData() + s->at, n);
    s->at += qsizetype(n);
    return n;
}

struct TDebugSink {
    const std::function<void(const QString&)>* status;
};

int DebugLine(CURL*, curl_infotype type, char* data, size_t size, void* sink) {
    auto* s = static_cast<TDebugSink*>(sink);
    // Only header lines reach status, which for FTP are the commands sent and the replies
    // received. curl expects 0 back, and an empty status function skips everything.
    if (!*s->status || (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)) return 0;
    QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
    // The PASS command is replaced before it is shown, so the password never reaches status.
    if (type == CURLINFO_HEADER_OUT && line.startsWith(QStringLiteral("PASS"), Qt::CaseInsensitive))
        line = QStringLiteral("PASS ****");
    if (!line.isEmpty()) (*s->status)(line);
    return 0;
}

int Progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    // A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK; a null flag never cancels.
    return flag && flag->load() ? 1 : 0;
}

}  // namespace

TUploadResult UploadToServer(const TUploadSettings& s, const QString& remoteName,
                             const QByteArray& data,
                             const std::function<void(const QString&)>& status,
                             const std::atomic<bool>* cancel) {
    TUploadResult r;
    if (s.host.isEmpty()) {
        r.error = QStringLiteral("No upload server is set (FTPSite).");
        return r;
    }
    bool ok = false;
    const int port = s.port.toInt(&ok);
    if (!ok || port <= 0 || port > 65535) {
        r.error = QStringLiteral("The upload server's port \"%1\" is not a number.").arg(s.port);
        return r;
    }
    QString folder = s.remoteFolder;
    // Backslashes become slashes and one trailing slash is added if missing. For example, folder
    // "out\daily" and name "a b.csv" give remotePath "out/daily/a b.csv".
    folder.replace(u'\\', u'/');
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    r.remotePath = folder + remoteName;
    QString path;
    // Each part between slashes is percent-encoded on its own and the slashes are kept, so the
    // example becomes the path "/out/daily/a%20b.csv".
    for (const QString& part : r.remotePath.split(u'/'))
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(part));
    const QByteArray url = QStringLiteral("ftp://%1:%2%3").arg(s.host).arg(port).arg(path).toUtf8();

    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.error = QStringLiteral("The upload could not start.");
        return r;
    }
    // errorText, source and sink are handed to curl by pointer and must stay alive until
    // curl_easy_perform returns.
    char errorText[CURL_ERROR_SIZE] = {};
    TReadSource source{&data};
    TDebugSink sink{&status};
    const QByteArray user = s.user.toUtf8(), password = s.password.toUtf8(),
                     ca = s.caFile.toLocal8Bit();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Only the ftp scheme is allowed. NOSIGNAL keeps curl from using signals for timeouts, and
    // NOPROXY "*" bypasses any proxy for every host.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Explicit TLS on the control and the data connections, or no transfer at all.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    // Passive: the till opens the data connection, so no firewall has to let one in.
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
    // NOCWD sends a single store command with the whole path instead of changing folders first.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // TIMEOUT limits the whole transfer including the connection, while CONNECTTIMEOUT limits only
    // the connection phase.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(s.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // VERBOSE is what makes curl call DebugLine at all; NOPROGRESS 0 likewise turns on Progress.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, DebugLine);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    const CURLcode code = curl_easy_perform(curl);
    long answer = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer);
    curl_easy_cleanup(curl);
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        r.error = QStringLiteral("The upload was cancelled.");
        return r;
    }
    if (code != CURLE_OK) {
        // curl's error buffer is preferred for the detail; when it is empty, the generic text for
        // the code is used.
        const QString detail = QString::fromUtf8(errorText).trimmed();
        r.error = QStringLiteral("The upload to %1 failed: %2")
                      .arg(s.host,
                           detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail);
        return r;
    }
    // Even after CURLE_OK, the upload counts only when ReadChunk has handed over every byte.
    if (source.at != data.size()) {
        r.error =
            QStringLiteral("The upload to %1 stopped before the end of the file.").arg(s.host);
        return r;
    }
    r.ok = true;
    return r;
}

TUploadResult UploadDailySales(TFbConnection& co, int zsiteId, const TUploadSettings& s,
                               const QDateTime& now,
                               const std::function<void(const QString&)>& status) {
    TUploadResult r;
    QString error;
    // The name is checked before the database is read, so a bad pattern fails without a query or
    // any network work.
    const auto name = DailySalesFileName(s.fileName, now, &error);
    if (!name) {
        r.error = error;
        return r;
    }
    const QByteArray file = BuildDailySalesCsv(co, zsiteId, s.decimals, s.invQtyFormat);
    return UploadToServer(s, *name, file, status);
}
