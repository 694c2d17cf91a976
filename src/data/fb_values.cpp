// Values to and from the engine's messages: rows read into QVariants, bound values written
// into an input message whose layout is kept from one run to the next, blobs, dates and times.

#include "data/fb_database.h"
#include "data/fb_internal.h"

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Firebird;
using namespace FbInternal;

namespace {

// Reads segment by segment into a buffer of kBlobSegment bytes. RESULT_SEGMENT means a partial
// segment whose bytes are still kept, and any other result ends the loop. An error throws, and
// TRef then releases the blob.
QByteArray ReadBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id) {
    TThrowStatus st;
    TRef<IBlob> blob(att->openBlob(&st, tra, &id, 0, nullptr));
    QByteArray data;
    std::vector<char> buffer(kBlobSegment);
    for (;;) {
        unsigned len = 0;
        const int r = blob->getSegment(&st, kBlobSegment, buffer.data(), &len);
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
            data.append(buffer.data(), static_cast<qsizetype>(len));
        else
            break;
    }
    // A successful close also lets go of the blob object, so take() keeps TRef from releasing it a
    // second time.
    blob->close(&st);
    blob.take();
    return data;
}

// Writes in segments of at most 65535 bytes, so 100000 bytes go as 65535 and then 34465. Empty
// data still creates an empty blob. createBlob fills id, which the message then carries in place
// of the data.
ISC_QUAD WriteBlob(IAttachment* att, ITransaction* tra, const QByteArray& data) {
    TThrowStatus st;
    ISC_QUAD id{};
    TRef<IBlob> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    qsizetype pos = 0;
    while (pos < data.size()) {
        const unsigned len = static_cast<unsigned>(std::min<qsizetype>(data.size() - pos, 65535));
        blob->putSegment(&st, len, data.constData() + pos);
        pos += len;
    }
    blob->close(&st);
    blob.take();
    return id;
}

QDate DecodeDate(ISC_DATE d) {
    unsigned y = 0, m = 0, day = 0;
    Util()->decodeDate(d, &y, &m, &day);
    return QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(day));
}

// The engine keeps fractions of a second in units of 1/10000 second, so dividing by 10 gives
// milliseconds: 12345 becomes 1234 ms, and the last digit is lost.
QTime DecodeTime(ISC_TIME t) {
    unsigned h = 0, m = 0, s = 0, frac = 0;
    Util()->decodeTime(t, &h, &m, &s, &frac);
    return QTime(static_cast<int>(h), static_cast<int>(m), static_cast<int>(s),
                 static_cast<int>(frac / 10));
}

ISC_DATE EncodeDate(const QDate& d) {
    return Util()->encodeDate(static_cast<unsigned>(d.year()), static_cast<unsigned>(d.month()),
                              static_cast<unsigned>(d.day()));
}

// The reverse of DecodeTime: milliseconds times 10 give the engine's 1/10000-second units.
ISC_TIME EncodeTime(const QTime& t) {
    return Util()->encodeTime(static_cast<unsigned>(t.hour()), static_cast<unsigned>(t.minute()),
                              static_cast<unsigned>(t.second()),
                              static_cast<unsigned>(t.msec()) * 10);
}

// A negative scale divides, so a stored 12345 with scale -2 reads as the double 123.45; a positive
// scale multiplies. With scale 0 the value stays a whole number: int for SHORT and LONG, qlonglong
// for INT64.
QVariant Scaled(qint64 v, int scale, bool wide) {
    if (scale < 0) return static_cast<double>(v) / std::pow(10.0, -scale);
    if (scale > 0) return static_cast<double>(v) * std::pow(10.0, scale);
    if (wide) return QVariant::fromValue<qlonglong>(v);
    return static_cast<int>(v);
}

