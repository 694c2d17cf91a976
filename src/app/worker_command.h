#pragma once

#include <QProcessEnvironment>
#include <QStringList>
#include <QTextStream>
#include <optional>

// The "worker" commands of tillora-admin, for setting a store up and for getting back into one
// whose administrators forgot their passwords (hashes cannot be written with SQL):
//
//   worker list DATABASE [--user U]
//   worker add DATABASE LOGIN [--role NAME] [--admin] [--first F] [--last L] [--user U]
//   worker passwd DATABASE LOGIN [--user U]
//
// The worker's password never comes from the command line (it would stay in the shell's history
// and in the process list): it is asked through passwords, and stored as the program's hash.
// Exit code 0 done, 1 failed, 2 bad arguments.
class INewPassword {
public:
    virtual ~INewPassword() = default;
    // The new password of login, or nullopt when none was given (an error is said to err).
    virtual std::optional<QString> Read(const QString& login, QTextStream& err) = 0;
};

int RunWorkerCommand(const QStringList& args, const QProcessEnvironment& env,
                     INewPassword& passwords, QTextStream& out, QTextStream& err);
