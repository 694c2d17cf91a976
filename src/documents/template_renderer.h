#pragma once

// Fills a document template with one order: the bill, a kitchen slip, an invoice or a quote.
//
// A template is free text with placeholders (a lower-case name between "<" and ">"), an item
// block ("<items>" ... "</items>", the row repeated per line) or "--" marks where the lines
// go, and optional script blocks ("<% %>" or "{% %}", template_script.h).
//
// The template is read once and filled in a single pass: placeholders, the item block, the
// "--" marks and the script markers are looked for in the template's own text only, never in
// a value put into it. A value that holds "<total>", "--", "<items>" or "%>" prints as it is.
// Text documents drop control characters from values (no printer command rides in an item
// name); HTML documents escape every value. Amounts and quantities are never cut by a column
// width; names may be. Templates may use CR LF or LF line ends; the result uses "\n".
//
// Inside a script block a placeholder stands for a Lua string holding its value, for example
// <% if tonumber(<itemscount>) > 10 then puts("Thank you for the big order!") end %>.

#include <QList>
#include <QString>

#include "documents/bill_config.h"
#include "documents/document_data.h"
#include "documents/template_script.h"
#include "settings/program_settings.h"

enum class TDocKind { Notification = 0, Bill = 1, Invoice = 2, Quote = 3 };

struct TRenderSettings {
    TCurrencySettings currency;
    TTaxSettings taxes;
    QString invQtyFormat = QStringLiteral("0.000");
    QString orderNoFormat = QStringLiteral("0");
    QString clientTypeOrderNoFormat = QStringLiteral("0");
    bool useLoyaltyPoints = false;
    bool processCreditCards = false;
    QString dateFormat = QStringLiteral("dd.MM.yyyy");
    QString timeFormat = QStringLiteral("HH:mm:ss");
    TScriptLimits scriptLimits;

    TRenderSettings() = default;
    // From the program's settings; dates and times in the system's short date and long time
    // formats.
    TRenderSettings(const TProgramSettings& program, const TPrefs& prefs);
};

struct TRenderedDocument {
    QString text;
    bool html = false;
    int linesPrinted = 0;  // order lines that went into the document
    bool scriptRan = false;
    // Not empty when a script block failed (an error, or a limit reached): the document is
    // not to be printed.
    QString scriptError;
    bool Ok() const { return scriptError.isEmpty(); }
};

// The layout's kind-dependent reading: a bill always shows prices.
TRenderedDocument RenderDocument(const QString& templateText, const TDocumentData& data,
                                 TDocKind kind, const TDocumentLayout& layout,
                                 const TRenderSettings& settings);

// Whether a template uses a placeholder (so that costly values are read only when needed).
bool TemplateUses(const QString& templateText, const QString& placeholder);
