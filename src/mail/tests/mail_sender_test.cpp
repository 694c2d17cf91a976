// The e-mail sender: placeholders, the message text, and sending through a loopback SMTP
// stand-in with STARTTLS.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "data/fb_database.h"
#include "mail/mail_message.h"
#include "mail/mail_sender.h"
#include "mail/tests/mail_stand_ins.h"
#include "support/fake_clock.h"
#include "support/suite_database.h"

namespace {

TEST(MailPlaceholders, ReplacedInAnyCaseAndEmptyOnesOnlyInTheirOwnSpelling) {
    // The last name is empty, which exercises the rule that an empty value replaces only the
    // lower-case spelling of its tag.
    const TMailPlaceholders v{"a@b.c", "Ann", "", "Corner Shop"};
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {
             // Tags match in any case: "<FirstName>" becomes "Ann", and the empty "<lastname>"
             // becomes nothing, leaving "Dear Ann ,".
             Case{"Dear <FirstName> <lastname>,", "Dear Ann ,"},
             Case{"<LastName>|<lastname>", "<LastName>|"},
             Case{"<email> <EMAIL> <propertyName>", "a@b.c a@b.c Corner Shop"},
             Case{"<firstname><firstname>", "AnnAnn"},
         })
        EXPECT_EQ(FillPlaceholders(c.text, v), c.expected) << c.text;
    EXPECT_EQ(FillPropertyName("<PropertyName> news", "Corner Shop"), "Corner Shop news");
    // With an empty property name, "<PropertyName>" keeps its text and only "<propertyname>" is
    // removed.
    EXPECT_EQ(FillPropertyName("<PropertyName>|<propertyname>", ""), "<PropertyName>|");
}

TEST(MailText, DataNeverStartsAHeaderAndNamesAreEncoded) {
    TMailMessage m;
    m.fromName = "Shop";
    m.fromAddress = "shop@example.com";
    // The CR and LF in the recipient name and the LF in the subject must not open header lines of
    // their own.
    m.toName = "Eve\r\nBcc: victim@example.com";
    m.toAddress = "eve@example.com";
    m.subject = "Sale\nX-Injected: yes";
    m.body = "Hello Zoë\n.\nbye";
    m.organization = "Corner Shop";
    m.readReceipt = true;
    m.deliveryReceipt = true;
    const QByteArray text = ComposeMail(m);
    // The head runs up to the blank line; each of its lines is checked for the injected header
    // names.
    const QByteArray head = text.left(text.indexOf("\r\n\r\n") + 2);
    for (const QByteArray& line : head.split('\n')) {
        EXPECT_FALSE(line.startsWith("Bcc:")) << head.constData();
        EXPECT_FALSE(line.startsWith("X-Injected:")) << head.constData();
    }
    EXPECT_TRUE(head.contains("X-Mailer: Tillora ")) << head.constData();
    EXPECT_TRUE(head.contains("Organization: Corner Shop\r\n"));
    EXPECT_TRUE(head.contains("Disposition-Notification-To: \"Shop\" <shop@example.com>\r\n"));
    EXPECT_TRUE(head.contains("Return-Receipt-To: <shop@example.com>\r\n"));
    const QByteArray body = QByteArray::fromBase64(text.mid(text.indexOf("\r\n\r\n") + 4));
    // The body is base64 with LF turned into CRLF; the line holding only a dot is kept here,
    // because dot-stuffing happens in the SMTP client.
    EXPECT_EQ(QString::fromUtf8(body), QString("Hello Zoë\r\n.\r\nbye"));

    m.toName = "Zoë Łukasz";
    const QByteArray encoded = ComposeMail(m);
    // A non-ASCII display name must appear as an encoded UTF-8 word, not as raw bytes.
    EXPECT_TRUE(encoded.contains("To: =?UTF-8?B?")) << encoded.constData();
    for (char c : encoded) EXPECT_GE(static_cast<unsigned char>(c), 0) << "8-bit byte";
    EXPECT_FALSE(encoded.contains("\xC3")) << "raw UTF-8 in the text";
}

