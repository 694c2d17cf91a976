
#pragma once

#include <QString>

class TfrmDM;
class IPrompts;
struct TAppSession;

// What the login's OK does, without the dialog: connect through the broker, check the schema,
// identify the worker by user name and password, register the workstation. Each failure shows
// its message through the prompts and leaves the login open for another try.
class TLoginFlow {
public:
    enum class Outcome { LoggedIn, ConnectFailed, WrongSchema, UnknownWorker, DatabaseError };

    TLoginFlow(TfrmDM& dm, IPrompts& prompts, TAppSession& session)
        : dm_(dm), prompts_(prompts), session_(session) {}

    // certificate: the "Alt_db" setting or what was typed in the login's extra area.
    Outcome Login(const QString& certificate, const QString& userName, const QString& password);

private:
    bool CheckSchema();
    bool IdentifyWorker(const QString& userName, const QString& password);

    TfrmDM& dm_;
    IPrompts& prompts_;
    TAppSession& session_;
};
