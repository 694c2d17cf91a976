// SQL text: named parameters turned into "?", scripts split into statements and run, LIKE
// patterns.

#include "data/fb_database.h"
#include "data/fb_internal.h"

#include <QRegularExpression>

namespace {
// A named parameter must begin with a letter or underscore right after the colon, so ":1" and ":
// x" are copied as they stand.
bool IsParamStart(QChar c) {
    return c.isLetter() || c == u'_';
}
// Later characters may also be digits or '$', and the scan stops at the first other one:
// ":qty_2+1" yields the name "qty_2" followed by "+1".
bool IsParamChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}
}  // namespace

// Copies sql one character at a time and replaces each :name outside quotes and comments with "?".
// Each name is appended upper-cased to *names in order of appearance, and a name used twice is
// appended twice; names may be null. Example: "where id=:id and x=':y'" becomes "where id=? and
// x=':y'" with names {"ID"}.
QString TranslateNamedParams(const QString& sql, QStringList* names) {
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // Quoted text or identifier; a doubled quote stays inside it.
            qsizetype j = i + 1;
            // A quote that is never closed leaves j at n, so the rest of the text is copied
            // unchanged.
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // end lies just past the closing quote; min keeps it at n when the quote ran off the
            // end.
            const qsizetype end = std::min(j + 1, n);
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            // The newline is not copied here, so the default branch copies it on the next pass.
            qsizetype j = sql.indexOf(u'\n', i);
            if (j < 0) j = n;
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            // An unclosed block comment runs to the end of the text.
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            // Both colons are copied together so the second never starts a parameter: "a::b" stays
            // "a::b" rather than becoming "a:?".
            out += QStringLiteral("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && IsParamStart(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && IsParamChar(sql[j])) ++j;
            if (names) names->append(sql.mid(i + 1, j - i - 1).toUpper());
            out += u'?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Walks the script once and tracks the line number. A statement ends at the current terminator,
// which starts as ";", but only outside quotes and comments. "SET TERM x" changes the terminator
// and is not returned. Each statement is trimmed, keeps the line of its first non-space character,
// and is dropped if empty. Throws EDatabaseError for an unclosed comment or quote, or for text
// left without a terminator.
QList<TScriptStatement> TScriptRunner::Split(const QString& script) {
    // The regex must match the whole statement. In a script, "SET TERM ^ ;" read under ";" gives
    // "SET TERM ^" and the terminator becomes "^". Then "SET TERM ; ^" read under "^" gives "SET
    // TERM ;", which sets it back to ";".
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QList<TScriptStatement> result;
    QString term = QStringLiteral(";");
    const qsizetype n = script.size();
    qsizetype i = 0;
    int line = 1;
    qsizetype start = -1;  // first character of the statement being read
    int startLine = 0;

    // Moves i to the given position and counts every newline it passes, so line stays correct
    // however far a comment or quote skips.
    auto advance = [&](qsizetype to) {
        for (qsizetype k = i; k < to && k < n; ++k)
            if (script[k] == u'\n') ++line;
        i = to;
    };

    while (i < n) {
        const QChar c = script[i];
        // A comment before a statement is dropped. A comment inside a statement is skipped here
        // but stays in its text, because the statement is cut from start to the terminator.
        if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            qsizetype j = script.indexOf(u'\n', i);
            // Stops on the newline itself, so the next pass counts it.
            advance(j < 0 ? n : j);
            continue;
        }
        if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            const int commentLine = line;
            const qsizetype j = script.indexOf(QStringLiteral("*/"), i + 2);
            if (j < 0)
                throw EDatabaseError(QStringLiteral("Script line %1: the comment is never closed.")
                                         .arg(commentLine));
            advance(j + 2);
            continue;
        }
        // Leading blanks are skipped so that start and startLine point at the first real
        // character.
        if (start < 0 && c.isSpace()) {
            advance(i + 1);
            continue;
        }
        if (start < 0) {
            start = i;
            startLine = line;
        }
        if (c == u'\'' || c == u'"') {
            const int quoteLine = line;
            qsizetype j = i + 1;
            for (;;) {
                j = script.indexOf(c, j);
                if (j < 0)
                    throw EDatabaseError(
                        QStringLiteral("Script line %1: the quoted text is never closed.")
                            .arg(quoteLine));
                if (j + 1 < n && script[j + 1] == c) {
                    j += 2;
                    continue;
                }
                break;
            }
            advance(j + 1);
            continue;
        }
        // Tested only after comments and quotes, so a terminator inside a string never ends a
        // statement; the match ignores case.
        if (QStringView(script).mid(i).startsWith(term, Qt::CaseInsensitive)) {
            // The terminator itself is not part of the statement.
            const QString sql = script.mid(start, i - start).trimmed();
            advance(i + term.size());
            start = -1;
            const auto m = setTerm.match(sql);
            if (m.hasMatch()) {
                term = m.captured(1);
                continue;
            }
            // Empty statements, as in ";;", are dropped.
            if (!sql.isEmpty()) result.append({sql, startLine});
            continue;
        }
        advance(i + 1);
    }
    // Text after the last terminator is an error, and the message quotes at most its first 80
    // characters.
    if (start >= 0) {
        const QString rest = script.mid(start).trimmed();
        throw EDatabaseError(
            QStringLiteral("Script line %1: the statement is not ended by \"%2\": %3")
                .arg(startLine)
                .arg(term, rest.left(80)));
    }
    return result;
}

namespace {
// Commands of the interactive SQL tool that have no meaning here: every statement commits by
// itself and the connection already speaks dialect 3 in UTF8.
bool IsClientCommand(const QString& sql) {
    // The anchors make the whole statement match: "COMMIT" or "COMMIT WORK" alone, or SET SQL
    // DIALECT, NAMES or AUTODDL with anything after them, even across lines; \b rejects "SET
    // NAMESX".
    static const QRegularExpression re(
        QStringLiteral("^(COMMIT(\\s+WORK)?|SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL)\\b.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(sql).hasMatch();
}
}  // namespace

// Splits first, so a script that cannot be split throws before any statement runs. Returns one
// error per failed statement, in order, and an empty list when all succeed.
QList<TScriptError> TScriptRunner::Run(const QString& script, bool stopOnError) {
    const QList<TScriptStatement> statements = Split(script);
    QList<TScriptError> errors;
    for (const TScriptStatement& s : statements) {
        if (IsClientCommand(s.sql)) continue;
        try {
            connection_.ExecuteDirect(s.sql);
        } catch (const EDatabaseError& e) {
            // The rethrow prefixes the script line and keeps SqlCode, GdsCode and IsConnectionLost
            // from the original error.
            if (stopOnError)
                throw EDatabaseError(
                    QStringLiteral("Script line %1: %2").arg(s.line).arg(e.Message()), e.SqlCode(),
                    e.GdsCode(), e.IsConnectionLost());
            errors.append({s.line, s.sql, e.Message()});
        }
    }
    return errors;
}

// Lower-cases text, puts a backslash before each %, _ and \, and wraps the result in %: "50%_Off"
// gives "%50\%\_off%".
QString LikeContains(const QString& text) {
    QString escaped;
    for (const QChar c : text.toLower()) {
        if (c == u'%' || c == u'_' || c == u'\\') escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}