class MailSend : public TSuiteDatabase<TTempDatabase::Store::Plain> {
protected:
    // Each test clears its tables, starts TSmtpStandIn on loopback with its own CA, and fixes the
    // clock so sdate can be compared exactly.
    void SetUp() override {
        for (const char* t : {"Client", "Vendor", "EmailMsg"})
            C().Execute(QStringLiteral("delete from %1").arg(t));
        ASSERT_TRUE(dir.isValid());
        if (!smtp.Start(dir)) GTEST_SKIP() << "no openssl command";
        settings.fromName = "<propertyname>";
        settings.fromAddress = "shop@example.com";
        settings.smtpServer = QStringLiteral("127.0.0.1:%1").arg(smtp.Port());
        settings.propertyName = "Corner Shop";
        settings.caFile = smtp.certs.ca;
        clock.Set(QDateTime(QDate(2026, 3, 14), QTime(18, 0)));
    }
    static void AddClient(const QString& f, const QString& l, const QString& email,
                          const QString& news = "1") {
        TQuery q(C(), "insert into Client (fname, lname, email, sendnews) values (:f, :l, :e, :n)");
        q.Param("f", f).Param("l", l).Param("e", email).Param("n", news).ExecSQL();
    }
    // Creates a row through New and then saves subject, body and group, just as the editor does.
    int Message(const QVariant& destid, const QString& body) {
        TEmailMessages messages(C(), clock);
        const int id = messages.New();
        TEmailMsg m = *messages.Read(id);
        m.subject = "Spring sale";
        m.body = body;
        m.destid = destid;
        messages.Save(m);
        return id;
    }
    QTemporaryDir dir;
    TSmtpStandIn smtp;
    TMailSettings settings;
    TFakeClock clock;
};

TEST_F(MailSend, ThreeRecipientsOneRefusedOverOneSecuredConnection) {
    AddClient("Ann", "Lee", "ann@example.com");
    AddClient("Bob", "Ray", "bob@example.com");
    AddClient("Cid", "Moe", "cid@example.com");
    // Dee declined news and "No" has no address, so only Ann, Bob and Cid are selected; the server
    // then refuses Bob.
    AddClient("Dee", "Quiet", "dee@example.com", "0");  // declined news
    AddClient("No", "Mail", "");
    smtp.refused << "bob@example.com";
    const int id = Message(QVariant(), "Dear <firstname>, news from <propertyname>.");
    TMailSender sender(C(), clock);
    QStringList status;
    const TSendOutcome out = sender.Send(id, settings, [&](const QString& s) { status << s; });
    EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    EXPECT_EQ(out.sent, (QStringList{"Ann Lee <ann@example.com>", "Cid Moe <cid@example.com>"}));
    ASSERT_EQ(out.notSent.size(), 1);
    EXPECT_EQ(out.notSent[0].first, "Bob Ray <bob@example.com>");
    // The refusal text is the server's reply and starts with its 550 code.
    EXPECT_TRUE(out.notSent[0].second.startsWith("550")) << out.notSent[0].second.toStdString();
    EXPECT_TRUE(out.Summary().contains("Sent to 2 recipients.")) << out.Summary().toStdString();
    EXPECT_TRUE(out.Summary().contains("bob@example.com"));
    EXPECT_EQ(sender.ConnectionsOpened(), 1);
    EXPECT_TRUE(status.contains("Sent to Ann Lee <ann@example.com>"));

    smtp.Stop();
    // All mails travelled over one connection, and each one after encryption.
    EXPECT_EQ(smtp.connections, 1);
    ASSERT_EQ(smtp.mails.size(), 2);
    for (const auto& mail : smtp.mails) EXPECT_TRUE(mail.encrypted);
    const QByteArray& first = smtp.mails[0].data;
    EXPECT_TRUE(first.contains("From: \"Corner Shop\" <shop@example.com>")) << first.constData();
    // fromName "<propertyname>" fills to the property name itself, so no Organization header is
    // expected.
    EXPECT_FALSE(first.contains("Organization:"));
    EXPECT_EQ(QByteArray::fromBase64(first.mid(first.indexOf("\r\n\r\n") + 4)),
              "Dear Ann, news from Corner Shop.");
    EXPECT_TRUE(smtp.login.isEmpty()) << "no login unless asked";
    EXPECT_EQ(TEmailMessages(C(), clock).Read(id)->sdate, clock.Now());
}