// The types BuildInput sends as a 64-bit whole number.
bool IsIntegerType(QMetaType::Type t) {
    switch (t) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Each column's value is found through the metadata's offset and null offset into buf. att and tra
// are needed because blob columns are read from the server while the row is read.
QVariantList FbInternal::ReadRow(IMessageMetadata* meta, const unsigned char* buf, IAttachment* att,
                                 ITransaction* tra) {
    TThrowStatus st;
    const unsigned count = meta->getCount(&st);
    QVariantList row;
    row.reserve(static_cast<qsizetype>(count));
    for (unsigned i = 0; i < count; ++i) {
        // The low bit of a type only says that the column may be NULL; clearing it leaves the base
        // type that the switch compares with.
        const unsigned type = meta->getType(&st, i) & ~1u;
        const unsigned char* p = buf + meta->getOffset(&st, i);
        // The null indicator is a short, and any nonzero value means NULL.
        const short isNull = *reinterpret_cast<const short*>(buf + meta->getNullOffset(&st, i));
        if (isNull) {
            row.append(QVariant());
            continue;
        }
        const int scale = meta->getScale(&st, i);
        // Only the low byte is kept, the character set id, so collations of one character set
        // compare alike.
        const unsigned charset = meta->getCharSet(&st, i) & 0xFF;
        switch (type) {
            // CHAR values come padded with spaces to the column's byte length; the trailing spaces
            // are stripped from text, while an OCTETS column keeps every byte.
            case SQL_TEXT: {
                const unsigned len = meta->getLength(&st, i);
                if (charset == kCharsetOctets) {
                    row.append(QByteArray(reinterpret_cast<const char*>(p), len));
                } else {
                    QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), len);
                    qsizetype end = s.size();
                    while (end > 0 && s[end - 1] == u' ') --end;
                    s.truncate(end);
                    row.append(s);
                }
                break;
            }
            // A two-byte length comes first, then that many bytes, with no trimming.
            case SQL_VARYING: {
                unsigned short len = 0;
                std::memcpy(&len, p, sizeof(len));
                const char* data = reinterpret_cast<const char*>(p + sizeof(len));
                if (charset == kCharsetOctets)
                    row.append(QByteArray(data, len));
                else
                    row.append(QString::fromUtf8(data, len));
                break;
            }
            case SQL_SHORT: {
                ISC_SHORT v;
                std::memcpy(&v, p, sizeof(v));
                row.append(Scaled(v, scale, false));
                break;
            }
            case SQL_LONG: {
                ISC_LONG v;
                std::memcpy(&v, p, sizeof(v));
                row.append(Scaled(v, scale, false));
                break;
            }
            case SQL_INT64: {
                ISC_INT64 v;
                std::memcpy(&v, p, sizeof(v));
                row.append(Scaled(v, scale, true));
                break;
            }
            // Widened to double, as the double column types are.
            case SQL_FLOAT: {
                float v;
                std::memcpy(&v, p, sizeof(v));
                row.append(static_cast<double>(v));
                break;
            }
            case SQL_DOUBLE:
            case SQL_D_FLOAT: {
                double v;
                std::memcpy(&v, p, sizeof(v));
                row.append(v);
                break;
            }
            // The date and time are joined into a QDateTime with no time zone given, so it is read
            // as local time, matching how BuildInput writes timestamps.
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP v;
                std::memcpy(&v, p, sizeof(v));
                row.append(QDateTime(DecodeDate(v.timestamp_date), DecodeTime(v.timestamp_time)));
                break;
            }
            case SQL_TYPE_DATE: {
                ISC_DATE v;
                std::memcpy(&v, p, sizeof(v));
                row.append(DecodeDate(v));
                break;
            }
            case SQL_TYPE_TIME: {
                ISC_TIME v;
                std::memcpy(&v, p, sizeof(v));
                row.append(DecodeTime(v));
                break;
            }
            case SQL_BOOLEAN:
                row.append(*p != 0);
                break;
            // The message holds only the blob's id, and its content is read now in the same
            // transaction. A text blob not in OCTETS becomes a QString; any other blob stays
            // bytes.
            case SQL_BLOB: {
                ISC_QUAD id;
                std::memcpy(&id, p, sizeof(id));
                const QByteArray data = ReadBlob(att, tra, id);
                if (meta->getSubType(&st, i) == isc_blob_text && charset != kCharsetOctets)
                    row.append(QString::fromUtf8(data));
                else
                    row.append(data);
                break;
            }
            case SQL_NULL:
                row.append(QVariant());
                break;
            // Any other type throws, naming the column's alias and the type number.
            default:
                throw EDatabaseError(
                    QStringLiteral("Column %1 has a type this program cannot read (%2).")
                        .arg(QString::fromUtf8(meta->getAlias(&st, i)))
                        .arg(type));
        }
    }
    return row;
}

