/*
 * Builds the tab-separated general-journal lines for one closed day and writes them to a file.
 * BuildAccountingExport feeds the day's sales, taxes, tips, deposits, payment methods and, with
 * the inventory module, the cost of goods sold into a TJournal. TJournal formats each line, keeps
 * a running sum in whole cents and remembers the first account or name holding a tab or line
 * break. After the closing line, the builder returns an error in place of lines when there is a
 * bad name or a nonzero sum. WriteAccountingExport saves the lines it is given.
 */
#include "reports/accounting_export.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

#include "core/money.h"

namespace {

const QString kType = QStringLiteral("GENERAL JOURNAL");

// Collects the lines of one transaction. lines_, cents_ and badName_ are public so the builder can
// add the header and closing lines itself and read the sum and the bad name once all lines are in.
class TJournal {
public:
    TJournal(const QString& date, int decimals) : date_(date), decimals_(decimals) {}

    // The transaction line is written even when its amount is zero; its cents count toward the
    // balance like any split.
    void Transaction(const QString& account, double amount) {
        Check(account);
        lines_ << QStringLiteral("TRNS\t%1\t%2\t%3\t%4").arg(kType, date_, account, Amount(amount));
        Add(amount);
    }
    // A split line; one that nets to zero only when always is set.
    void Split(const QString& account, const QString& name, double amount, bool always = false) {
        // An amount that rounds to no cents is dropped: with 2 decimals, 0.004 gives Cents 0 and
        // writes no line unless always is set.
        if (!always && Cents(amount) == 0) return;
        Check(account);
        Check(name);
        lines_ << QStringLiteral("SPL\t%1\t%2\t%3\t%4\t%5\t%6")
                      .arg(QString::number(++splId_), kType, date_, account, name, Amount(amount));
        Add(amount);
    }

    // Header lines are appended by the builder before any Transaction call, so they come first.
    QStringList lines_;
    // Sum of every written amount in units of the smallest decimal; zero means the journal
    // balances.
    qint64 cents_ = 0;
    // Only the first offending text is kept; Check never overwrites it.
    QString badName_;

private:
    // Scales by ten to the power of decimals and rounds to an integer, so the balance is checked
    // on whole numbers and not on doubles: with 2 decimals, a value R leaves at 19.99 becomes
    // 1999.
    qint64 Cents(double amount) const {
        return std::llround(R(amount, decimals_) * std::pow(10.0, decimals_));
    }
    QString Amount(double amount) const {
        // A zero is written "0.00", never "-0.00".
        const double v = R(amount, decimals_);
        // A negative zero compares equal to 0, so it is replaced by a positive 0.0 before
        // formatting.
        return QString::number(v == 0 ? 0.0 : v, 'f', decimals_);
    }
    // The same rounding as the printed amount is summed, so the balance matches what the file
    // shows.
    void Add(double amount) { cents_ += Cents(amount); }
    // Each account and name passes through here before its line is added.
    void Check(const QString& text) {
        if (badName_.isEmpty() &&
            (text.contains(u'\t') || text.contains(u'\n') || text.contains(u'\r')))
            badName_ = text;
    }

    QString date_;
    int decimals_;
    int splId_ = 100;
};

// Adds up quantity times cost of the inventory changes linked to the site's orders in two passes:
// one joined through the order lines' modifiers, one through the order lines themselves, each with
// its own list of change types. A query with an empty result adds nothing.
double Cogs(TFbConnection& co, int siteId) {
    double sum = 0;
    for (const char* sql :
         {"select sum(invchange.qty*invchange.cost) from InvChange inner join (MenuMod inner join "
          "(MenuItem inner join SOrder on MenuItem.orderid=SOrder.orderid) on "
          "MenuMod.menuitemid=MenuItem.menuitemid) on InvChange.orderitemid=MenuMod.menumodid "
          "where SOrder.zsiteid=:zsiteid and InvChange.changetypeid in (2,5,9,12)",
          "select sum(invchange.qty*invchange.cost) from InvChange inner join (MenuItem inner "
          "join SOrder on MenuItem.orderid=SOrder.orderid) on "
          "InvChange.orderitemid=MenuItem.menuitemid where SOrder.zsiteid=:zsiteid and "
          "InvChange.changetypeid in (1,4,8,11)"}) {
        TQuery q(co, QString::fromLatin1(sql));
        q.Param("zsiteid", siteId).Open();
        if (!q.IsEmpty()) sum += q.Field(0).AsFloat();
    }
    return sum;
}

}  // namespace

