#pragma once

// A stand-in for the command-file family's printing tool, for tests.

#include <QFile>
#include <QTemporaryDir>

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A tool folder with a stub that keeps, per run N, run-N.args (one argument a line, then its
// working folder) and run-N.inp (the command file's bytes). It ends with the code in file
// "exitcode" when there is one, and sleeps first when "hang" exists.
struct TStubTool {
    QTemporaryDir dir;
    QString path;
    TStubTool() {
        path = dir.filePath(QStringLiteral("fprint tool.sh"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "n=$(ls \"$d\" | grep -c '^run-.*\\.args$')\n"
            "n=$((n+1))\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/run-$n.args\"\n"
            "pwd >> \"$d/run-$n.args\"\n"
            "cat \"$2\" > \"$d/run-$n.inp\"\n"
            "[ -f \"$d/hang\" ] && sleep 20\n"
            "[ -f \"$d/exitcode\" ] && exit $(cat \"$d/exitcode\")\n"
            "exit 0\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray Args(int run) const {
        return ReadAll(dir.filePath(QStringLiteral("run-%1.args").arg(run)));
    }
    QByteArray Input(int run) const {
        return ReadAll(dir.filePath(QStringLiteral("run-%1.inp").arg(run)));
    }
    void Touch(const QString& name, const QByteArray& text = {}) const {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
};
