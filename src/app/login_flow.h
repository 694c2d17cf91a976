#pragma once

#include <QString>
#include <functional>
#include <optional>

class TfrmDM;
class IPrompts;
class TClockQuestions;
class TPasswordTags;
class TQuery;
struct TAppSession;

// How a worker is identified at the login.
enum class TLoginMethod {
    Typed,    // user name and password, or the password alone ("LoginByPasswordOnly")
    Barcode,  // a scanned badge ("LoginEmplBarcodeCard")
    Card      // the digest of a swiped card ("LoginEmplSwipeCard")
};

// Start-up login, or the login after a log off (which first asks the leaving worker to clock
// out).
enum class TLoginMode { Start, LogOff };

// The role value of a worker row that has the fields secroleid, roleid (the role's key from
// SecRole) and secroleparams (its value), for DecodePermissions: empty for a worker without a
// role, absent for a role that does not exist or has no value.
std::optional<QString> WorkerRoleValue(const TQuery& q);

// The digest a card login compares with Worker.msrdata: MD5 of tracks 1, 2 and 3 joined, in
// Base64, at most 50 characters.
QString CardDigest(const QString& track1, const QString& track2, const QString& track3);

// What the login dialog does, without the dialog: connect through the broker, check the schema,
// identify the worker, fill the session, register the workstation and ask the clock-in
// question. Each failure shows its message through the prompts and leaves the login open for
// another try.
class TLoginFlow {
public:
    enum class Outcome {
        LoggedIn,
        ConnectFailed,
        WrongSchema,
        UnknownWorker,  // no worker with that user name, badge or card
        WrongPassword,  // the user name is known but the password is not its own, or (password
                        // only) no worker has that password
        DatabaseError
    };

    // The schema step of the connect: true when the database may be used. Shows its own
    // messages. By default the version must be the current one (CheckSchemaVersion below).
    using TSchemaCheck = std::function<bool(TfrmDM& dm, IPrompts& prompts)>;

    TLoginFlow(TfrmDM& dm, IPrompts& prompts, TAppSession& session)
        : dm_(dm), prompts_(prompts), session_(session) {}

    // "LoginByPasswordOnly": a typed login gives only a password.
    void SetPasswordOnly(bool on) { passwordOnly_ = on; }
    const TAppSession& Session() const { return session_; }
    bool PasswordOnly() const { return passwordOnly_; }
    void SetSchemaCheck(TSchemaCheck check) { schemaCheck_ = std::move(check); }
    // The shift questions (clock in after the login, clock out before a log-off login); none:
    // no questions.
    void SetClockQuestions(TClockQuestions* questions) { clock_ = questions; }
    // The workstation's password lookup tags (password-only login checks one hash instead of
    // one per worker); none: every worker's hash is checked. Every typed login fills them.
    void SetPasswordTags(TPasswordTags* tags) { tags_ = tags; }

    // The version check of a store: the DbInfo version must be CurrentSchemaVersion.
    static bool CheckSchemaVersion(TfrmDM& dm, IPrompts& prompts);

    // OK of the dialog (Typed) or a scanned badge / swiped card (Barcode, Card: scanned is the
    // barcode text or CardDigest): connect, check the schema, find the worker and fill the
    // session (worker, flags, permissions of the role). A plain or outdated password hash that
    // matched is replaced by a new hash. The typed password is not kept.
    Outcome IdentifyWorker(TLoginMethod method, const QString& certificate, const QString& userName,
                           const QString& password, const QString& scanned = {});

    // After the dialog closed with a worker: register the workstation, set the clock-in flag
    // and ask the clock-in question. LoggedIn or DatabaseError.
    Outcome FinishLogin(const QString& certificate);

    // Before a log-off login: the clock-out question for the worker who is leaving.
    void BeforeLogOffLogin();

    // IdentifyWorker by typed user name and password, then FinishLogin.
    Outcome Login(const QString& certificate, const QString& userName, const QString& password);

private:
    Outcome FindWorker(TLoginMethod method, const QString& userName, const QString& password,
                       const QString& scanned);

    TfrmDM& dm_;
    IPrompts& prompts_;
    TAppSession& session_;
    bool passwordOnly_ = false;
    TSchemaCheck schemaCheck_;
    TClockQuestions* clock_ = nullptr;
    TPasswordTags* tags_ = nullptr;
};
