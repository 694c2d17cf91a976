/*
 * Runs the worker command with a password source that reads standard input. TStdinPassword asks
 * twice on a terminal with echo off, or takes the first line from a pipe. ReadLine does the
 * reading and restores the terminal settings afterwards.
 */
#include <termios.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/worker_command.h"
#include "programs/admin.h"

namespace {

// One line of standard input; on a terminal without echo.
std::optional<std::string> ReadLine(bool hidden) {
    termios saved{};
    // Echo is turned off only when hidden is requested and standard input is a terminal whose
    // settings can be read.
    const bool terminal = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        // The saved settings are restored even when the read failed. The newline ends the prompt
        // line, because the typed Enter was not echoed.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!ok) return std::nullopt;
    // A trailing carriage return from CRLF input is removed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// From the terminal: asked twice, without echo. From a pipe: the first line.
class TStdinPassword : public INewPassword {
public:
    std::optional<QString> Read(const QString& login, QTextStream& err) override {
        const bool terminal = isatty(STDIN_FILENO);
        if (terminal) {
            err << "New password for " << login << ": ";
            err.flush();
        }
        const auto first = ReadLine(terminal);
        // A missing or empty first line means no password.
        if (!first || first->empty()) {
            err << "tillora-admin: worker: no password given\n";
            return std::nullopt;
        }
        if (terminal) {
            err << "Again: ";
            err.flush();
            const auto second = ReadLine(true);
            if (!second || *second != *first) {
                err << "tillora-admin: worker: the passwords differ\n";
                return std::nullopt;
            }
        }
        return QString::fromStdString(*first);
    }
};

}  // namespace

int AdminWorker(const QStringList& args, QTextStream& out, QTextStream& err) {
    TStdinPassword passwords;
    return RunWorkerCommand(args, QProcessEnvironment::systemEnvironment(), passwords, out, err);
}