// The statement's own description of its parameters is read once and kept in layout. Each run then
// sorts every value into a slot and a shape, rebuilds the message metadata only when the shapes
// differ from the last run, and fills a freshly zeroed buffer.
void FbInternal::BuildInput(TInputMessage& msg, IMessageMetadata* described,
                            const QVariantList& values, IAttachment* att, ITransaction* tra,
                            TInputLayout& layout) {
    TThrowStatus st;
    // The layout is shared with the cache entry, so only the statement's first run asks the server
    // for the description.
    if (layout.described.empty()) {
        const unsigned n = described->getCount(&st);
        layout.described.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            auto& d = layout.described[i];
            d.type = described->getType(&st, i) & ~1u;
            d.subType = described->getSubType(&st, i);
            d.length = described->getLength(&st, i);
            d.charset = described->getCharSet(&st, i) & 0xFF;
        }
    }
    const auto count = static_cast<unsigned>(layout.described.size());
    // A statement with no parameters leaves msg untouched.
    if (count == 0) return;

    // What goes into each slot, once the types are known.
    struct TSlot {
        enum Kind { Null, Text, Bytes, Int64, Double, Bool, Timestamp, Date, Time, Blob } kind;
        QByteArray bytes;
        qint64 i = 0;
        double d = 0;
        QDateTime ts;
        QDate date;
        QTime time;
        ISC_QUAD blob{};
    };
    // Shapes of NULL slots stay at type 0, which the builder skips.
    std::vector<TSlot> items(count);
    std::vector<TParamShape> shapes(count);

    for (unsigned i = 0; i < count; ++i) {
        const QVariant& v = values[static_cast<qsizetype>(i)];
        TSlot& s = items[i];
        TParamShape& shape = shapes[i];
        const TParamShape& d = layout.described[i];
        const unsigned target = d.type;
        const bool targetText = target == SQL_TEXT || target == SQL_VARYING;
        // A NULL sets no shape, so the parameter keeps the type the statement describes; only its
        // null flag is set below.
        if (v.isNull() || !v.isValid()) {
            s.kind = TSlot::Null;
            continue;
        }
        const auto t = static_cast<QMetaType::Type>(v.metaType().id());
        // Any non-null value for a blob parameter is first written into a new blob in the same
        // transaction. Byte arrays go as they are and everything else goes as its UTF-8 text, and
        // the message carries only the blob id.
        if (target == SQL_BLOB) {
            s.kind = TSlot::Blob;
            s.blob = WriteBlob(
                att, tra, t == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8());
            shape = {SQL_BLOB, d.subType, sizeof(ISC_QUAD), 0};
            continue;
        }
        // A boolean goes as BOOLEAN into a BOOLEAN parameter, as "1" or "0" into a text parameter,
        // and as the whole number 1 or 0 otherwise, which the server converts.
        if (t == QMetaType::Bool) {
            if (target == SQL_BOOLEAN) {
                s.kind = TSlot::Bool;
                s.i = v.toBool() ? 1 : 0;
                shape = {SQL_BOOLEAN, 0, sizeof(FB_BOOLEAN), 0};
                continue;
            }
            if (targetText) {
                s.kind = TSlot::Text;
                s.bytes = v.toBool() ? "1" : "0";
            } else {
                s.kind = TSlot::Int64;
                s.i = v.toBool() ? 1 : 0;
            }
        } else if (IsIntegerType(t)) {
            s.kind = TSlot::Int64;
            s.i = v.toLongLong();
        } else if (t == QMetaType::Double || t == QMetaType::Float) {
            s.kind = TSlot::Double;
            s.d = v.toDouble();
        } else if (t == QMetaType::QDateTime) {
            s.kind = TSlot::Timestamp;
            // Converted to local time first, so a UTC value is stored as the local clock's
            // reading.
            s.ts = v.toDateTime().toLocalTime();
        } else if (t == QMetaType::QDate) {
            s.kind = TSlot::Date;
            s.date = v.toDate();
        } else if (t == QMetaType::QTime) {
            s.kind = TSlot::Time;
            s.time = v.toTime();
        } else if (t == QMetaType::QByteArray) {
            s.kind = TSlot::Bytes;
            s.bytes = v.toByteArray();
        } else {
            s.kind = TSlot::Text;
            s.bytes = v.toString().toUtf8();
        }

        // Refused here because a VARYING slot's length is at most kMaxVaryingBytes; blob
        // parameters have already taken their own path above.
        if ((s.kind == TSlot::Text || s.kind == TSlot::Bytes) && s.bytes.size() > kMaxVaryingBytes)
            throw EDatabaseError(
                QStringLiteral("Parameter %1: a text of %2 bytes is longer than a text "
                               "parameter can be (%3 bytes); only a blob column takes it.")
                    .arg(i + 1)
                    .arg(s.bytes.size())
                    .arg(kMaxVaryingBytes));
        switch (s.kind) {
            case TSlot::Text:
            case TSlot::Bytes: {
                // An empty value is still given a length of 1.
                const auto size = static_cast<unsigned>(std::max<qsizetype>(1, s.bytes.size()));
                // Into a text column, text that fits goes at the column's length; longer text
                // goes at its own, and the server refuses it as too long.
                const unsigned length = targetText && size <= d.length ? d.length : size;
                // Text is sent in UTF-8. Bytes take the column's character set when the target is
                // text, or NONE otherwise. For a column described as 40 bytes, a 12-byte name goes
                // at 40 so every name shares one layout, while a 50-byte name goes at 50.
                shape = {SQL_VARYING, 0, length,
                         s.kind == TSlot::Text ? static_cast<unsigned>(kCharsetUtf8)
                         : targetText          ? d.charset
                                               : static_cast<unsigned>(kCharsetNone)};
                break;
            }
            // Sent as the value's own type; the server converts it to the parameter's type and
            // scale, as it does with literals.
            case TSlot::Int64:
                shape = {SQL_INT64, 0, sizeof(ISC_INT64), 0};
                break;
            case TSlot::Double:
                shape = {SQL_DOUBLE, 0, sizeof(double), 0};
                break;
            case TSlot::Timestamp:
                shape = {SQL_TIMESTAMP, 0, sizeof(ISC_TIMESTAMP), 0};
                break;
            case TSlot::Date:
                shape = {SQL_TYPE_DATE, 0, sizeof(ISC_DATE), 0};
                break;
            case TSlot::Time:
                shape = {SQL_TYPE_TIME, 0, sizeof(ISC_TIME), 0};
                break;
            default:
                break;
        }
    }

    // Rebuilt only on the first run or when a shape changes. For example, a parameter that was
    // NULL last time and holds a whole number now changes the shapes and forces a rebuild.
    if (!layout.meta || layout.shapes != shapes) {
        // The builder starts from the described metadata, so NULL slots keep the statement's own
        // types.
        TRef<IMetadataBuilder> builder(described->getBuilder(&st));
        for (unsigned i = 0; i < count; ++i) {
            const TParamShape& shape = shapes[i];
            if (shape.type == 0) continue;  // NULL: as described
            builder->setType(&st, i, shape.type);
            if (shape.type == SQL_BLOB) builder->setSubType(&st, i, shape.subType);
            builder->setLength(&st, i, shape.length);
            if (shape.type == SQL_VARYING) builder->setCharSet(&st, i, shape.charset);
            // Scale 0: numbers go unscaled and the server applies the parameter's scale when it
            // converts them.
            builder->setScale(&st, i, 0);
        }
        layout.meta.reset(builder->getMetadata(&st));
        IMessageMetadata* meta = layout.meta.get();
        // Offsets are kept with the layout, so runs that reuse the metadata ask nothing of it.
        layout.offsets.resize(count);
        layout.nullOffsets.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            layout.offsets[i] = meta->getOffset(&st, i);
            layout.nullOffsets[i] = meta->getNullOffset(&st, i);
        }
        layout.length = meta->getMessageLength(&st);
        layout.shapes = std::move(shapes);
    }

    // msg.meta and layout.meta each release the metadata, so it needs a reference for each.
    layout.meta->addRef();
    msg.meta.reset(layout.meta.get());
    // A fresh zeroed buffer each run, so no bytes of an earlier run's values remain in it.
    msg.buffer.assign(layout.length, 0);
    unsigned char* buf = msg.buffer.data();
    for (unsigned i = 0; i < count; ++i) {
        const TSlot& s = items[i];
        unsigned char* p = buf + layout.offsets[i];
        // Every slot gets its flag, -1 for NULL and 0 otherwise, because a flag left at 0 would
        // send a NULL slot as a value.
        const short nullFlag = s.kind == TSlot::Null ? -1 : 0;
        std::memcpy(buf + layout.nullOffsets[i], &nullFlag, sizeof(nullFlag));
        switch (s.kind) {
            case TSlot::Null:
                break;
            case TSlot::Text:
            case TSlot::Bytes: {
                // The length fits in two bytes because of the kMaxVaryingBytes check above, and
                // the slot is at least as long as the bytes because of the shape chosen for it.
                const unsigned short len = static_cast<unsigned short>(s.bytes.size());
                std::memcpy(p, &len, sizeof(len));
                std::memcpy(p + sizeof(len), s.bytes.constData(), len);
                break;
            }
            case TSlot::Int64: {
                const ISC_INT64 v = s.i;
                std::memcpy(p, &v, sizeof(v));
                break;
            }
            case TSlot::Double:
                std::memcpy(p, &s.d, sizeof(s.d));
                break;
            case TSlot::Bool:
                *p = s.i ? FB_TRUE : FB_FALSE;
                break;
            // Encoded from the local date and time taken above, keeping milliseconds.
            case TSlot::Timestamp: {
                ISC_TIMESTAMP v;
                v.timestamp_date = EncodeDate(s.ts.date());
                v.timestamp_time = EncodeTime(s.ts.time());
                std::memcpy(p, &v, sizeof(v));
                break;
            }
            case TSlot::Date: {
                const ISC_DATE v = EncodeDate(s.date);
                std::memcpy(p, &v, sizeof(v));
                break;
            }
            case TSlot::Time: {
                const ISC_TIME v = EncodeTime(s.time);
                std::memcpy(p, &v, sizeof(v));
                break;
            }
            // Only the id of the blob written earlier goes into the message.
            case TSlot::Blob:
                std::memcpy(p, &s.blob, sizeof(s.blob));
                break;
        }
    }
}
