/*
 * String helpers for building printed and HTML documents: padding to fixed columns, word wrapping,
 * deleting one template line, unifying line ends and dropping control characters. WrapLines first
 * unifies line ends, then wraps each line on its own with WrapOneLine, so the breaks already in
 * the text survive. HtmlValue builds on CleanValue and escapes only after cleaning.
 */
#include "documents/document_text.h"

#include <QStringList>

QString PadText(const QString& text, int width, bool leftAligned, QChar fill) {
    if (width <= 0) return QString();
    // For example, PadText("Coffee", 4, true) gives "Coff", and PadText("Tea", 5, false, '.')
    // gives "..Tea".
    if (text.size() >= width) return text.left(width);
    const QString pad(width - text.size(), fill);
    return leftAligned ? text + pad : pad + text;
}

QString PadFigure(const QString& text, int width, bool leftAligned) {
    if (width <= 0) return QString();
    // Unlike PadText, a long figure is returned whole. For example, "12345.00" in a width of 6
    // stays 8 characters long.
    if (text.size() >= width) return text;
    return PadText(text, width, leftAligned);
}

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString TrimEnd(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && IsBlank(s[n - 1])) --n;
    return s.left(n);
}

// The blanks that begin the line (an indented note or address line) stay; the blanks where a
// line is broken go.
QString WrapOneLine(const QString& line, int width) {
    QStringList out;
    QString current;
    bool content = false;  // current holds more than blanks
    int i = 0;
    while (i < line.size()) {
        // A word runs up to and including its break character.
        int j = i;
        while (j < line.size() && !IsBlank(line[j]) && line[j] != u'-') ++j;
        // The blank or hyphen that ends a word stays with that word, so "well-known" splits into
        // the words "well-" and "known".
        if (j < line.size()) ++j;
        QString word = line.mid(i, j - i);
        i = j;
        // The trailing blank of the new word is not counted, but one already held in current is.
        // Example: "Hot coffee with milk" at width 10 gives "Hot coffee" and then "with milk". The
        // words are "Hot ", "coffee ", "with " and "milk": 4 + 6 = 10 fits, 11 + 4 = 15 breaks the
        // line, and 5 + 4 = 9 fits. A word longer than the width, met on an empty line, is
        // appended whole.
        if (content && current.size() + TrimEnd(word).size() > width) {
            out << TrimEnd(current);
            current.clear();
            content = false;
        }
        // The first output line keeps its indent, because out is still empty. On a continuation
        // line, a word made only of blanks is dropped entirely.
        if (current.isEmpty() && !out.isEmpty()) {
            // A continuation line starts at its first word.
            qsizetype k = 0;
            while (k < word.size() && IsBlank(word[k])) ++k;
            word = word.mid(k);
            if (word.isEmpty()) continue;
        }
        current += word;
        content = content || !word.trimmed().isEmpty();
    }
    // An empty input line still yields one empty line, so blank lines in the text are kept.
    if (!current.isEmpty() || out.isEmpty()) out << TrimEnd(current);
    return out.join(u'\n');
}

}  // namespace

QString WrapLines(const QString& text, int width) {
    if (width <= 0) return text;
    QStringList lines = NormalizeLineEnds(text).split(u'\n');
    for (QString& l : lines) l = WrapOneLine(l, width);
    return lines.join(u'\n');
}

QString RemoveTemplateLine(const QString& text, const QString& placeholder) {
    const qsizetype at = text.indexOf(placeholder);
    if (at < 0) return text;
    // The span removed runs from the break before the placeholder up to, but not including, the
    // break after it. For example, "a\nX\nb" with "X" gives "a\nb".
    const qsizetype before = text.lastIndexOf(u'\n', at);
    const qsizetype after = text.indexOf(u'\n', at);
    if (before < 0 || after < 0) return text;
    return text.left(before) + text.mid(after);
}

QString NormalizeLineEnds(const QString& text) {
    QString s = text;
    // CR LF must be replaced before lone CR. In the other order, each CR LF would become two
    // breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

QString CleanValue(const QString& value, bool keepLineBreaks) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // With keepLineBreaks, each LF is kept and each CR is dropped, even a lone one. Without
        // it, a line break becomes one blank unless a blank was just written, so "a\r\nb" gives "a
        // b".
        if (u == u'\n' || u == u'\r') {
            if (keepLineBreaks) {
                if (u == u'\n') out += u'\n';
            } else if (!out.endsWith(u' ')) {
                out += u' ';
            }
            continue;
        }
        if (u == u'\t') {
            out += u' ';
            continue;
        }
        // This drops C0 controls, DEL and the C1 range 0x80 to 0x9F. A tab was already turned into
        // a blank above.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f)) continue;
        out += c;
    }
    return out;
}

QString HtmlValue(const QString& value, bool nbsp) {
    QString s = CleanValue(value, true).toHtmlEscaped();
    // toHtmlEscaped leaves the apostrophe alone, so it is replaced here.
    s.replace(u'\'', QStringLiteral("&#39;"));
    // This runs after escaping, so the ampersand of the entity it inserts is not escaped a second
    // time.
    if (nbsp) s.replace(u' ', QStringLiteral("&nbsp;"));
    return s;
}

QString IntegerPart(const QString& number, QChar decimalSeparator) {
    const qsizetype at = number.indexOf(decimalSeparator);
    return at < 0 ? number : number.left(at);
}

// Only the first separator counts: with '.', "1.2.3" gives "1" and "2.3".
QString FractionPart(const QString& number, QChar decimalSeparator) {
    const qsizetype at = number.indexOf(decimalSeparator);
    return at < 0 ? QString() : number.mid(at + 1);
}
