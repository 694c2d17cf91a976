#pragma once

// The HTML report pages: each report reads the database and returns one complete page built
// from the page template, the style sheet and the tables of its rows. The report web server
// shows them in the browser.
//
// A report reads through the connection it is given, in one short read-only transaction of its
// own (Render), with forward-only cursors: nothing it reads is shared with another report or
// with a window, so a report can run on a connection of its own in another thread. Every value
// read from the database is HTML-escaped before it goes into the page.

#include <QDate>
#include <QLocale>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "reports/html_template.h"
#include "reports/report_format.h"

class TFbConnection;
class TCursor;

// How the pages write money, quantities and dates: the formats of the report catalogue, with
// the money in the program's own separators and dates with a four-digit year.
struct THtmlReportFormat : TReportFormats {
    QString Money(double value) const;
    QString Qty(double value) const;
    // The short date format of the locale, with a four-digit year.
    QString DateFormat() const;
    QString Date(const QDate& date) const;
    // The date, and the time when it is not midnight.
    QString DateTime(const QDateTime& value) const;
    // A date typed in the short date format (or as yyyy-MM-dd); nullopt when it is none.
    std::optional<QDate> ParseDate(const QString& text) const;
};

class TReport {
public:
    TReport(TFbConnection& co, const THtmlReportFormat& format);
    virtual ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    QString title;
    QString style;
    QString body;
    QString dateField = QStringLiteral("SOrder.edate");
    bool showDateForm = true;
    QDate reportDate;

    // Builds the body in a read-only transaction of its own (or in the one the connection has
    // open) and returns the whole page.
    QString Render();

    // The date filter of the report date (" where ... "), with :dayfrom and :dayto.
    virtual void BuildFilter();
    // The page's body; the base version empties it.
    virtual void BuildBody();

protected:
    // "<form ...>Date: <input name="ForDate" ...></form>", with the report date.
    QString DateForm() const;
    // Binds the day of the report date as a half-open range [dayfrom, dayto).
    void BindDay(TCursor& cursor) const;
    // The report date at midnight, for the room pages' :ForDate.
    QDateTime ForDate() const;
    // Appends the rows of the open cursor, each the row template filled by fill, as a table
    // under header (which opens the table); "No data" when there are none.
    void AppendTable(TCursor& cursor, const QString& header, const QString& rowTemplate,
                     const std::function<void(TTemplateEngine& row, const TCursor&)>& fill);
    TFbConnection& co_;
    const THtmlReportFormat& format_;
    QString filter_;
};

class TIndexPage : public TReport {
public:
    TIndexPage(TFbConnection& co, const THtmlReportFormat& format);
    void BuildBody() override;
};

class TSalesByItem : public TReport {
public:
    TSalesByItem(TFbConnection& co, const THtmlReportFormat& format);
    void BuildBody() override;
    // The sums of the rows' ItemsTotal and Total, as shown.
    double itemsTotal = 0;
    double total = 0;
};

class TSalesByItemOpenOrders : public TSalesByItem {
public:
    TSalesByItemOpenOrders(TFbConnection& co, const THtmlReportFormat& format);
    void BuildFilter() override;
};

class TSalesByItemByOrderStatus : public TReport {
public:
    TSalesByItemByOrderStatus(TFbConnection& co, const THtmlReportFormat& format);
    void BuildBody() override;
};

class TSalesByTable : public TReport {
public:
    TSalesByTable(TFbConnection& co, const THtmlReportFormat& format);
    void BuildBody() override;
};

class TSalesByCategories : public TReport {
public:
    TSalesByCategories(TFbConnection& co, const THtmlReportFormat& format);
    void BuildBody() override;
};

class TJournal : public TReport {
public:
    TJournal(TFbConnection& co, const THtmlReportFormat& format);
    void BuildBody() override;
};

class TJournalOpenOrders : public TJournal {
public:
    TJournalOpenOrders(TFbConnection& co, const THtmlReportFormat& format);
    void BuildFilter() override;
};

// The guests of the rooms on the report date, by the statement each list is made of.
class TGuestList : public TReport {
public:
    void BuildBody() override;

protected:
    TGuestList(TFbConnection& co, const THtmlReportFormat& format, const QString& pageTitle,
               const QString& sql);
    QString sql_;
};

class TReservationList : public TGuestList {
public:
    TReservationList(TFbConnection& co, const THtmlReportFormat& format);
};

class TStaysList : public TReport {
public:
    TStaysList(TFbConnection& co, const THtmlReportFormat& format);
    void BuildBody() override;
};

class TArrivals : public TGuestList {
public:
    TArrivals(TFbConnection& co, const THtmlReportFormat& format);
};

class TDepartures : public TGuestList {
public:
    TDepartures(TFbConnection& co, const THtmlReportFormat& format);
};

class TRoomCalendar : public TReport {
public:
    TRoomCalendar(TFbConnection& co, const THtmlReportFormat& format);
    void BuildBody() override;
};

// The report of a page path ("/salesbyitem"; the index page for any other path).
std::unique_ptr<TReport> MakeHtmlReport(const QString& path, TFbConnection& co,
                                        const THtmlReportFormat& format);

// The statements of the pages that read one day of orders, as they run (for the plan tests).
QStringList HtmlReportStatements();
