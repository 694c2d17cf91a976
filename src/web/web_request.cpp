/*
 * Holds URL form coding, lookups of form fields and cookies, the response text, and a request
 * parser that is fed bytes as they come. Feed collects bytes until the blank line after the
 * headers. ParseHead then checks the request line and headers, fills the request and fixes the
 * body length. Feed next waits for that many body bytes. Once the parser is Failed or Complete,
 * Feed returns that state and ignores further bytes. Fail records the error status and drops the
 * buffer.
 */
#include "web/web_request.h"

#include <QList>
#include <optional>

namespace {

// -1 for any character that is not a hex digit. UrlDecode takes it as a bad escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the first "name=value" piece of a list split at `separator`.
std::optional<QByteArray> PieceValue(const QByteArray& list, const QByteArray& separator,
                                     const QByteArray& name) {
    const QByteArray prefix = name + '=';
    qsizetype pos = 0;
    // The "<=" also checks the piece after a trailing separator, and the single empty piece of an
    // empty list.
    while (pos <= list.size()) {
        qsizetype end = list.indexOf(separator, pos);
        if (end < 0) end = list.size();
        QByteArray piece = list.mid(pos, end - pos);
        // Only cookie lists are trimmed, so form values keep their spaces.
        if (separator == "; ") piece = piece.trimmed();
        if (piece.startsWith(prefix)) return piece.mid(prefix.size());
        pos = end + separator.size();
    }
    return std::nullopt;
}

}  // namespace

