#pragma once

// The clients window's records: search, the client's form, deleting a client, the pages of
// orders, account moves, loyalty points and files, client types and the client-form
// templates. Every read and write of the window is here; the window shows what it returns.
//
// Rights are checked here, where each command runs, not only by the buttons a window hides:
// a refused command raises EClientRefused with the text to show and changes nothing.

#include <functional>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "core/prompts.h"
#include "data/fb_database.h"

struct TClientRights {
    bool canEdit = true;            // not "Disable Clients editing"
    bool canDeleteDeposit = false;  // "Show Delete Deposit button"
    bool canPrintForm = false;      // "Show Print Client Form button"
    bool isAdmin = false;           // the account limit and Import
};

class EClientRefused : public std::runtime_error {
public:
    explicit EClientRefused(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    QString Text() const { return text_; }

private:
    QString text_;
};

// A swiped card typed into the search field: track 1 after "%" up to "?", track 2 after ";" up
// to "?". Only a text holding "%" and ";" and more than one "?" is read as tracks.
struct TCardTracks {
    QString track1, track2;
};
std::optional<TCardTracks> ParseCardTracks(const QString& text);

// What the search field searches for: the trimmed text, or the trimmed track 2 of a card text
// (when card reading is on). fromCard texts are never kept in the search history.
struct TClientSearchText {
    QString text;
    bool fromCard = false;
};
TClientSearchText ClientSearchText(const QString& typed, bool cardReaderOn);

// One row of the clients list.
struct TClientListRow {
    int clientId = 0;
    QString fname, lname, company, phone, mobile, email, city, code, barcode;
    double balance = 0;
};

// The client's form: the columns the window edits, by their column names (lower case).
using TClientFields = QVariantMap;
// The columns of the form in the order the window lays them out.
const QStringList& ClientFormColumns();

struct TClientHoldings {
    double balance = 0;
    int points = 0;
    bool Any() const { return balance != 0 || points != 0; }
};

struct TClientOrderRow {
    int orderId = 0;
    int orderNo = 0;
    QDateTime sdate, edate;
    int status = 0;
    double total = 0;
};

struct TAccountMoveRow {
    int clientAccountId = 0;
    QDateTime sdate;
    double amount = 0;
    int moveTypeId = 0;
    int moveOrderId = 0;
    QString name;  // the move's name (deposit, withdrawal, payment of an order)
};

struct TLoyaltyRow {
    QDateTime sdate;
    int orderId = 0;
    int points = 0;
};

struct TClientFileRow {
    int clientFileId = 0;
    QString name, ext;
    qint64 size = 0;
    // name + "." + ext (name alone without an extension).
    QString FileName() const { return ext.isEmpty() ? name : name + u'.' + ext; }
};

struct TClientTypeRow {
    int clientTypeId = 0;
    QString name, code;
    bool calcCom = false;
};

struct TTemplateRow {
    int templateId = 0;
    QString name;
};

// The template type of client forms.
inline constexpr int kClientFormTemplateType = 2;

class TClientRecords {
public:
    TClientRecords(TFbConnection& connection, TClientRights rights)
        : co_(connection), rights_(rights) {}

    const TClientRights& Rights() const { return rights_; }
    void SetRights(TClientRights rights) { rights_ = rights; }

    // --- search ---
    // Every client whose names, company, phones, city, ZIP, streets, e-mail or job title hold
    // the text, or whose code or barcode is the text (whole, case-insensitive); every client
    // for an empty text. The text is a bound parameter: ' % _ \ are ordinary characters.
    // sortColumn is one of SortColumns() ("lname" otherwise).
    QList<TClientListRow> Search(const QString& text, const QString& sortColumn = {},
                                 bool descending = false);
    static const QStringList& SortColumns();

    // --- the form ---
    // Empty when there is no such client.
    TClientFields Load(int clientId);
    // Inserts (clientId 0) or updates the client; returns the key. First and last name are
    // required (634). A new client gets balance 0 and defaultLimit as limit unless an
    // administrator set one; only an administrator changes the limit of a stored client.
    int Save(int clientId, const TClientFields& fields, double defaultLimit);

    // --- delete ---
    TClientHoldings Holdings(int clientId);
    enum class TDeleteOutcome { Deleted, Declined, Gone };
    // Asks "Are you sure you want to delete this client?" (662), or with a balance or points
    // a question that shows them; then deletes the client with his files, account moves and
    // loyalty points in one transaction. When the balance or points changed after the
    // question, nothing is deleted (EClientRefused). His orders and deposits stay.
    TDeleteOutcome Delete(int clientId, IPrompts& prompts);

    // --- pages ---
    QList<TClientOrderRow> Orders(int clientId);
    QList<TAccountMoveRow> AccountMoves(int clientId);
    QList<TLoyaltyRow> LoyaltyPoints(int clientId);
    int LoyaltyTotal(int clientId);
    // The amount paid for a deposit (the net of its payments).
    double DepositPaid(int depositId);

    // --- files ---
    QList<TClientFileRow> Files(int clientId);
    // Stores the bytes under the file name's base and extension; returns the key.
    int AddFile(int clientId, const QString& fileName, const QByteArray& body);
    // Nullopt when there is no such file.
    std::optional<TClientFileRow> File(int clientFileId);
    QByteArray FileBody(int clientFileId);
    // Asks "Are you sure you want to delete this file?"; true when deleted.
    bool DeleteFile(int clientFileId, IPrompts& prompts);

    // --- client types ---
    QList<TClientTypeRow> ClientTypes();
    // Inserts (id 0, calccom '0') or updates; returns the key. A name is required.
    int SaveClientType(const TClientTypeRow& type);
    // Asks "Are you sure you want to delete" + name; refused while clients or orders use it.
    bool DeleteClientType(int clientTypeId, IPrompts& prompts);

    // --- client forms ---
    QList<TTemplateRow> ClientFormTemplates();
    QString TemplateBody(int templateId);

private:
    void RequireEdit() const;

    TFbConnection& co_;
    TClientRights rights_;
};

// A file name's base and extension as stored: the extension without its dot, letters and
// digits only (at most 20); the base without folders.
struct TStoredFileName {
    QString name, ext;
};
TStoredFileName SplitStoredFileName(const QString& fileName);
