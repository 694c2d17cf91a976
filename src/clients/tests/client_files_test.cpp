// Files of a client on the disk (View File, Save File) and pages from the scanner library's
// test scanner.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "clients/client_files.h"
#include "clients/page_scanner.h"

namespace {

TEST(ClientFiles, ViewWritesDataFilesPrivatelyUnderAPlainName) {
    QTemporaryDir root;
    QString path;
    {
        TFileViewFolders folders(root.path());
        path = folders.Write({1, "Contract; rm -rf ~", "PDF", 3}, "pdf");
        EXPECT_EQ(QFileInfo(path).fileName(), "file.pdf");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "pdf");
        EXPECT_EQ(QFile::permissions(path) & 0x0777, QFile::ReadUser | QFile::WriteUser);
        const QFileInfo dir(QFileInfo(path).absolutePath());
        EXPECT_EQ(dir.permissions() & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        // A second view gets a folder of its own.
        EXPECT_NE(QFileInfo(folders.Write({2, "x", "png", 1}, "p")).absolutePath(),
                  dir.absoluteFilePath());
        for (const char* ext : {"desktop", "sh", "exe", "", "html", "jar", "py"})
            EXPECT_THROW(folders.Write({3, "x", ext, 1}, "#!/bin/sh"), EClientRefused) << ext;
    }
    EXPECT_FALSE(QFile::exists(path));  // removed with the folders
    EXPECT_EQ(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

TEST(ClientFiles, SaveAsWritesTheWholeFileOrReportsWhy) {
    QTemporaryDir root;
    QString error;
    EXPECT_TRUE(SaveFileAs(root.filePath("a.bin"), QByteArray(5000, 'a'), &error));
    EXPECT_EQ(QFileInfo(root.filePath("a.bin")).size(), 5000);
    EXPECT_FALSE(SaveFileAs(root.filePath("no/such/folder/a.bin"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(PageScanner, BmpRowsGoBottomUpInBlueGreenRedPaddedToFourBytes) {
    // 1 x 2: a red pixel above a blue one.
    const QByteArray bmp = EncodeBmp24(1, 2, QByteArray("\xff\x00\x00\x00\x00\xff", 6));
    ASSERT_EQ(bmp.size(), 54 + 2 * 4);
    EXPECT_EQ(bmp.left(2), "BM");
    EXPECT_EQ(bmp.mid(54, 4), QByteArray("\xff\x00\x00\x00", 4));  // the bottom row: blue
    EXPECT_EQ(bmp.mid(58, 4), QByteArray("\x00\x00\xff\x00", 4));  // the top row: red
}

// The scanner library with only its test scanner configured.
class SaneTestScanner : public ::testing::Test {
protected:
    QTemporaryDir config;
    void SetUp() override {
        QFile dll(config.filePath("dll.conf"));
        ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
        dll.write("test\n");
        dll.close();
        // A colour page of 80 x 100 mm at 50 dpi with the backend's colour pattern.
        QFile conf(config.filePath("test.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(
            "number_of_devices 2\nmode Color\ndepth 8\nhand-scanner false\nthree-pass false\n"
            "resolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\nresolution 50.0\n"
            "test-picture \"Color pattern\"\ngeometry_min 0.0\ngeometry_max 200.0\n"
            "geometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n");
        conf.close();
        qputenv("SANE_CONFIG_DIR", config.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("SANE_CONFIG_DIR"); }
};

TEST_F(SaneTestScanner, APageComesAsABmpFromTheNamedOrTheFirstScanner) {
    EXPECT_TRUE(ScannerDevices().contains("test:0"));
    for (const QString& device : {QString(), QStringLiteral("test:1")}) {
        TSanePageScanner scanner(device);
        const TScanResult r = scanner.Acquire();
        ASSERT_TRUE(r.Ok()) << r.error.toStdString();
        EXPECT_EQ(r.bmp.left(2), "BM");
        const int width = qFromLittleEndian<qint32>(r.bmp.constData() + 18);
        const int height = qFromLittleEndian<qint32>(r.bmp.constData() + 22);
        EXPECT_GT(width, 10);
        EXPECT_GT(height, 10);
        EXPECT_EQ(r.bmp.size(), 54 + ((width * 3 + 3) & ~3) * height);
        // The colour pattern has more than grey in it.
        bool colour = false;
        for (qsizetype i = 54; i + 2 < r.bmp.size() && !colour; i += 3)
            colour = r.bmp[i] != r.bmp[i + 1] || r.bmp[i + 1] != r.bmp[i + 2];
        EXPECT_TRUE(colour);
    }
    const TScanResult missing = TSanePageScanner("nosuch:9").Acquire();
    EXPECT_FALSE(missing.Ok());
    EXPECT_TRUE(missing.error.startsWith("Cannot acquire image from scanner."));
}

}  // namespace