// Undoes form coding: '+' becomes a space, "%XX" becomes a byte, and "%%" becomes '%'. The bytes
// are read as UTF-8. Any bad escape throws EUrlDecode with its position counted from 1.
QString UrlDecode(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 1 < text.size() && text[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // An escape needs two characters after the '%'. For "%2", i is 0 and the size is 2, so
            // 2 >= 2 throws.
            if (i + 2 >= text.size())
                throw EUrlDecode(
                    QStringLiteral("Error decoding URL style (%%XX) encoded string at position %1")
                        .arg(i + 1)
                        .toStdString());
            const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi < 0 || lo < 0)
                throw EUrlDecode(QStringLiteral("Invalid URL encoded character (%1) at position %2")
                                     .arg(QString::fromLatin1(text.mid(i, 3)))
                                     .arg(i + 1)
                                     .toStdString());
            // "%2F" gives 2*16+15 = 47, which is '/'.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

// Letters, digits and "!$'()*-._@" pass as they are, and a space becomes '+'. Every other UTF-8
// byte becomes '%' and two lowercase hex digits. 'ü' is the bytes 0xc3 0xbc, so it becomes
// "%c3%bc".
QByteArray UrlEncode(const QString& text) {
    static const char* const kHex = "0123456789abcdef";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            QByteArrayView("!$'()*-._@").contains(c)) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// A POST reads its body and any other method reads the query. The name is encoded the same way the
// value side is, so it matches its encoded form. An absent field gives a null QString, and a bad
// escape in the value throws EUrlDecode.
QString FormField(const TWebRequest& request, const QString& name) {
    const QByteArray source =
        request.method == TWebRequest::TMethod::Post ? request.body : request.query.toUtf8();
    const auto value = PieceValue(source, "&", UrlEncode(name));
    return value ? UrlDecode(*value) : QString();
}

QString CookieValue(const TWebRequest& request, const QString& name) {
    // Cookie pieces are split at "; " and trimmed.
    const auto value = PieceValue(request.cookie.toUtf8(), "; ", UrlEncode(name));
    return value ? UrlDecode(*value) : QString();
}

// The line goes after the fixed headers that ResponseBytes writes.
void AddHeader(TWebResponse& response, const QByteArray& name, const QByteArray& value) {
    response.headers += name + ": " + value + "\r\n";
}

// Builds the date for a cookie's expires attribute, in UTC. Qt's dayOfWeek runs from 1 (Monday) to
// 7 (Sunday), hence the -1. The day has no leading zero, the year is in full and the time is
// always HH:mm:ss.
QByteArray CookieExpiry(const QDateTime& when) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = when.toUTC();
    const QDate d = utc.date();
    return QByteArray(kDays[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + '-' +
           kMonths[d.month() - 1] + '-' + QByteArray::number(d.year()) + ' ' +
           utc.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + " GMT";
}

void SetCookie(TWebResponse& response, const QString& name, const QString& value,
               const QDateTime& expires, const QByteArray& attributes) {
    // Name and value are form-encoded, so a '/' in a value is sent as "%2f" and CookieValue
    // decodes it back.
    QByteArray v = UrlEncode(name) + '=' + UrlEncode(value) + "; expires=" + CookieExpiry(expires);
    if (!attributes.isEmpty()) v += "; " + attributes;
    AddHeader(response, "Set-Cookie", v);
}

// Codes not listed get the word "Status".
QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 303:
            return "See Other";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Content-Length counts the UTF-8 bytes, not the QString's characters. Every answer closes its
// connection, which matches the parser taking one request per connection and ignoring extra bytes.
QByteArray ResponseBytes(const TWebResponse& response) {
    const QByteArray content = response.content.toUtf8();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     ReasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType.toUtf8() + "\r\n";
    out += "Content-Length: " + QByteArray::number(content.size()) + "\r\n";
    out += "Connection: close\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    // The caller's headers are already complete lines ending in CRLF (see AddHeader). The empty
    // CRLF after them ends the head.
    out += response.headers;
    out += "\r\n";
    out += content;
    return out;
}

// --- parser ---

TRequestParser::TState TRequestParser::Fail(int status) {
    // Clearing the buffer frees the bytes. Every later Feed returns at once with Failed.
    errorStatus_ = status;
    buffer_.clear();
    return state_ = TState::Failed;
}

TRequestParser::TState TRequestParser::Feed(const QByteArray& data) {
    // After Complete or Failed, more bytes change nothing.
    if (state_ != TState::Reading) return state_;
    buffer_ += data;
    if (!headDone_) {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            // The limit is checked before the terminator has arrived, so a head that never ends
            // fails as soon as it grows past the limit.
            if (buffer_.size() > limits_.maxHeaderBytes) return Fail(431);
            return state_;
        }
        // The limit includes the four terminator bytes. With 256, a 253-byte head plus "\r\n\r\n"
        // is 257, which fails.
        if (end + 4 > limits_.maxHeaderBytes) return Fail(431);
        // ParseHead has already called Fail, so the state it returns is Failed.
        if (!ParseHead(buffer_.left(end))) return state_;
        headDone_ = true;
        // After this the buffer holds only body bytes. Later calls skip the head branch because
        // headDone_ is set.
        buffer_.remove(0, end + 4);
    }
    // A request with no Content-Length, such as the tests' GET, completes as soon as its head is
    // parsed.
    if (buffer_.size() < request_.contentLength) return state_;
    // Bytes after the announced body are not part of this request; the connection closes
    // after its answer.
    request_.body = buffer_.left(request_.contentLength);
    buffer_.clear();
    return state_ = TState::Complete;
}

// Lines are split at '\n' and trimmed, so both CRLF and a bare LF end a line.
bool TRequestParser::ParseHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray requestLine = lines.value(0).trimmed();
    const QList<QByteArray> words = requestLine.split(' ');
    if (words.size() != 3 || !words[2].startsWith("HTTP/1.") || !words[1].startsWith('/')) {
        Fail(400);
        return false;
    }
    // Every method except POST is handled as GET.
    request_.method = words[0] == "POST" ? TWebRequest::TMethod::Post : TWebRequest::TMethod::Get;
    const QByteArray url = words[1];
    // The query is the text after the first '?', left undecoded for FormField.
    const qsizetype q = url.indexOf('?');
    request_.path = QString::fromUtf8(q < 0 ? url : url.left(q));
    request_.query = q < 0 ? QString() : QString::fromUtf8(url.mid(q + 1));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with nothing before it, answers 400.
        if (colon <= 0) {
            Fail(400);
            return false;
        }
        // Names are lowercased, so every lookup ignores letter case.
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A repeated Content-Length with the same value is accepted. For any other repeated header
        // the first value is kept.
        if (name == "content-length" && request_.headers.contains(name) &&
            request_.headers.value(name) != value) {
            Fail(400);  // two lengths: no way to tell where the body ends
            return false;
        }
        if (!request_.headers.contains(name)) request_.headers.insert(name, value);
    }
    // Bodies are read by their length only.
    if (request_.headers.contains("transfer-encoding")) {
        Fail(501);
        return false;
    }
    if (request_.headers.contains("content-length")) {
        const QByteArray text = request_.headers.value("content-length");
        // Only digits are allowed, so "-1", "1x" and "" fail. At most 12 digits keeps toLongLong
        // within range. A longer length answers 400, not 413.
        bool ok = !text.isEmpty();
        for (const char c : text) ok = ok && c >= '0' && c <= '9';
        const qint64 length = ok && text.size() <= 12 ? text.toLongLong(&ok) : -1;
        if (!ok || length < 0) {
            Fail(400);
            return false;
        }
        // Checked before any body byte is read, so the body buffer never grows past the limit.
        if (length > limits_.maxBodyBytes) {
            Fail(413);
            return false;
        }
        request_.contentLength = length;
    }
    const QString host = QString::fromUtf8(request_.Header("host"));
    // The host is split at its first colon. A port that is not a number gives 0 from toInt.
    const qsizetype colon = host.indexOf(u':');
    request_.host = colon < 0 ? host : host.left(colon);
    request_.port = colon < 0 ? 0 : host.mid(colon + 1).toInt();
    request_.userAgent = QString::fromUtf8(request_.Header("user-agent"));
    request_.accept = QString::fromUtf8(request_.Header("accept"));
    request_.referer = QString::fromUtf8(request_.Header("referer"));
    // The raw Cookie header. CookieValue splits and decodes it when it is asked for a name.
    request_.cookie = QString::fromUtf8(request_.Header("cookie"));
    return true;
}
