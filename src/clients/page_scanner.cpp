/*
 * Acquires one page from a SANE scanner and returns it as a 24-bit BMP, or returns an error text.
 * Each public call opens its own TSaneSession, which runs sane_init on construction and, on
 * destruction, cancels and closes any opened handle and then exits. Acquire picks the configured
 * or first local device, reads frames until the last one, and converts every sample to 8 bits
 * through Sample. It builds one top-down RGB buffer that EncodeBmp24 finally turns into a
 * bottom-up BGR file.
 */
#include "clients/page_scanner.h"

#include <QtEndian>

#include <sane/sane.h>

#include "core/log.h"

namespace {

// The library's session for one acquisition: started and ended with it, so that a scanner
// plugged in later is found and nothing stays claimed between scans.
class TSaneSession {
public:
    TSaneSession() { ok_ = sane_init(nullptr, nullptr) == SANE_STATUS_GOOD; }
    // The handle is cancelled and closed before sane_exit, and sane_exit runs only when sane_init
    // succeeded.
    ~TSaneSession() {
        if (handle_) {
            sane_cancel(handle_);
            sane_close(handle_);
        }
        if (ok_) sane_exit();
    }
    TSaneSession(const TSaneSession&) = delete;
    TSaneSession& operator=(const TSaneSession&) = delete;
    bool Ok() const { return ok_; }
    // Returned by reference so that sane_open can store the new handle straight into the session
    // for the destructor to close.
    SANE_Handle& Handle() { return handle_; }

private:
    bool ok_ = false;
    SANE_Handle handle_ = nullptr;
};

QString StatusText(SANE_Status status) {
    return QString::fromUtf8(sane_strstatus(status));
}

QStringList DeviceNames() {
    const SANE_Device** list = nullptr;
    QStringList names;
    // SANE_TRUE asks for local devices only; any failure or a null list gives an empty list rather
    // than an error.
    if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list) return names;
    for (int i = 0; list[i]; ++i) names << QString::fromUtf8(list[i]->name);
    return names;
}

// One sample of a line as 8 bits.
quint8 Sample(const uchar* line, int index, int depth) {
    switch (depth) {
        case 1:  // 1 is black
            // Bits are packed most significant first: index 10 reads byte 1 with mask 0x80 >> 2 =
            // 0x20, and a set bit gives 0.
            return (line[index / 8] & (0x80 >> (index % 8))) ? 0 : 255;
        case 16:
            // Keeps the high byte of the 16-bit sample, so 0x1234 becomes 0x12; the unaligned read
            // allows any buffer offset.
            return quint8(qFromUnaligned<quint16>(line + 2 * index) >> 8);
        default:
            return line[index];
    }
}

const char kAcquireFailed[] =
    "Cannot acquire image from scanner. Please restart the computer or scanner";

}  // namespace

