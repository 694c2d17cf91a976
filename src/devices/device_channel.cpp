/*
 * Channels that devices write through and read from: an in-memory virtual device, a raw device
 * file, a TCP socket, a CUPS raw queue and a Qt serial port. Each method returns an OPOS result
 * code, mapping OS and Qt errors onto no hardware, offline, claimed, timeout or failure. Write
 * blocks until every byte has gone or the channel's own timeout passes; Read waits up to the
 * caller's timeout and returns at most max bytes. Open on an already open file, TCP or serial
 * channel returns success without reopening.
 */
#include "devices/device_channel.h"

#include <cups/cups.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTcpSocket>

#include "core/log.h"
#include "devices/device_registry.h"
#include "devices/opos.h"

int IDeviceChannel::Read(QByteArray*, int, int) {
    // Channels that do not override Read report OPOS_E_ILLEGAL.
    return OPOS_E_ILLEGAL;
}

// --- virtual ---

int TVirtualChannel::Open() {
    open_ = true;
    // Hooks the virtual device's input, so data it pushes reaches Received.
    device_.input = [this](const QByteArray& data) { Received(data); };
    return OPOS_SUCCESS;
}

void TVirtualChannel::Close() {
    // The hook is cleared only while open.
    if (open_) device_.input = nullptr;
    open_ = false;
}

int TVirtualChannel::Write(const QByteArray& data) {
    if (!open_) return OPOS_E_FAILURE;
    // Offline is tested only after open; written bytes are appended to the device's record, which
    // the admin tool counts.
    if (device_.offline) return OPOS_E_OFFLINE;
    device_.bytes += data;
    return OPOS_SUCCESS;
}

int TVirtualChannel::Read(QByteArray* out, int max, int) {
    // Read never waits and ignores its timeout: each call takes one whole queued reply, cut to
    // max, and drops the rest of it.
    if (device_.replies.isEmpty()) return OPOS_E_TIMEOUT;
    *out = device_.replies.takeFirst().left(max);
    return OPOS_SUCCESS;
}

// --- device file ---

namespace {

int CodeOfErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            // Missing devices become no hardware, I/O and pipe errors offline, busy claimed; any
            // errno not listed gives OPOS_E_FAILURE.
            return OPOS_E_NOHARDWARE;
        case EIO:
        case EPIPE:
            return OPOS_E_OFFLINE;
        case EBUSY:
            return OPOS_E_CLAIMED;
        case ETIMEDOUT:
            return OPOS_E_TIMEOUT;
    }
    return OPOS_E_FAILURE;
}

}  // namespace

int TFileChannel::Open() {
    if (fd_ >= 0) return OPOS_SUCCESS;
    const QByteArray native = QFile::encodeName(path_);
    // O_NONBLOCK lets a tty open without waiting for carrier and lets Write bound its waits with
    // poll; O_NOCTTY keeps the port from becoming the controlling terminal.
    fd_ = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A printer port may be write-only.
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = ::open(native.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return CodeOfErrno(errno);
    // A terminal is put in raw mode so bytes pass without newline translation or echo; a failed
    // tcgetattr leaves the settings as they are.
    if (::isatty(fd_)) {
        termios t{};
        if (::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    return OPOS_SUCCESS;
}

void TFileChannel::Close() {
    if (fd_ >= 0) ::close(fd_);
    // -1 marks the channel closed for Open, Write and Read.
    fd_ = -1;
}

int TFileChannel::Write(const QByteArray& data) {
    if (fd_ < 0) return OPOS_E_FAILURE;
    QElapsedTimer timer;
    timer.start();
    qsizetype done = 0;
    // Partial writes continue from done; EINTR retries at once; EAGAIN or a zero write waits in
    // poll for what is left of timeoutMs_, counted over the whole write. Example: timeout 2000
    // with 1500 ms used leaves a 500 ms poll.
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return CodeOfErrno(errno);
        const int left = timeoutMs_ - int(timer.elapsed());
        if (left <= 0) return OPOS_E_TIMEOUT;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, left) == 0) return OPOS_E_TIMEOUT;
        // An error or hangup on the descriptor is reported as offline.
        if (p.revents & (POLLERR | POLLHUP)) return OPOS_E_OFFLINE;
    }
    return OPOS_SUCCESS;
}

