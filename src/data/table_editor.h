#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "data/fb_database.h"

// Browse-and-edit of the rows of one table, as the grids of the administration screens use it:
// rows are read into memory; "Edit" puts the current row into editing, "Add" appends a new row,
// "Save" posts the row being edited or added (an UPDATE, or an INSERT whose new key comes back
// from the insert), "Delete" removes the current row. Table and column names come from code;
// every value is bound as a parameter.
// The rows an administration list reads at a time from a table that grows with the store.
inline constexpr int kAdminFetchRows = 200;

class TTableEditor {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    struct Column {
        QString name;     // column of the table (lower case)
        QString caption;  // shown in the grid
        bool readOnly = false;
    };

    TTableEditor(TFbConnection& connection, QString table, QString keyColumn, QString selectSql,
                 QList<Column> columns);

    // Reads the rows (the statement of the screen); the current row is the first.
    void Open();

    // A table that grows with the store is read a number of rows at a time (0: all at once):
    // Open reads the first rows, FetchMore the next ones after the rows read so far, and
    // TakeFetched adds them to the list (a model tells its view in between). The statement
    // orders by a unique key, so that the rows come in the same order each time; a row already
    // in the list (added here meanwhile) is not added twice.
    void SetFetchSize(int rows) { fetchSize_ = rows; }
    bool CanFetchMore() const { return state_ == State::Browse && more_; }
    // The number of rows read and waiting for TakeFetched. A database error ends the reading
    // (the list keeps what it has; the next Open starts again).
    int FetchMore();
    void TakeFetched();
    void Close();
    State GetState() const { return state_; }
    bool Active() const { return state_ != State::Inactive; }

    const QList<Column>& Columns() const { return columns_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    QVariant Value(int row, const QString& column) const;
    int Key(int row) const { return Value(row, keyColumn_).toInt(); }
    int Current() const { return current_; }
    void SetCurrent(int row);

    // Editing. SetValue works on the row being edited or added; read-only columns refuse.
    void Edit();
    void Append();
    bool SetValue(const QString& column, const QVariant& value);
    // Posts the row being edited or added; nothing happens while browsing. False with *error
    // when the database or a row rule refuses (the row stays in editing).
    bool Post(QString* error = nullptr);
    void Cancel();
    // Deletes the current row (nothing when the list is empty).
    bool DeleteCurrent(QString* error = nullptr);

    // A parameter of the select statement (a search text), bound at every Open.
    void SetOpenParam(const QString& name, const QVariant& value) {
        openParams_.insert(name, value);
    }

    // Defaults of a new row; a change of a row just before it is checked and posted (an empty
    // price stored as 0); and the check itself (an error text refuses the row).
    std::function<void(QVariantMap& row)> newRowDefaults;
    std::function<void(QVariantMap& row)> prepare;
    std::function<QString(const QVariantMap& row)> validate;

private:
    QVariantMap RowMap(int row) const;

    TFbConnection& connection_;
    QString table_, keyColumn_, selectSql_;
    QList<Column> columns_;
    QStringList fieldNames_;  // lower case, as read
    QList<QVariantList> rows_;
    // Incremental reading: rows read from the statement so far (the next read skips them),
    // whether it may have more, the keys in the list, those added here, and rows waiting.
    QList<QVariantList> ReadRows(int skip);
    int fetchSize_ = 0;
    int fetched_ = 0;
    bool more_ = false;
    QSet<QString> keys_, addedKeys_;  // key values as text
    QList<QVariantList> pending_;
    QVariantMap editing_;
    QVariantMap openParams_;
    int current_ = -1;
    State state_ = State::Inactive;
};
