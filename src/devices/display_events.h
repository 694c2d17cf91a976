#pragma once

// The customer display's events: "OnNewOrder", "OnAddItemToOrder", "OnShowPaymentWindow",
// "OnAddPayment", "OnClosePaymentWindow", "OnPrintBill". Each event shows the messages stored
// for it (PoleEvent, PoleMsg) with their placeholders filled, or a built-in text when it has
// none, on the pole and/or the order window's flagged-items panel.

#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>

#include "orders/order_store.h"

class IClock;
class TFbConnection;
class TPOSLineDisplay;

// "Good morning!" after 05:00 and before 12:00, "Good afternoon!" from 12:00 until 18:00,
// "Good evening!" otherwise (05:00 itself included).
QString Greeting(const QTime& time);

// The payment window's current figures as money texts.
struct TDisplayFigures {
    QString total, totalPaid, totalChange, totalNet, paid, change, net, amountDue;
};

struct TDisplayEventOptions {
    bool usePole = false;
    bool poleOnFlagged = false;
    QString conMethod = QStringLiteral("opos");
    QString ldn;
    QString comPort = QStringLiteral("COM1");
    QString commandGroup = QStringLiteral("CD5220");
};

// Fills the placeholders of a message in one pass, so a value that holds a placeholder is
// shown as it is. Names match without regard to case; an empty value removes only the
// spelling given.
QString FillDisplayText(const QString& text, const TDisplayValues& values);

class TDisplayEvents : public ICustomerDisplay {
public:
    TDisplayEvents(TFbConnection& co, const IClock& clock, TPOSLineDisplay& display);

    void SetOptions(const TDisplayEventOptions& options) { options_ = options; }
    // The payment window's current figures (kept from one payment to the next, let go when the
    // payment window closes or a new one opens).
    void SetFigures(const TDisplayFigures& figures) { figures_ = figures; }
    // The figures of an order (its total and net total), read when an event shows a total
    // that the payment window does not give; orderId is the event's order (kDisplayOrderId),
    // 0 for the order at hand.
    void SetOrderFigures(std::function<TDisplayFigures(int orderId)> source) {
        orderFigures_ = std::move(source);
    }
    // The flagged-items panel of the order window: the texts of one event, one per line.
    void SetFlaggedPanel(std::function<void(const QString&)> show) { flagged_ = std::move(show); }

    void FireDisplayEvent(const QString& eventCode, const TDisplayValues& values) override;
    bool ShowsEvents() const override { return options_.usePole || options_.poleOnFlagged; }

private:
    void Show(const QString& text, int attribute, int row, int column, bool positioned);
    void Fire(const QString& eventCode, const TDisplayValues& values);

    TFbConnection& co_;
    const IClock& clock_;
    TPOSLineDisplay& display_;
    TDisplayEventOptions options_;
    TDisplayFigures figures_;
    std::function<TDisplayFigures(int orderId)> orderFigures_;
    std::function<void(const QString&)> flagged_;
    QStringList flaggedTexts_;  // of the event being shown
};
