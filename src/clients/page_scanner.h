#pragma once

// "Scan" of the clients window: one page from an image scanner, as a picture file to store with
// the client. The scanner is reached through the system's scanner library; the preference
// "ScannerDevice" names it, and the first scanner found is used when it is empty.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TScanResult {
    QByteArray bmp;  // the page as a 24-bit BMP picture
    QString error;   // empty when acquired
    bool Ok() const { return error.isEmpty(); }
};

class IPageScanner {
public:
    virtual ~IPageScanner() = default;
    virtual TScanResult Acquire() = 0;
};

class TSanePageScanner : public IPageScanner {
public:
    explicit TSanePageScanner(QString device = {}) : device_(std::move(device)) {}
    TScanResult Acquire() override;

private:
    QString device_;
};

// The names of the scanners the library finds (for the preferences).
QStringList ScannerDevices();

// A picture of width x height pixels, 3 bytes (red, green, blue) per pixel, row after row from
// the top, as a BMP file.
QByteArray EncodeBmp24(int width, int height, const QByteArray& rgb);
