/*
 * Keeps one table's rows in memory as value lists that match lower-cased field names, with a
 * current row and a state of Inactive, Browse, Edit or Insert. Open reads the first page through
 * ReadRows. FetchMore reads the next page into pending_ and leaves out rows whose key is already
 * listed, and TakeFetched moves those rows into rows_. Edit and Append gather values in editing_,
 * which Value shows over the stored row. Post runs prepare and validate, writes an UPDATE or an
 * INSERT with every value bound as a parameter, and copies the result back into rows_; keys_,
 * addedKeys_ and fetched_ keep paging in step with rows added or deleted here.
 */
#include "data/table_editor.h"

// The key column is lower-cased so it compares equal with fieldNames_ and Column names.
TTableEditor::TTableEditor(TFbConnection& connection, QString table, QString keyColumn,
                           QString selectSql, QList<Column> columns)
    : connection_(connection),
      table_(std::move(table)),
      keyColumn_(keyColumn.toLower()),
      selectSql_(std::move(selectSql)),
      columns_(std::move(columns)) {}

// When paging, binds the open parameters and then the paging ones. fetched_ becomes skip plus the
// rows returned. more_ is set only when a full page arrives: with fetchSize_ 200, 200 rows mean
// more may follow and 137 mean the end; with fetchSize_ 0, more_ is always false.
QList<QVariantList> TTableEditor::ReadRows(int skip) {
    QString sql = selectSql_;
    if (fetchSize_ > 0)
        sql += QStringLiteral(" OFFSET :fetchskip ROWS FETCH NEXT :fetchtake ROWS ONLY");
    TQuery q(connection_, sql);
    for (auto it = openParams_.constBegin(); it != openParams_.constEnd(); ++it)
        q.SetParam(it.key(), it.value());
    if (fetchSize_ > 0)
        q.Param(QStringLiteral("fetchskip"), skip).Param(QStringLiteral("fetchtake"), fetchSize_);
    q.Open();
    // Field names are taken only from the first read after Open clears them, and later pages reuse
    // them.
    if (fieldNames_.isEmpty())
        for (const QString& f : q.FieldNames()) fieldNames_ << f.toLower();
    fetched_ = skip + int(q.Rows().size());
    more_ = fetchSize_ > 0 && q.Rows().size() == fetchSize_;
    return q.Rows();
}

// Clears all per-list state and then reads from offset 0. With no rows the state is still Browse
// and current_ is -1. If the key column is not among the fields, keys_ stays empty.
void TTableEditor::Open() {
    fieldNames_.clear();
    keys_.clear();
    addedKeys_.clear();
    pending_.clear();
    rows_ = ReadRows(0);
    const int key = static_cast<int>(fieldNames_.indexOf(keyColumn_));
    if (key >= 0)
        for (const QVariantList& r : rows_) keys_.insert(r.value(key).toString());
    current_ = rows_.isEmpty() ? -1 : 0;
    state_ = State::Browse;
    editing_.clear();
}

int TTableEditor::FetchMore() {
    if (!CanFetchMore()) return 0;
    // A row already in keys_ is left out, such as one added by Post that the server now returns
    // inside the next page.
    const int key = static_cast<int>(fieldNames_.indexOf(keyColumn_));
    // Rows read earlier but never taken are thrown away.
    pending_.clear();
    try {
        for (const QVariantList& r : ReadRows(fetched_))
            if (key < 0 || !keys_.contains(r.value(key).toString())) pending_.append(r);
    } catch (const EDatabaseError& e) {
        // Called by a view as it scrolls, where an error has nobody to go to.
        qWarning("reading more rows of %s failed: %s", qPrintable(table_), e.what());
        more_ = false;
    }
    return int(pending_.size());
}

// Registers each taken row's key, so the same row is not added again if a later page returns it.
void TTableEditor::TakeFetched() {
    const int key = static_cast<int>(fieldNames_.indexOf(keyColumn_));
    for (const QVariantList& r : pending_) {
        if (key >= 0) keys_.insert(r.value(key).toString());
        rows_.append(r);
    }
    pending_.clear();
}

// fieldNames_, keys_ and addedKeys_ are kept until the next Open clears them.
void TTableEditor::Close() {
    rows_.clear();
    pending_.clear();
    more_ = false;
    current_ = -1;
    state_ = State::Inactive;
    editing_.clear();
}

// Returns an invalid QVariant for a row out of range or an unknown column. While editing, the
// current row shows the value in editing_ for any column set there.
QVariant TTableEditor::Value(int row, const QString& column) const {
    if (row < 0 || row >= rows_.size()) return {};
    const QString name = column.toLower();
    if ((state_ == State::Edit || state_ == State::Insert) && row == current_ &&
        editing_.contains(name))
        return editing_.value(name);
    const int i = static_cast<int>(fieldNames_.indexOf(name));
    return i < 0 ? QVariant() : rows_[row].value(i);
}

void TTableEditor::SetCurrent(int row) {
    if (state_ != State::Browse) return;  // the row being edited stays current until saved
    if (row >= 0 && row < rows_.size()) current_ = row;
}

// The row index is not checked. Edit and DeleteCurrent call it only once current_ is 0 or more,
// and Edit state is entered only that way.
QVariantMap TTableEditor::RowMap(int row) const {
    QVariantMap m;
    for (int i = 0; i < fieldNames_.size(); ++i) m.insert(fieldNames_[i], rows_[row].value(i));
    return m;
}

void TTableEditor::Edit() {
    if (state_ != State::Browse || current_ < 0) return;
    // editing_ starts as a copy of the whole row, so Post's UPDATE sets every writable column, not
    // only the changed ones.
    editing_ = RowMap(current_);
    state_ = State::Edit;
}