int TFileChannel::Read(QByteArray* out, int max, int timeoutMs) {
    if (fd_ < 0) return OPOS_E_FAILURE;
    pollfd p{fd_, POLLIN, 0};
    // One poll and one read: the result may hold fewer than max bytes.
    const int r = ::poll(&p, 1, timeoutMs);
    if (r == 0) return OPOS_E_TIMEOUT;
    if (r < 0) return OPOS_E_FAILURE;
    QByteArray buf(max, Qt::Uninitialized);
    const ssize_t n = ::read(fd_, buf.data(), size_t(max));
    // End of file counts as offline.
    if (n <= 0) return n == 0 ? OPOS_E_OFFLINE : CodeOfErrno(errno);
    buf.resize(n);
    *out = buf;
    return OPOS_SUCCESS;
}

// --- TCP ---

TTcpChannel::TTcpChannel(QString host, int port, int timeoutMs)
    : host_(std::move(host)), port_(port), timeoutMs_(timeoutMs) {}

TTcpChannel::~TTcpChannel() {
    Close();
}

bool TTcpChannel::IsOpen() const {
    // Open means connected; a socket that is still connecting or closing is not open.
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

int TTcpChannel::Open() {
    if (IsOpen()) return OPOS_SUCCESS;
    // Each open uses a new socket; on failure it is dropped, so IsOpen stays false.
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(host_, quint16(port_));
    if (socket_->waitForConnected(timeoutMs_)) return OPOS_SUCCESS;
    const auto error = socket_->error();
    socket_.reset();
    // A timeout is told apart; every other connect error counts as no hardware.
    return error == QAbstractSocket::SocketTimeoutError ? OPOS_E_TIMEOUT : OPOS_E_NOHARDWARE;
}

void TTcpChannel::Close() {
    if (!socket_) return;
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->flush();
        socket_->disconnectFromHost();
        // Waits only when the disconnect did not finish at once.
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->waitForDisconnected(timeoutMs_);
    }
    socket_.reset();
}

int TTcpChannel::Write(const QByteArray& data) {
    // A printer that dropped the connection is "closed": the device reopens it once. Reading
    // what is waiting lets the socket notice a close (and drops stale status answers).
    if (socket_ && socket_->waitForReadyRead(0)) socket_->readAll();
    if (!IsOpen()) return OPOS_E_OFFLINE;
    // write only buffers the data; the loop below waits until the buffer drains within timeoutMs_
    // in total.
    if (socket_->write(data) != data.size()) return OPOS_E_FAILURE;
    QElapsedTimer timer;
    timer.start();
    while (socket_->bytesToWrite() > 0) {
        const int left = timeoutMs_ - int(timer.elapsed());
        if (left <= 0) return OPOS_E_TIMEOUT;
        // On failure, a socket still connected means timeout, a dropped one offline.
        if (!socket_->waitForBytesWritten(left))
            return socket_->state() == QAbstractSocket::ConnectedState ? OPOS_E_TIMEOUT
                                                                       : OPOS_E_OFFLINE;
    }
    return OPOS_SUCCESS;
}

int TTcpChannel::Read(QByteArray* out, int max, int timeoutMs) {
    if (!IsOpen()) return OPOS_E_OFFLINE;
    // Buffered data is returned at once; otherwise the call waits up to timeoutMs.
    if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(timeoutMs))
        return socket_->state() == QAbstractSocket::ConnectedState ? OPOS_E_TIMEOUT
                                                                   : OPOS_E_OFFLINE;
    *out = socket_->read(max);
    return OPOS_SUCCESS;
}

// --- CUPS raw queue ---

int TCupsChannel::Open() {
    // Open only checks that the queue exists and frees its entry at once; no connection is kept.
    const QByteArray name = queue_.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest) return OPOS_E_NOHARDWARE;
    cupsFreeDests(1, dest);
    open_ = true;
    return OPOS_SUCCESS;
}

int TCupsChannel::Write(const QByteArray& data) {
    if (!open_) return OPOS_E_FAILURE;
    const QByteArray name = queue_.toUtf8();
    // Each Write is its own job of one raw document, so the bytes reach the printer without
    // filtering; a job id of 0 or less means refused.
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), "Tillora", 0, nullptr);
    if (job <= 0) {
        qCWarning(lcDevices) << "raw job on" << queue_ << "refused:" << cupsLastErrorString();
        return OPOS_E_FAILURE;
    }
    // The chain stops at the first failing step, and the job is then cancelled.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, "raw", CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) !=
            HTTP_STATUS_CONTINUE ||
        cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) != IPP_STATUS_OK) {
        qCWarning(lcDevices) << "raw job on" << queue_ << "failed:" << cupsLastErrorString();
        cupsCancelJob(name.constData(), job);
        return OPOS_E_FAILURE;
    }
    return OPOS_SUCCESS;
}

