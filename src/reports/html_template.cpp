/*
 * Fills "{$name}" placeholders from a table of values in one left-to-right scan, and turns text
 * into HTML that shows it literally. SetTemplate drops the values set so far, so the values must
 * be set after it.
 */
#include "reports/html_template.h"

void TTemplateEngine::SetTemplate(const QString& text) {
    template_ = text;
    vars_.clear();
}

void TTemplateEngine::SetText(const QString& name, const QString& value) {
    vars_.insert(name, HtmlEscape(value));
}

QString TTemplateEngine::Text() const {
    QString out;
    out.reserve(template_.size() + 64);
    qsizetype pos = 0;
    while (pos < template_.size()) {
        const qsizetype open = template_.indexOf(QLatin1String("{$"), pos);
        if (open < 0) break;
        // A "{$" with no "}" after it ends the scan, and the rest of the template is copied as
        // written.
        const qsizetype close = template_.indexOf(u'}', open + 2);
        if (close < 0) break;
        out.append(QStringView(template_).mid(pos, open - pos));
        const QString name = template_.mid(open + 2, close - open - 2);
        const auto it = vars_.constFind(name);
        if (it != vars_.constEnd())
            out.append(*it);
        else
            out.append(QStringView(template_).mid(open, close + 1 - open));
        // Scanning resumes after the "}", so a value's own text is never searched again.
        pos = close + 1;
    }
    out.append(QStringView(template_).mid(pos));
    return out;
}

QString HtmlEscape(const QString& text) {
    // toHtmlEscaped writes & < > and the double quote as entities but leaves the apostrophe.
    // Replacing the apostrophe afterwards keeps the & of "&#39;" from being escaped a second time.
    return text.toHtmlEscaped().replace(u'\'', QLatin1String("&#39;"));
}
