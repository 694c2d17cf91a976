#pragma once

#include <QHash>
#include <QString>

// Text with "{$name}" placeholders, filled in one pass: every placeholder of the template is
// replaced by its value once, and nothing inside a value is ever looked at again, so a value
// that itself holds "{$...}" stays as it is.
//
// SetVar inserts markup that the program built (a table, the style sheet); SetText inserts a
// value from the outside world (a name, a note, anything read from the database) HTML-escaped.
class TTemplateEngine {
public:
    TTemplateEngine() = default;
    explicit TTemplateEngine(const QString& text) : template_(text) {}

    // The template; the values set so far are dropped.
    void SetTemplate(const QString& text);
    // Drops the values: the text is the template again.
    void Reset() { vars_.clear(); }
    // The value of every "{$name}", inserted as it stands.
    void SetVar(const QString& name, const QString& value) { vars_.insert(name, value); }
    // The value of every "{$name}", HTML-escaped.
    void SetText(const QString& name, const QString& value);
    // The template with the values in place; a placeholder without a value stays as written.
    QString Text() const;

private:
    QString template_;
    QHash<QString, QString> vars_;
};

// Text as HTML that shows it literally: & < > " ' are written as entities.
QString HtmlEscape(const QString& text);