// --- serial ---

QString SerialPortPath(const QString& port) {
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = port.mid(3).toInt(&ok);
        // "COM1" maps to /dev/ttyS0 and "com3" to /dev/ttyS2; "COM0", a COM name without a number,
        // or any other path passes through unchanged.
        if (ok && n >= 1) return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    return port;
}

TSerialOptions SerialOptionsOf(const TDeviceEntry& e) {
    TSerialOptions o;
    o.port = e.Option(QStringLiteral("port"));
    o.baud = e.IntOption(QStringLiteral("baud"), 9600);
    o.dataBits = e.IntOption(QStringLiteral("databits"), 8);
    // Parity and flow are lowercased so the comparisons in Open ignore case.
    o.parity = e.Option(QStringLiteral("parity"), QStringLiteral("none")).toLower();
    o.stopBits = e.IntOption(QStringLiteral("stopbits"), 1);
    o.flow = e.Option(QStringLiteral("flow"), QStringLiteral("none")).toLower();
    o.timeoutMs = e.IntOption(QStringLiteral("timeout"), 2000);
    return o;
}

TSerialChannel::TSerialChannel(TSerialOptions options) : options_(std::move(options)) {}

TSerialChannel::~TSerialChannel() {
    Close();
}

bool TSerialChannel::IsOpen() const {
    return port_ && port_->isOpen();
}

int TSerialChannel::Open() {
    if (IsOpen()) return OPOS_SUCCESS;
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(SerialPortPath(options_.port));
    if (!port_->open(QIODevice::ReadWrite)) {
        // The error is read before the port is dropped.
        const auto error = port_->error();
        port_.reset();
        switch (error) {
            case QSerialPort::DeviceNotFoundError:
                return OPOS_E_NOHARDWARE;
            case QSerialPort::PermissionError:
                return OPOS_E_CLAIMED;
            default:
                return OPOS_E_FAILURE;
        }
    }
    port_->setBaudRate(options_.baud);
    port_->setDataBits(static_cast<QSerialPort::DataBits>(options_.dataBits));
    // Unknown parity gives none, any stop-bit count other than 2 gives one, and unknown flow gives
    // none.
    port_->setParity(options_.parity == QLatin1String("even")  ? QSerialPort::EvenParity
                     : options_.parity == QLatin1String("odd") ? QSerialPort::OddParity
                                                               : QSerialPort::NoParity);
    port_->setStopBits(options_.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_->setFlowControl(options_.flow == QLatin1String("hardware") ? QSerialPort::HardwareControl
                          : options_.flow == QLatin1String("software")
                              ? QSerialPort::SoftwareControl
                              : QSerialPort::NoFlowControl);
    // The port is the context, so the connection ends with the port. Data is pushed only when a
    // receiver is set; otherwise it stays buffered for Read.
    QObject::connect(port_.get(), &QSerialPort::readyRead, port_.get(), [this] {
        if (receiver_) Received(port_->readAll());
    });
    return OPOS_SUCCESS;
}

void TSerialChannel::Close() {
    if (port_) port_->close();
    port_.reset();
}

int TSerialChannel::Write(const QByteArray& data) {
    if (!IsOpen()) return OPOS_E_OFFLINE;
    if (port_->write(data) != data.size()) return OPOS_E_FAILURE;
    QElapsedTimer timer;
    timer.start();
    while (port_->bytesToWrite() > 0) {
        const int left = options_.timeoutMs - int(timer.elapsed());
        // Any failed wait, including a dropped port, is reported as a timeout.
        if (left <= 0 || !port_->waitForBytesWritten(left)) return OPOS_E_TIMEOUT;
    }
    return OPOS_SUCCESS;
}

int TSerialChannel::Read(QByteArray* out, int max, int timeoutMs) {
    if (!IsOpen()) return OPOS_E_OFFLINE;
    // Buffered data is returned at once; otherwise the call waits up to timeoutMs.
    if (port_->bytesAvailable() == 0 && !port_->waitForReadyRead(timeoutMs)) return OPOS_E_TIMEOUT;
    *out = port_->read(max);
    return OPOS_SUCCESS;
}
