#include "core/delimited_text.h"

#include <QStringDecoder>

QChar SeparatorChar(TSeparator separator) {
    switch (separator) {
        case TSeparator::Semicolon:
            return u';';
        case TSeparator::Tab:
            return u'\t';
        case TSeparator::Comma:
            break;
    }
    return u',';
}

std::optional<TSeparator> SeparatorNamed(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == u"comma") return TSeparator::Comma;
    if (n == u"semicolon") return TSeparator::Semicolon;
    if (n == u"tab") return TSeparator::Tab;
    return std::nullopt;
}

namespace {

QString Utf8Text(const QByteArray& data, bool* ok) {
    QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return text;
}

// Reads one row starting at `pos`; returns false with `error` set when the row cannot be read.
// `pos` ends after the row's line end (or at the end of the text); `lines` counts the line
// ends passed, also those inside quoted fields.
bool ReadRow(const QString& text, qsizetype& pos, QChar sep, QStringList& fields, int& lines,
             QString& error) {
    const qsizetype n = text.size();
    fields.clear();
    QString field;
    bool quoted = false;     // inside quotes now
    bool wasQuoted = false;  // this field was quoted and its quotes are closed
    bool fieldStart = true;
    auto endLine = [&](qsizetype at) {
        // at points at '\r' or '\n'; consumes CR LF, LF or a lone CR
        if (text[at] == u'\r' && at + 1 < n && text[at + 1] == u'\n') return at + 2;
        return at + 1;
    };
    while (pos < n) {
        const QChar c = text[pos];
        if (quoted) {
            if (c == u'"') {
                if (pos + 1 < n && text[pos + 1] == u'"') {
                    field += u'"';
                    pos += 2;
                } else {
                    quoted = false;
                    wasQuoted = true;
                    ++pos;
                }
                continue;
            }
            if (c == u'\r' || c == u'\n') {
                const qsizetype next = endLine(pos);
                field += QStringLiteral("\n");
                ++lines;
                pos = next;
                continue;
            }
            field += c;
            ++pos;
            continue;
        }
        if (c == sep) {
            fields << field;
            field.clear();
            wasQuoted = false;
            fieldStart = true;
            ++pos;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            pos = endLine(pos);
            ++lines;
            fields << field;
            return true;
        }
        if (wasQuoted) {
            // Text after a closing quote: skip to the end of this line and report the row.
            error = QStringLiteral("text after a closing quote");
            while (pos < n && text[pos] != u'\r' && text[pos] != u'\n') ++pos;
            if (pos < n) {
                pos = endLine(pos);
                ++lines;
            }
            return false;
        }
        if (c == u'"' && fieldStart && field.trimmed().isEmpty()) {
            field.clear();
            quoted = true;
            fieldStart = false;
            ++pos;
            continue;
        }
        fieldStart = false;
        field += c;
        ++pos;
    }
    if (quoted) {
        error = QStringLiteral("a quoted field is not closed");
        return false;
    }
    fields << field;
    return true;
}

}  // namespace

TDelimitedText ReadDelimitedText(const QByteArray& data, TSeparator separator) {
    TDelimitedText result;
    bool utf8 = true;
    const QString text = Utf8Text(data, &utf8);
    const QChar sep = SeparatorChar(separator);
    if (!utf8) {
        // Report each line holding bytes that are not UTF-8, so the user sees where.
        const QList<QByteArray> lines = data.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            bool ok = true;
            Utf8Text(lines[i], &ok);
            if (!ok)
                result.errors << TDelimitedError{
                    i + 1, QStringLiteral("the line is not UTF-8 text (save the file as UTF-8)")};
        }
        return result;
    }
    qsizetype pos = 0;
    int line = 1;
    while (pos < text.size()) {
        const int start = line;
        QStringList fields;
        QString error;
        int lines = 0;
        const qsizetype from = pos;
        const bool ok = ReadRow(text, pos, sep, fields, lines, error);
        if (!ok && error.startsWith(u"a quoted field")) {
            // An open quote runs to the end of the text: report it, then read on from the line
            // after the row's first line, so one stray quote loses only its own line.
            result.errors << TDelimitedError{start, error};
            qsizetype eol = from;
            while (eol < text.size() && text[eol] != u'\r' && text[eol] != u'\n') ++eol;
            if (eol < text.size() && text[eol] == u'\r' && eol + 1 < text.size() &&
                text[eol + 1] == u'\n')
                ++eol;
            pos = eol + 1;
            line = start + 1;
            continue;
        }
        line += lines;
        if (!ok) {
            result.errors << TDelimitedError{start, error};
            continue;
        }
        if (fields.size() == 1 && fields.first().isEmpty()) continue;  // an empty line
        result.rows << TDelimitedRow{start, fields};
    }
    return result;
}

TSeparator GuessSeparator(const QByteArray& data) {
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    for (const char c : data) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') break;
        if (c == ',') ++counts[0];
        if (c == ';') ++counts[1];
        if (c == '\t') ++counts[2];
    }
    if (counts[2] > counts[0] && counts[2] >= counts[1]) return TSeparator::Tab;
    if (counts[1] > counts[0]) return TSeparator::Semicolon;
    return TSeparator::Comma;
}

QString DelimitedLine(const QStringList& fields, TSeparator separator) {
    const QChar sep = SeparatorChar(separator);
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields) {
        const bool quote = f.contains(sep) || f.contains(u'"') || f.contains(u'\n') ||
                           f.contains(u'\r') ||
                           (!f.isEmpty() && (f.front().isSpace() || f.back().isSpace()));
        if (quote) {
            QString q = f;
            q.replace(u'"', QStringLiteral("\"\""));
            out << u'"' + q + u'"';
        } else {
            out << f;
        }
    }
    return out.join(sep);
}
