// Fields, and queries that read their whole result at once.

#include "data/fb_database.h"
#include "data/fb_internal.h"

using namespace Firebird;
using namespace FbInternal;

QString TField::AsString() const {
    if (IsNull()) return {};
    const QVariant& v = value_;
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

// Goes through AsInt64, so doubles are rounded and text is parsed by the same rules before the
// result is cast to int.
int TField::AsInteger() const {
    return static_cast<int>(AsInt64());
}

qint64 TField::AsInt64() const {
    if (IsNull()) return 0;
    const QVariant& v = value_;
    if (v.typeId() == QMetaType::Double) return static_cast<qint64>(std::llround(v.toDouble()));
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return v.toLongLong();
}

// NULL gives 0, and so does any value that QVariant cannot turn into a number.
double TField::AsFloat() const {
    if (IsNull()) return 0;
    bool ok = false;
    const double d = value_.toDouble(&ok);
    return ok ? d : 0;
}

// Text T, Y, TRUE or YES in any case counts as true. Other text is true only when it parses to a
// nonzero number, so "0.0" and "N" are false. Other types are true when their numeric value is not
// zero.
bool TField::AsBoolean() const {
    if (IsNull()) return false;
    const QVariant& v = value_;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toUpper();
        if (s == u"T" || s == u"Y" || s == u"TRUE" || s == u"YES") return true;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0;
    }
    return v.toDouble() != 0;
}

// A date alone becomes the start of that day. A time alone is put on the fixed base date in the
// code. Text is read as ISO 8601 and gives an invalid QDateTime when it does not parse.
QDateTime TField::AsDateTime() const {
    if (IsNull()) return {};
    const QVariant& v = value_;
    if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QTime) return QDateTime(QDate(1899, 12, 30), v.toTime());
    if (v.typeId() == QMetaType::QString) return QDateTime::fromString(v.toString(), Qt::ISODate);
    return v.toDateTime();
}

QByteArray TField::AsBytes() const {
    if (IsNull()) return {};
    if (value_.typeId() == QMetaType::QString) return value_.toString().toUtf8();
    return value_.toByteArray();
}

TQuery::TQuery(TFbConnection& connection, const QString& sql) : connection_(connection) {
    SetSQL(sql);
}

// Dropping the bound values with the text keeps values meant for the old statement's names from
// reaching the new one.
void TQuery::SetSQL(const QString& sql) {
    Close();
    sql_ = sql;
    params_.clear();
}

// Names come in the order the text uses them, and a name used twice is listed once.
QStringList TQuery::ParamNames() const {
    QStringList names;
    TranslateNamedParams(sql_, &names);
    names.removeDuplicates();
    return names;
}

// Stored under ParamKey, so ":Id", "id" and "ID" all set the same parameter.
void TQuery::SetParam(const QString& name, const QVariant& value) {
    params_.insert(ParamKey(name), value);
}

void TQuery::ClearParams() {
    params_.clear();
}

void TQuery::Open() {
    ExecSQL();
}

// Closing first leaves the query inactive and empty if the run throws. The whole result is read
// into rows_ at once, so no cursor stays open on the server afterwards.
int TQuery::ExecSQL() {
    Close();
    const auto [translated, names] = connection_.Impl()->Translate(sql_);
    TRunResult r = RunWithLostCheck(connection_, translated, names, params_);
    fieldNames_ = r.fieldNames;
    rows_ = std::move(r.rows);
    current_ = 0;
    active_ = true;
    return r.affected;
}

void TQuery::Close() {
    active_ = false;
    rows_.clear();
    fieldNames_.clear();
    current_ = 0;
}

// Comparing sizes first rejects most names cheaply. With duplicate column names, the first match
// wins.
int FbInternal::IndexOfField(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].size() == name.size() && names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TQuery::FieldIndex(const QString& name) const {
    return IndexOfField(fieldNames_, name);
}

TField TQuery::FieldByName(const QString& name) const {
    const int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return Field(i);
}

// When Eof() holds, a valid index yields a NULL field that still carries its name, rather than
// reading rows_.
TField TQuery::Field(int index) const {
    if (index < 0 || index >= fieldNames_.size())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    if (Eof()) return TField(QVariant(), fieldNames_[index]);
    return TField(rows_[current_][index], fieldNames_[index]);
}