TEST_F(MailSend, LogsInWhenAskedAndShowsNoPassword) {
    AddClient("Ann", "Lee", "ann@example.com");
    settings.doAuth = true;
    settings.user = "shop";
    settings.password = "pa55-word";
    TMailSender sender(C(), clock);
    QStringList status;
    const TSendOutcome out =
        sender.Send(Message(2, "x"), settings, [&](const QString& s) { status << s; });
    // The group is the workers: none has an address, and the run still connects.
    EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    EXPECT_TRUE(out.sent.isEmpty());
    smtp.Stop();
    // The server must have received the PLAIN credentials, a NUL byte followed by user and
    // password, 15 bytes in all.
    EXPECT_EQ(smtp.login, QByteArray("\0shop\0pa55-word", 15));
    EXPECT_FALSE(status.join(u'\n').contains("pa55-word"));
    // The base64 token that carried the password must not reach the status texts either.
    EXPECT_FALSE(status.join(u'\n').contains(QByteArray("\0shop\0pa55-word", 15).toBase64()));
}

TEST_F(MailSend, NothingIsSentOrMarkedWhenTheConnectionCannotBeTrusted) {
    AddClient("Ann", "Lee", "ann@example.com");
    struct Case {
        const char* what;
        std::function<void(TMailSettings&, TSmtpStandIn&)> set;
        const char* error;
    };
    for (const Case& c : {
             // Missing settings stop Send before it connects; the other two cases fail during
             // Connect, before any MAIL command.
             Case{"missing settings", [](TMailSettings&s, TSmtpStandIn&) { s.fromAddress.clear(); },
                  "Please define email parameters"},
             Case{"no STARTTLS", [](TMailSettings&, TSmtpStandIn&m) { m.offerStartTls = false; },
                  "STARTTLS"},
             Case{"unknown authority", [](TMailSettings&s, TSmtpStandIn&) { s.caFile.clear(); },
                  "could not be secured"},
         }) {
        TMailSettings s = settings;
        // offerStartTls is reset on every pass because one case turns it off on the shared server.
        smtp.offerStartTls = true;
        c.set(s, smtp);
        const int id = Message(0, "x");
        const TSendOutcome out = TMailSender(C(), clock).Send(id, s);
        EXPECT_TRUE(out.error.contains(c.error)) << c.what << ": " << out.error.toStdString();
        EXPECT_TRUE(out.sent.isEmpty()) << c.what;
        // The send time must stay invalid, because nobody received the message.
        EXPECT_FALSE(TEmailMessages(C(), clock).Read(id)->sdate.isValid()) << c.what;
    }
    smtp.Stop();
    EXPECT_TRUE(smtp.mails.isEmpty());
    for (const QByteArray& cmd : smtp.commands)
        EXPECT_FALSE(cmd.startsWith("MAIL")) << cmd.constData();
}

TEST_F(MailSend, TheMessageListKeepsItsRows) {
    TEmailMessages messages(C(), clock);
    const int id = messages.New();
    TEmailMsg m = *messages.Read(id);
    // A new row has no group, and the missing group reads as Clients.
    EXPECT_TRUE(m.destid.isNull());
    EXPECT_EQ(MailGroupName(MailGroupOf(m.destid)), "Clients");
    EXPECT_EQ(m.cdate, clock.Now());
    EXPECT_FALSE(m.readReceipt);
    m.subject = "It's \"news\"";
    m.body = "line 1\nline 2";
    m.destid = 1;
    m.readReceipt = true;
    messages.Save(m);
    const TEmailMsg back = *messages.Read(id);
    EXPECT_EQ(back.subject, m.subject);
    EXPECT_EQ(back.body, m.body);
    // Saving destid 1 and reading it back must give the Vendors group.
    EXPECT_EQ(MailGroupOf(back.destid), TMailGroup::Vendors);
    EXPECT_TRUE(back.readReceipt);
    messages.Delete(id);
    // After Delete the list is empty, because SetUp removed every other EmailMsg row.
    EXPECT_TRUE(messages.List().isEmpty());
}

}  // namespace
