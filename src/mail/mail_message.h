#pragma once

// The text of one outgoing message: its headers and a UTF-8 body, as the mail server gets it.

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct TMailMessage {
    QString fromName;
    QString fromAddress;
    QString toName;
    QString toAddress;
    QString subject;
    QString body;
    QString organization;  // the "Organization" header when not empty
    bool readReceipt = false;
    bool deliveryReceipt = false;
    QDateTime date;
};

// The program's name as it names itself in the "X-Mailer" header.
QString MailerName();

// The message with CR LF line ends: names and subject as encoded words when they are not plain
// ASCII, every header value from data without CR or LF (a value can never start another
// header), the body in base64.
QByteArray ComposeMail(const TMailMessage& m);

// The placeholders of a message text for one recipient, in this order: "<email>",
// "<firstname>", "<lastname>", "<propertyname>". Each is replaced at every occurrence, letters
// compared without regard to case; an empty value removes only the exact lower-case spelling.
struct TMailPlaceholders {
    QString email, firstName, lastName, propertyName;
};
QString FillPlaceholders(const QString& text, const TMailPlaceholders& values);
// Only "<propertyname>" (the sender's name).
QString FillPropertyName(const QString& text, const QString& propertyName);