QByteArray EncodeBmp24(int width, int height, const QByteArray& rgb) {
    // Each BMP row is padded up to a multiple of 4 bytes: width 5 gives 15 bytes, and (15 + 3) &
    // ~3 = 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    const quint32 imageSize = quint32(rowBytes) * quint32(height);
    // 54 is the 14-byte file header plus the 40-byte info header; the zero fill also clears the
    // padding and every unset header field.
    QByteArray out(54 + int(imageSize), '\0');
    uchar* p = reinterpret_cast<uchar*>(out.data());
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(54 + imageSize, p + 2);
    qToLittleEndian<quint32>(54, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(width, p + 18);
    qToLittleEndian<qint32>(height, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(24, p + 28);
    qToLittleEndian<quint32>(imageSize, p + 34);
    qToLittleEndian<qint32>(2835, p + 38);  // 72 dpi
    qToLittleEndian<qint32>(2835, p + 42);
    const uchar* src = reinterpret_cast<const uchar*>(rgb.constData());
    for (int y = 0; y < height; ++y) {
        // Source row y is written to row height-1-y, since the file stores its bottom row first.
        uchar* row = p + 54 + qsizetype(height - 1 - y) * rowBytes;  // bottom-up
        const uchar* in = src + qsizetype(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // Each pixel is stored as blue, green, red, the reverse of the input order.
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
    }
    return out;
}

QStringList ScannerDevices() {
    TSaneSession session;
    return session.Ok() ? DeviceNames() : QStringList();
}

TScanResult TSanePageScanner::Acquire() {
    TSaneSession session;
    if (!session.Ok()) return {{}, QString::fromLatin1(kAcquireFailed)};
    QString device = device_;
    if (device.isEmpty()) {
        const QStringList names = DeviceNames();
        if (names.isEmpty())
            return {{},
                    QString::fromLatin1(kAcquireFailed) + QStringLiteral(" (no scanner found)")};
        device = names.first();
    }
    // Logs the step and the library status and returns an empty picture with the fixed message
    // plus "(step: status)".
    const auto Failed = [&](const QString& what, SANE_Status status) {
        qCWarning(lcClients).noquote() << "scanner" << device << what << StatusText(status);
        return TScanResult{{},
                           QString::fromLatin1(kAcquireFailed) +
                               QStringLiteral(" (%1: %2)").arg(what, StatusText(status))};
    };
    SANE_Status status = sane_open(device.toUtf8().constData(), &session.Handle());
    if (status != SANE_STATUS_GOOD) {
        // Cleared so that the session destructor does not cancel or close a handle that never
        // opened.
        session.Handle() = nullptr;
        return Failed(QStringLiteral("open"), status);
    }
    // Frames until the last one: one grey or RGB frame, or a red, a green and a blue one.
    int width = 0, height = 0;
    QByteArray rgb;
    for (;;) {
        // Each frame needs its own sane_start; a three-pass scanner delivers red, green and blue
        // one start at a time.
        status = sane_start(session.Handle());
        if (status != SANE_STATUS_GOOD) return Failed(QStringLiteral("start"), status);
        SANE_Parameters p{};
        status = sane_get_parameters(session.Handle(), &p);
        if (status != SANE_STATUS_GOOD) return Failed(QStringLiteral("parameters"), status);
        // Only depths 1, 8 and 16 are handled by Sample; anything else stops the scan before any
        // data is read.
        if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0 ||
            (p.depth != 1 && p.depth != 8 && p.depth != 16))
            return Failed(QStringLiteral("format"), SANE_STATUS_UNSUPPORTED);
        QByteArray frame;
        SANE_Byte buffer[32768];
        for (;;) {
            SANE_Int len = 0;
            status = sane_read(session.Handle(), buffer, sizeof buffer, &len);
            if (status == SANE_STATUS_EOF) break;
            if (status != SANE_STATUS_GOOD) return Failed(QStringLiteral("read"), status);
            frame.append(reinterpret_cast<const char*>(buffer), len);
            // Reading stops with an out-of-memory status once a frame passes 512 MiB.
            if (frame.size() > 512 * 1024 * 1024)
                return Failed(QStringLiteral("read"), SANE_STATUS_NO_MEM);
        }
        // A trailing partial line is dropped: 1000 bytes at 300 bytes per line gives 3 lines.
        const int lines = int(frame.size() / p.bytes_per_line);
        // The first frame fixes the picture size; later frames are clipped to it through h and w
        // and never resize the buffer.
        if (width == 0) {
            width = p.pixels_per_line;
            height = lines;
            rgb = QByteArray(qsizetype(width) * height * 3, '\0');
        }
        const int h = qMin(height, lines);
        const int w = qMin(width, p.pixels_per_line);
        for (int y = 0; y < h; ++y) {
            const uchar* line =
                reinterpret_cast<const uchar*>(frame.constData()) + qsizetype(y) * p.bytes_per_line;
            uchar* out = reinterpret_cast<uchar*>(rgb.data()) + qsizetype(y) * width * 3;
            for (int x = 0; x < w; ++x) {
                switch (p.format) {
                    case SANE_FRAME_GRAY:
                        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = Sample(line, x, p.depth);
                        break;
                    case SANE_FRAME_RGB:
                        for (int c = 0; c < 3; ++c)
                            out[3 * x + c] = Sample(line, 3 * x + c, p.depth);
                        break;
                    case SANE_FRAME_RED:
                    case SANE_FRAME_GREEN:
                    case SANE_FRAME_BLUE:
                        // SANE_FRAME_RED, GREEN and BLUE are consecutive in the SANE enum, so the
                        // offset puts each frame into channel 0, 1 or 2.
                        out[3 * x + (p.format - SANE_FRAME_RED)] = Sample(line, x, p.depth);
                        break;
                }
            }
        }
        if (p.last_frame) break;
    }
    // Height is zero when the first frame held less than one full line.
    if (width == 0 || height == 0) return Failed(QStringLiteral("read"), SANE_STATUS_EOF);
    return {EncodeBmp24(width, height, rgb), {}};
}
