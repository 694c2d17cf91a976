#pragma once

// The card charges a gateway approved, kept on the workstation's disk before anything else is
// done with them, until the payment row that records them is committed or the charge is voided.
// A charge the database did not take (it failed, or the program ended first) stays pending and
// is recorded from here the next time a payment is taken, so a paid card never goes without its
// row and is never charged again for lack of one.
//
// The journal holds no card data: the masked number, the processor's codes and the amounts.

#include <QDateTime>
#include <QList>
#include <QString>

struct TCardCharge {
    QString Reference;  // the payment's reference at the processor; the entry's key
    int OrderId = 0;    // the order, or the deposit's key
    bool IsDeposit = false;
    int OrderPmntId = 0;  // the held payment it processes; 0 for a new payment row
    int PayOptionId = 0;
    int WorkerId = 0;
    int WorkstationId = 0;
    double Paid = 0;
    QString AuthCode, TransId, MediaNumber;
    QDateTime When;
};

class ICardJournal {
public:
    virtual ~ICardJournal() = default;
    // Keeps an approval; false when it could not be made durable.
    virtual bool Approved(const TCardCharge& charge) = 0;
    // Closes the entry: its payment row is committed.
    virtual void Recorded(const QString& reference) = 0;
    // Closes the entry: the charge was voided at the processor.
    virtual void Voided(const QString& reference) = 0;
    // The approvals not closed yet, oldest first.
    virtual QList<TCardCharge> Pending() = 0;
};

// One line of JSON per event, appended and flushed to the disk before the call returns; the
// file is emptied once nothing is pending. Readable by its owner only.
class TCardJournal : public ICardJournal {
public:
    explicit TCardJournal(QString file) : file_(std::move(file)) {}
    bool Approved(const TCardCharge& charge) override;
    void Recorded(const QString& reference) override;
    void Voided(const QString& reference) override;
    QList<TCardCharge> Pending() override;

    QString File() const { return file_; }

private:
    bool Append(const QByteArray& line);
    void Close(const QString& event, const QString& reference);

    QString file_;
};

// A journal in memory (a program without a data folder, and tests).
class TMemoryCardJournal : public ICardJournal {
public:
    bool Approved(const TCardCharge& charge) override {
        pending_.append(charge);
        return true;
    }
    void Recorded(const QString& reference) override { Close(reference); }
    void Voided(const QString& reference) override { Close(reference); }
    QList<TCardCharge> Pending() override { return pending_; }

private:
    void Close(const QString& reference) {
        pending_.removeIf([&](const TCardCharge& c) { return c.Reference == reference; });
    }
    QList<TCardCharge> pending_;
};
