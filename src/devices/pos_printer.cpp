#include "devices/pos_printer.h"

#include "devices/device_channel.h"

namespace {

// Whether the registry entry says the printer answers real-time status queries (status=1).
bool AnswersStatus(const TDeviceEntry& entry) {
    const QString status = entry.Option(QStringLiteral("status"));
    return status == QLatin1String("1") ||
           status.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

}  // namespace

int TPOSPrinter::AfterClaim() {
    codePage_ = Entry().IntOption(QStringLiteral("codepage"), 0);
    if (!CodePageKnown(codePage_)) codePage_ = 0;
    inTransaction_ = false;
    pending_.clear();
    return OPOS_SUCCESS;
}

int TPOSPrinter::CheckHealth() {
    if (!Claimed()) return Result(OPOS_E_ILLEGAL);
    if (!AnswersStatus(Entry())) return Result(OPOS_SUCCESS);
    const int timeout = Entry().IntOption(QStringLiteral("statustimeout"), 1000);
    QByteArray reply;
    int code = Query(escpos::Status(1), &reply, 1, timeout);
    if (code != OPOS_SUCCESS) return code;
    if (reply.isEmpty()) return Result(OPOS_E_FAILURE);
    if (!(uchar(reply[0]) & 0x08)) {
        // On line; the paper sensor may still say the roll is out.
        code = Query(escpos::Status(4), &reply, 1, timeout);
        if (code != OPOS_SUCCESS) return code;
        if (!reply.isEmpty() && (uchar(reply[0]) & 0x60) == 0x60)
            return Result(OPOS_E_EXTENDED, EPTR_REC_EMPTY);
        return Result(OPOS_SUCCESS);
    }
    code = Query(escpos::Status(2), &reply, 1, timeout);
    if (code != OPOS_SUCCESS) return code;
    if (!reply.isEmpty() && (uchar(reply[0]) & 0x04))
        return Result(OPOS_E_EXTENDED, EPTR_COVER_OPEN);
    if (!reply.isEmpty() && (uchar(reply[0]) & 0x20))
        return Result(OPOS_E_EXTENDED, EPTR_REC_EMPTY);
    return Result(OPOS_E_OFFLINE);
}

int TPOSPrinter::Emit(const QByteArray& bytes) {
    if (!DeviceEnabled()) return Result(OPOS_E_ILLEGAL);
    if (inTransaction_) {
        pending_ += bytes;
        return Result(OPOS_SUCCESS);
    }
    const int health = CheckHealth();
    if (health != OPOS_SUCCESS) return health;
    const int sent = Send(bytes);
    if (sent != OPOS_SUCCESS || !AnswersStatus(Entry())) return sent;
    // A write only hands the bytes to the connection: a printer that hangs up just then loses
    // them. The printer answers a status query in the order it receives bytes, so an answer on
    // the same connection proves the bytes before it arrived. The connection is not reopened
    // for the question: a new connection would answer without having seen the bytes.
    IDeviceChannel* channel = Channel();
    if (!channel || !channel->IsOpen()) return Result(OPOS_E_OFFLINE);
    int code = channel->Write(escpos::Status(1));
    QByteArray reply;
    if (code == OPOS_SUCCESS)
        code = channel->Read(&reply, 1, Entry().IntOption(QStringLiteral("statustimeout"), 1000));
    if (code == OPOS_SUCCESS && reply.isEmpty()) code = OPOS_E_OFFLINE;
    // A late answer must not pass for the answer to a later question: the next print starts
    // on a new connection.
    if (code != OPOS_SUCCESS) channel->Close();
    return Result(code);
}

int TPOSPrinter::PrintNormal(const QString& text) {
    Record(QStringLiteral("PrintNormal"));
    QString clean;
    clean.reserve(text.size() + 1);
    for (QChar c : text)
        if (c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7f &&
                           !(c.unicode() >= 0x80 && c.unicode() < 0xa0)))
            clean += c;
    if (!clean.endsWith(u'\n')) clean += u'\n';
    return Emit(EncodeText(clean, codePage_));
}

int TPOSPrinter::PrintRaw(const QByteArray& bytes) {
    Record(QStringLiteral("PrintRaw"));
    return Emit(bytes);
}

int TPOSPrinter::PrintBitmap(const TRasterImage& image, int alignment) {
    Record(QStringLiteral("PrintBitmap"));
    if (image.IsNull() || image.bits.size() != image.RowBytes() * image.height || alignment < 0 ||
        alignment > 2)
        return Result(OPOS_E_ILLEGAL);
    return Emit(escpos::Align(alignment) + escpos::Raster(image) + escpos::Align(0));
}

int TPOSPrinter::CutPaper(int percentage) {
    Record(QStringLiteral("CutPaper %1").arg(percentage));
    if (percentage < 0 || percentage > 100) return Result(OPOS_E_ILLEGAL);
    return Emit(escpos::Cut(percentage >= 100, Entry().IntOption(QStringLiteral("cutfeed"), 3)));
}

int TPOSPrinter::SetCharacterSet(int codePage) {
    Record(QStringLiteral("SetCharacterSet %1").arg(codePage));
    if (!CodePageKnown(codePage)) return Result(OPOS_E_ILLEGAL);
    const int code = Emit(escpos::SelectCodePage(codePage));
    if (code == OPOS_SUCCESS) codePage_ = codePage;
    return code;
}

int TPOSPrinter::TransactionPrint(bool begin) {
    Record(begin ? QStringLiteral("TransactionPrint begin")
                 : QStringLiteral("TransactionPrint end"));
    if (!DeviceEnabled()) return Result(OPOS_E_ILLEGAL);
    if (begin) {
        if (inTransaction_) return Result(OPOS_E_ILLEGAL);
        inTransaction_ = true;
        pending_ = escpos::kInit + escpos::SelectCodePage(codePage_);
        return Result(OPOS_SUCCESS);
    }
    if (!inTransaction_) return Result(OPOS_E_ILLEGAL);
    inTransaction_ = false;
    const QByteArray bytes = std::exchange(pending_, {});
    return Emit(bytes);
}
