/*
 * Drives the customer pole display from till events. FireDisplayEvent clears the remembered
 * payment figures at the start and end of a payment or order; Fire then looks up the event in
 * PoleEvent and its lines in PoleMsg, opens and claims the display, fills each line's placeholders
 * from the event's values and the figures, shows them and releases the display. Show sends each
 * text to the pole when it is used and also collects it when flagged texts are wanted, and after
 * Fire the collected lines go to the flagged callback joined by newlines. An event without PoleMsg
 * rows shows a built-in text.
 */
#include "devices/display_events.h"

#include <QLocale>
#include <optional>

#include "core/clock.h"
#include "core/log.h"
#include "data/fb_database.h"
#include "devices/line_display.h"

QString Greeting(const QTime& t) {
    // Exactly 05:00 is not morning (strict comparison), so it and the night hours fall to evening;
    // 12:00 starts afternoon and 18:00 evening.
    if (t > QTime(5, 0) && t < QTime(12, 0)) return QStringLiteral("Good morning!");
    if (t >= QTime(12, 0) && t < QTime(18, 0)) return QStringLiteral("Good afternoon!");
    return QStringLiteral("Good evening!");
}

QString FillDisplayText(const QString& text, const TDisplayValues& values) {
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            // A '<' with no later '>' is copied as a plain character; the token ends at the first
            // '>', so "<a<b>" is tried whole as one token.
            const int end = text.indexOf(u'>', i + 1);
            if (end > i) {
                const QString token = text.mid(i, end - i + 1);
                bool replaced = false;
                for (const auto& [name, value] : values) {
                    // Names match without regard to case, but an empty value replaces only a token
                    // spelled exactly like the name: with <total> empty, "<total>" vanishes while
                    // "<TOTAL>" stays as text.
                    if (token.compare(name, Qt::CaseInsensitive) != 0) continue;
                    if (value.isEmpty() && token != name) continue;
                    out += value;
                    replaced = true;
                    break;
                }
                if (replaced) {
                    i = end + 1;
                    continue;
                }
            }
        }
        // An unmatched token is copied one character at a time, so its text stays visible on the
        // display.
        out += text[i++];
    }
    return out;
}

TDisplayEvents::TDisplayEvents(TFbConnection& co, const IClock& clock, TPOSLineDisplay& display)
    : co_(co), clock_(clock), display_(display) {}

void TDisplayEvents::Show(const QString& text, int attribute, int row, int column,
                          bool positioned) {
    if (options_.usePole) {
        const int code = positioned ? display_.DisplayTextAt(row, column, attribute, text)
                                    : display_.DisplayText(text, attribute);
        // A pole error is only logged; the remaining lines are still shown and still collected.
        if (code != OPOS_SUCCESS) qCWarning(lcDevices) << "pole:" << ResultText(code);
    }
    // Collected even when the pole is not used, so poleOnFlagged alone still produces the flagged
    // text.
    if (options_.poleOnFlagged) flaggedTexts_ << text;
}

void TDisplayEvents::FireDisplayEvent(const QString& code, const TDisplayValues& values) {
    if (!options_.usePole && !options_.poleOnFlagged) return;
    // A new payment window or a new order starts without the figures of the last payment.
    if (code == QLatin1String("OnShowPaymentWindow") || code == QLatin1String("OnNewOrder"))
        figures_ = {};
    // Cleared on both sides of Fire so the callback receives only the texts of this one event.
    flaggedTexts_.clear();
    Fire(code, values);
    if (options_.poleOnFlagged && flagged_ && !flaggedTexts_.isEmpty())
        flagged_(flaggedTexts_.join(u'\n'));
    flaggedTexts_.clear();
    // Cleared only after the close event has been shown, so that event can still display the last
    // payment's totals.
    if (code == QLatin1String("OnClosePaymentWindow")) figures_ = {};
}

