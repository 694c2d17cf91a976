#pragma once

// The daily sales upload: the file of a closed day's item sales, and its transfer to the
// store's upload server over FTP with TLS (explicit, passive data connections, the server's
// certificate verified).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

class TFbConnection;
class SettingsStore;
struct TPrefs;
struct TProgramSettings;

struct TUploadSettings {
    QString host;  // FTPSite; empty: no upload is configured
    QString port = QStringLiteral("21");
    QString user;
    QString password;
    QString remoteFolder;
    QString fileName = QStringLiteral("<yyy><mm><dd>.csv");
    QString caFile;  // section "DailySalesUpload", key "CAFile": the server's own authority
    int decimals = 2;
    QString invQtyFormat = QStringLiteral("0.000");
    int timeoutSeconds = 60;
};
TUploadSettings UploadSettingsOf(const SettingsStore& store, const TPrefs& prefs,
                                 const TProgramSettings& program);

// Replaces every part between "<" and ">" with the date and time `now` formatted by it: "yy"
// the two-digit year, "yyy"/"yyyy" the four-digit year, "mm"/"m" the month, "dd"/"d" the day,
// "hh"/"h" hours, "nn"/"n" minutes, "ss"/"s" seconds (the doubled letters with a leading zero);
// other characters of a part stand as they are. A "<" without a later ">" takes the rest.
QString ExpandDateTags(const QString& text, const QDateTime& now);

// The file name of the upload: the pattern's date tags expanded. nullopt with *error when the
// result is not a plain file name (empty, a folder part, "." or "..", control characters).
std::optional<QString> DailySalesFileName(const QString& pattern, const QDateTime& now,
                                          QString* error);

// The daily sales file of a closed day (ZSite): a line of titles, then one line per item and
// price of the day's orders of positive total, in item code order; CR LF between lines, none
// after the last. Names are quoted with their quotes doubled, numbers written with "." whatever
// the locale, and a cell that a spreadsheet would run as a formula is marked.
QByteArray BuildDailySalesCsv(TFbConnection& co, int zsiteId, int decimals,
                              const QString& invQtyFormat);

struct TUploadResult {
    bool ok = false;
    QString remotePath;  // where the file was stored, as asked of the server
    QString error;       // why it failed, fit to show
};

// Stores data on the server under remoteName inside the remote folder, replacing a file of that
// name. status gets the protocol's steps (a password is never among them); it is called on the
// calling thread. Setting *cancel (from another thread) stops the transfer.
TUploadResult UploadToServer(const TUploadSettings& s, const QString& remoteName,
                             const QByteArray& data,
                             const std::function<void(const QString&)>& status = {},
                             const std::atomic<bool>* cancel = nullptr);

// The whole run for a closed day: the file built (before any network work), the name made from
// the date tags, the transfer.
TUploadResult UploadDailySales(TFbConnection& co, int zsiteId, const TUploadSettings& s,
                               const QDateTime& now,
                               const std::function<void(const QString&)>& status = {});
