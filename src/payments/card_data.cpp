/*
 * Implements the card text rules: wiping, masking, extracting track 1 from reader keystrokes and
 * parsing it, and formatting expiration dates.
 */
#include "payments/card_data.h"

#include <QStringList>

void WipeText(QString& text) {
    // fill keeps the size, so the existing characters are overwritten before clear drops them.
    text.fill(QChar(u'\0'));
    text.clear();
}

void TCardTransData::WipeCard() {
    WipeText(Track1);
    WipeText(AccountNumber);
    WipeText(ExpirationDate);
    WipeText(AuthCode);
    WipeText(TransId);
}

QString MaskCardNumber(const QString& number) {
    if (number.size() <= 4) return number;
    // For example, "123456789" becomes "*****6789".
    return QString(number.size() - 4, u'*') + number.right(4);
}

std::optional<QString> Track1FromTyped(const QString& typed) {
    const qsizetype start = typed.indexOf(u'%');
    if (start < 0) return std::nullopt;
    const qsizetype end = typed.indexOf(u'?', start + 1);
    if (end < 0) return std::nullopt;
    // For example, "x%B12^A^2708?;" gives "B12^A^2708".
    return typed.mid(start + 1, end - start - 1);
}

bool CardFromTrack1(const QString& track1, QString* account, QString* expiration) {
    // For example, "B1234 5678^X^2708" gives account "12345678" and expiration "08/27".
    const QStringList f = track1.split(u'^');
    if (f.size() < 3 || f[0].size() < 2 || f[2].size() < 4) return false;
    QString number = f[0].mid(1).trimmed();  // after the format code
    number.remove(u' ');
    const QString yymm = f[2].left(4);
    bool digits = !number.isEmpty();
    for (QChar c : number + yymm) digits = digits && c.isDigit();
    const int month = yymm.mid(2, 2).toInt();
    if (!digits || month < 1 || month > 12) return false;
    *account = number;
    *expiration = yymm.mid(2, 2) + u'/' + yymm.left(2);
    return true;
}

std::optional<QString> ExpirationText(const QString& month, const QString& year) {
    bool okMonth = false, okYear = false;
    const int m = month.trimmed().toInt(&okMonth);
    const QString y = year.trimmed();
    y.toInt(&okYear);
    // For example, month "3" and year "2027" give "03/27"; year "7" fails its length check.
    if (!okMonth || m < 1 || m > 12 || !okYear || (y.size() != 2 && y.size() != 4))
        return std::nullopt;
    return QStringLiteral("%1/%2").arg(m, 2, 10, QChar(u'0')).arg(y.right(2));
}
