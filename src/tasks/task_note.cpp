#include "tasks/task_note.h"

#include <QStringDecoder>
#include <QStringList>
#include <vector>

bool IsRtf(const QString& stored) {
    return stored.trimmed().startsWith(u"{\\rtf");
}

TNoteText NoteForEditing(const QString& stored) {
    if (IsRtf(stored)) return {false, RtfToPlainText(stored)};
    if (stored.trimmed().startsWith(u'<')) return {true, stored};
    return {false, stored};
}

namespace {

bool SkippedDestination(const QString& word) {
    static const QStringList kSkipped = {
        QStringLiteral("fonttbl"),   QStringLiteral("colortbl"),  QStringLiteral("stylesheet"),
        QStringLiteral("info"),      QStringLiteral("pict"),      QStringLiteral("object"),
        QStringLiteral("header"),    QStringLiteral("footer"),    QStringLiteral("listtable"),
        QStringLiteral("themedata"), QStringLiteral("generator"), QStringLiteral("xmlnstbl")};
    return kSkipped.contains(word);
}

}  // namespace

QString RtfToPlainText(const QString& rtf) {
    struct TState {
        bool skip = false;
        int uc = 1;  // characters that stand in for a \u character
    };
    std::vector<TState> stack{{}};
    QString out;
    // Bytes from \'hh escapes are gathered and then decoded as one run before any other output, as
    // windows-1252, or as Latin-1 when that codec is unavailable.
    QByteArray pending;  // \'hh bytes, decoded together
    auto flush = [&] {
        if (pending.isEmpty()) return;
        QStringDecoder cp1252("windows-1252");
        out += cp1252.isValid() ? QString(cp1252(pending)) : QString::fromLatin1(pending);
        pending.clear();
    };
    int skipChars = 0;  // fallback characters after \uN still to drop
    const int n = rtf.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = rtf[i];
        if (c == u'{') {
            flush();
            stack.push_back(stack.back());
            continue;
        }
        if (c == u'}') {
            flush();
            // The outermost state is never popped, so an extra "}" leaves the base state in place.
            if (stack.size() > 1) stack.pop_back();
            continue;
        }
        // Raw line breaks in RTF source are not text; paragraphs come from \par and \line.
        if (c == u'\r' || c == u'\n') continue;
        TState& st = stack.back();
        if (c != u'\\') {
            if (skipChars > 0) {
                --skipChars;
                continue;
            }
            if (!st.skip) {
                flush();
                out += c;
            }
            continue;
        }
        if (i + 1 >= n) break;
        const QChar s = rtf[i + 1];
        if (!s.isLetter()) {
            ++i;
            if (s == u'\'') {
                const bool ok = i + 2 < n;
                const int v = ok ? rtf.mid(i + 1, 2).toInt(nullptr, 16) : 0;
                i += 2;
                if (skipChars > 0) {
                    --skipChars;
                } else if (!st.skip) {
                    pending += char(v);
                }
            } else if (s == u'*') {
                // \* marks the current group as one to hide, including a destination that is not
                // in the list above.
                st.skip = true;
            } else if (!st.skip && (s == u'\\' || s == u'{' || s == u'}')) {
                flush();
                out += s;
            } else if (!st.skip && s == u'~') {
                flush();
                // \~ becomes a non-breaking space; any other control symbol is dropped.
                out += QChar(0xA0);
            }
            continue;
        }
        int j = i + 1;
        while (j < n && rtf[j].isLetter()) ++j;
        const QString word = rtf.mid(i + 1, j - i - 1);
        int k = j;
        if (k < n && (rtf[k] == u'-' || rtf[k].isDigit())) {
            ++k;
            while (k < n && rtf[k].isDigit()) ++k;
        }
        const bool hasArg = k > j;
        const int arg = hasArg ? rtf.mid(j, k - j).toInt() : 0;
        // A single space after a control word belongs to it and is consumed; otherwise the next
        // character is read again on the next pass.
        i = (k < n && rtf[k] == u' ') ? k : k - 1;
        if (SkippedDestination(word)) {
            st.skip = true;
            continue;
        }
        if (word == u"uc") {
            st.uc = arg;
            continue;
        }
        if (st.skip) continue;
        if (word == u"par" || word == u"line") {
            flush();
            out += u'\n';
        } else if (word == u"tab") {
            flush();
            out += u'\t';
        } else if (word == u"u" && hasArg) {
            flush();
            out += QChar(char16_t(arg < 0 ? arg + 65536 : arg));
            skipChars = st.uc;
        }
    }
    flush();
    while (out.endsWith(u'\n')) out.chop(1);
    return out;
}