// Adds a row of invalid values, one per field, at the end and makes it current. editing_ starts
// empty, and newRowDefaults may fill it.
void TTableEditor::Append() {
    if (state_ != State::Browse) return;
    QVariantList blank;
    for (int i = 0; i < fieldNames_.size(); ++i) blank << QVariant();
    rows_.append(blank);
    current_ = static_cast<int>(rows_.size()) - 1;
    editing_.clear();
    if (newRowDefaults) newRowDefaults(editing_);
    state_ = State::Insert;
}

// A column that is not in columns_ is still accepted into editing_, but Post writes only names
// found in columns_.
bool TTableEditor::SetValue(const QString& column, const QVariant& value) {
    if (state_ != State::Edit && state_ != State::Insert) return false;
    const QString name = column.toLower();
    for (const Column& c : columns_)
        if (c.name == name && c.readOnly) return false;
    editing_.insert(name, value);
    return true;
}

// Builds the row from the stored values (Edit) or from nothing (Insert) and lays editing_ over it.
// validate refusing, or the database failing, returns false with state and editing_ unchanged.
bool TTableEditor::Post(QString* error) {
    if (state_ != State::Edit && state_ != State::Insert) return true;
    QVariantMap row = state_ == State::Edit ? RowMap(current_) : QVariantMap();
    for (auto it = editing_.constBegin(); it != editing_.constEnd(); ++it)
        row.insert(it.key(), it.value());
    if (prepare) {
        // What the rule changes is stored with the row.
        const QVariantMap before = row;
        prepare(row);
        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
            if (!before.contains(it.key()) || before.value(it.key()) != it.value())
                editing_.insert(it.key(), it.value());
    }
    if (validate) {
        const QString refused = validate(row);
        if (!refused.isEmpty()) {
            if (error) *error = refused;
            return false;
        }
    }
    QStringList names;
    // The key column is never written; for an insert its value comes back through RETURNING.
    for (const Column& c : columns_)
        if (!c.readOnly && c.name != keyColumn_ && editing_.contains(c.name)) names << c.name;
    try {
        TQuery q(connection_);
        if (state_ == State::Insert) {
            QStringList params;
            for (const QString& n : names) params << u':' + n;
            // An insert with no columns to write uses DEFAULT VALUES.
            q.SetSQL(names.isEmpty()
                         ? QStringLiteral("insert into %1 default values returning %2")
                               .arg(table_, keyColumn_)
                         : QStringLiteral("insert into %1 (%2) values (%3) returning %4")
                               .arg(table_, names.join(u','), params.join(u','), keyColumn_));
        } else {
            // An edit with no writable columns just leaves editing without touching the database.
            if (names.isEmpty()) {
                state_ = State::Browse;
                editing_.clear();
                return true;
            }
            QStringList sets;
            for (const QString& n : names) sets << n + QStringLiteral("=:") + n;
            q.SetSQL(QStringLiteral("update %1 set %2 where %3=:key")
                         .arg(table_, sets.join(u','), keyColumn_));
            // The key comes from the stored row, and since the key is never written, the WHERE
            // still finds the row.
            q.SetParam(QStringLiteral("key"), RowMap(current_).value(keyColumn_));
        }
        for (const QString& n : names) q.SetParam(n, editing_.value(n));
        q.ExecSQL();
        // If RETURNING gives no row, the key stays whatever the row already held.
        if (state_ == State::Insert && !q.Eof()) row.insert(keyColumn_, q.Field(0).Value());
    } catch (const EDatabaseError& e) {
        if (error) *error = e.Message();
        return false;
    }
    // Copies back only the fields the select reads. A field missing from row becomes an invalid
    // QVariant, and a value that prepare added under another name is written but not shown.
    for (int i = 0; i < fieldNames_.size(); ++i) rows_[current_][i] = row.value(fieldNames_[i]);
    if (state_ == State::Insert) {
        // Read later among the next rows, it is not shown twice.
        keys_.insert(row.value(keyColumn_).toString());
        addedKeys_.insert(row.value(keyColumn_).toString());
    }
    editing_.clear();
    state_ = State::Browse;
    return true;
}

// Dropping the inserted blank row makes current_ the row now at that index, or the last row; an
// edit only drops editing_.
void TTableEditor::Cancel() {
    if (state_ == State::Insert) {
        rows_.removeAt(current_);
        current_ = rows_.isEmpty() ? -1 : std::min<int>(current_, int(rows_.size()) - 1);
    }
    if (state_ == State::Edit || state_ == State::Insert) state_ = State::Browse;
    editing_.clear();
}

bool TTableEditor::DeleteCurrent(QString* error) {
    if (state_ != State::Browse || current_ < 0) return true;
    try {
        TQuery q(connection_,
                 QStringLiteral("delete from %1 where %2=:key").arg(table_, keyColumn_));
        q.SetParam(QStringLiteral("key"), RowMap(current_).value(keyColumn_));
        q.ExecSQL();
    } catch (const EDatabaseError& e) {
        if (error) *error = e.Message();
        return false;
    }
    // The next read skips one row fewer: the rows after it moved up.
    const QString key = RowMap(current_).value(keyColumn_).toString();
    // A row added here was never counted in fetched_, so deleting it leaves fetched_ unchanged;
    // with 200 read, deleting a read row makes the next read skip 199.
    if (!addedKeys_.remove(key)) fetched_ = std::max(0, fetched_ - 1);
    keys_.remove(key);
    rows_.removeAt(current_);
    // current_ moves to the row that took the deleted one's place, or to the last row, or to -1
    // when none is left.
    current_ = rows_.isEmpty() ? -1 : std::min<int>(current_, int(rows_.size()) - 1);
    return true;
}