TAccountingExport BuildAccountingExport(TFbConnection& co, const TZOutReport& site, const TPrefs& p,
                                        const TZOutSettings& s) {
    TAccountingExport out;
    if (!site.found) {
        out.error = QStringLiteral("There is no End of Day record number %1.").arg(site.id);
        return out;
    }
    const int decimals = s.currency.Decimals();
    // The date uses a fixed pattern so the output does not depend on the locale.
    TJournal j(site.sdate.date().toString(QStringLiteral("MM/dd/yyyy")), decimals);
    j.lines_ << QStringLiteral("!TRNS\tTRNSTYPE\tDATE\tACCNT\tAMOUNT")
             << QStringLiteral("!SPL\tSPLID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT")
             << QStringLiteral("!ENDTRNS");

    const double taxes = site.tax[0] + site.tax[1] + site.tax[2] + site.tax[3];
    // Sales are credited as a negative amount net of taxes and tips: a total of 110 with 8 in
    // taxes and 2 in tips writes -100.00.
    j.Transaction(p.AccountSales, -(site.total - taxes - site.tips));
    // Every enabled tax has its line, also at zero; a tax switched off since still gets one
    // when the orders carry it, else the day would not balance. The same for the tips.
    const QString accounts[4] = {p.AccountTax, p.AccountTax2, p.AccountTax3, p.AccountTax4};
    const QString vendors[4] = {p.TaxVendorName, p.Tax2VendorName, p.Tax3VendorName,
                                p.Tax4VendorName};
    const TTaxSettings& t = s.taxes;
    const bool taxOn[4] = {t.CalcTax, t.CalcTax2, t.CalcTax3, t.CalcTax4};
    // The fourth argument forces a tax's line while that tax is enabled; otherwise its line
    // appears only when its amount has cents.
    for (int i = 0; i < 4; ++i) j.Split(accounts[i], vendors[i], -site.tax[i], taxOn[i]);
    j.Split(p.AccountServiceCharge, QString(), -site.tips, t.CalcTips);
    // Deposits are written only when they are not zero.
    j.Split(p.AccountAP, QString(), -site.deposits);
    // Every payment method of the day, also one whose payments net to zero.
    for (const TZOutMethod& m : site.methods) j.Split(m.depAccount, QString(), m.net, true);
    // The two cost-of-goods splits are equal and opposite, so they never change the balance.
    if (p.UseInventoryModule && !p.AccountInvAsset.isEmpty() && !p.AccountCOGS.isEmpty()) {
        const double cogs = Cogs(co, site.id);
        j.Split(p.AccountInvAsset, QString(), cogs);
        j.Split(p.AccountCOGS, QString(), -cogs);
    }
    j.lines_ << QStringLiteral("ENDTRNS");

    // A bad name is reported before the balance check, so the balance error appears only once
    // every name is clean.
    if (!j.badName_.isEmpty()) {
        out.error = QStringLiteral(
                        "The account or name \"%1\" holds a tab or a line break; "
                        "correct it in the preferences and export again.")
                        .arg(QString(j.badName_)
                                 .replace(u'\t', u' ')
                                 .replace(u'\n', u' ')
                                 .replace(u'\r', u' '));
        return out;
    }
    // For example, sales splits summing to -10000 cents against payments of 9990 leave cents_ at
    // -10, reported as -0.10 with 2 decimals.
    if (j.cents_ != 0) {
        out.error = QStringLiteral(
                        "The day's journal does not balance: the payments and the "
                        "sales differ by %1. Nothing was exported.")
                        .arg(QString::number(j.cents_ / std::pow(10.0, decimals), 'f', decimals));
        return out;
    }
    out.lines = j.lines_;
    return out;
}

// Returns the error text, or an empty string on success.
QString WriteAccountingExport(const QString& path, const QStringList& lines) {
    const QFileInfo info(path);
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("The folder %1 could not be created.").arg(info.absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("%1 could not be written: %2").arg(path, f.errorString());
    // The last line also ends in CR LF.
    f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    if (!f.commit())
        return QStringLiteral("%1 could not be written: %2").arg(path, f.errorString());
    return {};
}
