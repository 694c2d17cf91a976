#pragma once

// The script blocks of a template ("<% ... %>" or "{% ... %}"), run in an embedded Lua 5.4.
//
// A document is a list of pieces: literal text and code. Literal text (the template's own
// words and every value filled into it) never becomes program text: the script reads it from
// a table and writes it with puts, so a value holding a quote, "%>" or Lua code prints as it
// is. The code pieces are the template's own and run as they stand.
//
// Each document gets a fresh Lua state with only the base, string, table and math libraries;
// the base functions that reach files or compile text (dofile, loadfile, load, require,
// collectgarbage) are removed, and so are io, os, package and debug. A run stops with an error
// after maxInstructions virtual machine instructions, when the state would need more than
// maxMemory bytes, or when the output grows beyond maxOutput characters.
//
// Templates come from the shared database (kitchen slips) and from the editor while it is
// typed in, so a run is also bounded in time: it takes place in a child process of its own,
// which is ended when it has not finished after maxMilliseconds. That bound holds for the
// library functions too (a backtracking string.find runs as one call, which no instruction
// count sees), and a run that ends that way is a failed run like any other.

#include <QList>
#include <QString>

struct TScriptPiece {
    enum Kind {
        Literal,   // text written out as it is
        Code,      // the template's own code, run as it stands
        CodeValue  // a value inside code: a Lua string expression holding the text
    } kind = Literal;
    QString text;
};

struct TScriptLimits {
    qint64 maxInstructions = 5'000'000;
    qsizetype maxMemory = 16 * 1024 * 1024;
    qsizetype maxOutput = 4 * 1024 * 1024;
    int maxMilliseconds = 2000;  // the whole run, wall-clock
};

struct TScriptResult {
    bool ok = false;
    QString output;
    QString error;
};

// Runs the pieces in order: literal pieces are written out, code pieces run; puts(x, ...)
// writes its arguments (tostring of each). Code may also read `values`, a table of the
// document's placeholder values by name (values.total).
TScriptResult RunTemplateScript(const QList<TScriptPiece>& pieces,
                                const QList<QPair<QString, QString>>& values = {},
                                const TScriptLimits& limits = {});