void TDisplayEvents::Fire(const QString& code, const TDisplayValues& values) {
    TQuery ev(co_, QStringLiteral("select poleeventid, useevent from PoleEvent where code=:code"));
    ev.Param(QStringLiteral("code"), code);
    ev.Open();
    // An event without a row, or with useevent other than "1", shows nothing and leaves the
    // display unopened.
    if (ev.IsEmpty() || ev.FieldByName(QStringLiteral("useevent")).AsString() != QLatin1String("1"))
        return;
    TQuery msgs(co_, QStringLiteral("select * from PoleMsg where poleeventid=:poleeventid "
                                    "order by polemsgid"));
    msgs.Param(QStringLiteral("poleeventid"),
               ev.FieldByName(QStringLiteral("poleeventid")).AsInteger());
    msgs.Open();

    if (options_.usePole) {
        // The settings are applied again before every Open, so a change in options_ takes effect
        // on the next event.
        display_.SetConnection(options_.conMethod);
        display_.SetLDN(options_.ldn);
        display_.SetComPort(options_.comPort);
        display_.SetCommandGroup(options_.commandGroup);
        TDeviceOutcome step = display_.Open();
        if (step.Ok()) step = display_.Claim();
        // A failed Open or Claim drops the whole event; since Show is never reached, no flagged
        // text is sent either.
        if (!step.Ok()) {
            qCWarning(lcDevices).noquote() << "pole:" << step.message;
            display_.Release();
            return;
        }
        display_.ClearText();
    }

    auto valueOf = [&](const QString& name) {
        for (const auto& [n, v] : values)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
        return QString();
    };
    // The order's own figures where the payment window gives none, read only when shown (a
    // new order has none yet).
    std::optional<TDisplayFigures> current;
    // Built at most once per event and only when a text needs a total; the order callback fills
    // only the missing parts, e.g. a payment window that gave a total but no totalNet takes
    // totalNet from the order.
    const auto figures = [&]() -> const TDisplayFigures& {
        if (!current) {
            current = figures_;
            if (orderFigures_ && code != QLatin1String("OnNewOrder") &&
                (current->total.isEmpty() || current->totalNet.isEmpty())) {
                const TDisplayFigures order =
                    orderFigures_(valueOf(QLatin1String(kDisplayOrderId)).toInt());
                if (current->total.isEmpty()) current->total = order.total;
                if (current->totalNet.isEmpty()) current->totalNet = order.totalNet;
            }
        }
        return *current;
    };
    const QString given = valueOf(QStringLiteral("<total>"));
    // A <total> passed with the event wins over both the payment figures and the order.
    const auto total = [&] { return given.isEmpty() ? figures().total : given; };
    if (msgs.IsEmpty()) {
        QString text;
        if (code == QLatin1String("OnNewOrder"))
            text = QStringLiteral("Welcome");
        else if (code == QLatin1String("OnPrintBill") ||
                 code == QLatin1String("OnShowPaymentWindow"))
            text = total();
        else if (code == QLatin1String("OnAddPayment"))
            text = QStringList{figures_.paid, figures_.change, figures_.amountDue}.join(u' ');
        else if (code == QLatin1String("OnClosePaymentWindow"))
            text = QStringList{total(), figures_.totalPaid, figures_.totalChange}.join(u' ');
        else if (code == QLatin1String("OnAddItemToOrder"))
            text = valueOf(QStringLiteral("<itemprice>")) + u' ' +
                   valueOf(QStringLiteral("<itemname>"));
        // Any other event code without messages shows an empty text.
        Show(text, 0, 0, 0, false);
    } else {
        const QDateTime now = clock_.Now();
        bool showsTotals = false;
        // A first pass decides whether any line uses "<total"; only then are the order figures
        // read. The prefix also matches <totalpaid> and <totalnet>.
        for (msgs.First(); !msgs.Eof(); msgs.Next())
            showsTotals =
                showsTotals || msgs.FieldByName(QStringLiteral("ptext"))
                                   .AsString()
                                   .contains(QLatin1String("<total"), Qt::CaseInsensitive);
        // Rewound so the second pass below starts at the first message again.
        msgs.First();
        const QString givenNet = valueOf(QStringLiteral("<totalnet>"));
        TDisplayValues all{
            {QStringLiteral("<date>"), QLocale().toString(now.date(), QLocale::ShortFormat)},
            {QStringLiteral("<time>"), QLocale().toString(now.time(), QLocale::LongFormat)},
            {QStringLiteral("<total>"), showsTotals ? total() : QString()},
            {QStringLiteral("<totalpaid>"), figures_.totalPaid},
            {QStringLiteral("<totalchange>"), figures_.totalChange},
            {QStringLiteral("<totalnet>"), !givenNet.isEmpty() ? givenNet
                                           : showsTotals       ? figures().totalNet
                                                               : QString()},
            {QStringLiteral("<paid>"), figures_.paid},
            {QStringLiteral("<change>"), figures_.change},
            {QStringLiteral("<net>"), figures_.net},
            {QStringLiteral("<amountdue>"), figures_.amountDue},
        };
        // FillDisplayText uses the first matching entry, so for a name such as <paid> the figure
        // above comes before any value the event passes; <total> and <totalnet> are left out
        // because they are merged above.
        for (const auto& pair : values)
            if (pair.first.compare(QLatin1String("<total>"), Qt::CaseInsensitive) != 0 &&
                pair.first.compare(QLatin1String("<totalnet>"), Qt::CaseInsensitive) != 0)
                all.append(pair);
        // Added last, so an event value named <greeting> is used instead of it.
        all.append({QStringLiteral("<greeting>"), Greeting(now.time())});
        for (; !msgs.Eof(); msgs.Next()) {
            const QString text =
                FillDisplayText(msgs.FieldByName(QStringLiteral("ptext")).AsString(), all);
            const int attribute =
                msgs.FieldByName(QStringLiteral("blink")).AsString() == QLatin1String("1") ? 1 : 0;
            const TField row = msgs.FieldByName(QStringLiteral("cursorrow"));
            const TField column = msgs.FieldByName(QStringLiteral("cursorcolumn"));
            // Both cursor fields must be set to place the line; with either NULL it is shown at
            // the current position.
            const bool positioned = !row.IsNull() && !column.IsNull();
            Show(text, attribute, positioned ? row.AsInteger() : 0,
                 positioned ? column.AsInteger() : 0, positioned);
        }
    }
    // Released after every line, so the display is held only while one event is shown.
    if (options_.usePole) display_.Release();
}
