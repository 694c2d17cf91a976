/*
 * Turns a TMailMessage into the raw header-and-body bytes given to a mail server, and fills
 * recipient placeholders in message texts. ComposeMail writes each header value through Mailbox or
 * HeaderText, which both pass it through OneLine first, then appends the base64 body.
 * FillPlaceholders and FillPropertyName chain ReplaceOne over the text.
 */
#include "mail/mail_message.h"

#include <QUuid>

namespace {

QString OneLine(const QString& v) {
    QString s = v;
    // CR LF is replaced first so that a Windows line end becomes one space, not two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s.trimmed();
}

bool PlainAscii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() < 32 || c.unicode() > 126) return false;
    return true;
}

// A header text: as it stands when plain ASCII, else one or more encoded words.
QByteArray HeaderText(const QString& value) {
    const QString v = OneLine(value);
    if (PlainAscii(v)) return v.toLatin1();
    // Encoded words of at most 45 bytes of UTF-8 each, never splitting a character.
    QByteArray out;
    QString chunk;
    const auto flush = [&] {
        if (chunk.isEmpty()) return;
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toUtf8().toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        QString piece(c);
        // A surrogate pair is taken as one piece so that its four UTF-8 bytes never straddle two
        // words.
        if (c.isHighSurrogate() && i + 1 < v.size()) piece += v[++i];
        if ((chunk + piece).toUtf8().size() > 45) flush();
        chunk += piece;
    }
    flush();
    return out;
}

// A display name with its address: "Name" <a@b>, the name quoted or encoded.
QByteArray Mailbox(const QString& name, const QString& address) {
    const QString n = OneLine(name);
    const QByteArray a = "<" + OneLine(address).toLatin1() + ">";
    if (n.isEmpty()) return a;
    if (PlainAscii(n)) {
        QString q = n;
        // The backslash is escaped before the quote, so the backslash added for a quote is not
        // doubled.
        q.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        return "\"" + q.toLatin1() + "\" " + a;
    }
    return HeaderText(n) + " " + a;
}

QString ReplaceOne(const QString& text, const QString& tag, const QString& value) {
    QString s = text;
    if (value.isEmpty()) return s.replace(tag, QString(), Qt::CaseSensitive);
    return s.replace(tag, value, Qt::CaseInsensitive);
}

}  // namespace

QString MailerName() {
    return QStringLiteral("Tillora %1").arg(QStringLiteral(TILLORA_VERSION));
}

QByteArray ComposeMail(const TMailMessage& m) {
    QByteArray h;
    const auto header = [&h](const char* name, const QByteArray& value) {
        h += QByteArray(name) + ": " + value + "\r\n";
    };
    // An invalid or unset date stands for the moment of composing.
    const QDateTime date = m.date.isValid() ? m.date : QDateTime::currentDateTime();
    header("Date", date.toString(Qt::RFC2822Date).toLatin1());
    header("From", Mailbox(m.fromName, m.fromAddress));
    header("To", Mailbox(m.toName, m.toAddress));
    header("Subject", HeaderText(m.subject));
    // The Message-ID domain is the text after the first "@" of the sender's address, up to any
    // second "@", or "localhost" when there is none.
    const QString domain = OneLine(m.fromAddress).section(u'@', 1);
    header("Message-ID", "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
                             (domain.isEmpty() ? QByteArray("localhost") : domain.toLatin1()) +
                             ">");
    if (!OneLine(m.organization).isEmpty()) header("Organization", HeaderText(m.organization));
    if (m.readReceipt) {
        header("Disposition-Notification-To", Mailbox(m.fromName, m.fromAddress));
        header("X-Confirm-Reading-To", "<" + OneLine(m.fromAddress).toLatin1() + ">");
    }
    if (m.deliveryReceipt)
        header("Return-Receipt-To", "<" + OneLine(m.fromAddress).toLatin1() + ">");
    header("X-Mailer", MailerName().toLatin1());
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "base64");
    QString body = m.body;
    // All line ends are first made LF, then each LF is made CR LF, so a mixed body ends up with
    // exactly one CR LF per line end.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    body.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray encoded = body.toUtf8().toBase64();
    QByteArray lines;
    // The base64 text is cut into lines of 76 characters, each ending in CR LF. An empty body adds
    // no lines after the blank line that ends the headers.
    for (qsizetype i = 0; i < encoded.size(); i += 76) lines += encoded.mid(i, 76) + "\r\n";
    return h + "\r\n" + lines;
}

QString FillPlaceholders(const QString& text, const TMailPlaceholders& v) {
    QString s = ReplaceOne(text, QStringLiteral("<email>"), v.email);
    s = ReplaceOne(s, QStringLiteral("<firstname>"), v.firstName);
    s = ReplaceOne(s, QStringLiteral("<lastname>"), v.lastName);
    return ReplaceOne(s, QStringLiteral("<propertyname>"), v.propertyName);
}

QString FillPropertyName(const QString& text, const QString& propertyName) {
    return ReplaceOne(text, QStringLiteral("<propertyname>"), propertyName);
}
