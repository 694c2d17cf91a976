#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "devices/ui/caller_id_dialog.h"
#include "devices/ui/raster_image.h"
#include "support/layout_checks.h"

// The notification as the cashier sees it, in the default theme: large enough to read and to
// hit, the caller's texts shown as plain text.
TEST(CallerIDDialog, Looks) {
    qApp->setStyleSheet(ThemeStyleSheet(QStringLiteral("Zorvik")));
    TCallerIDData call{QStringLiteral("555-0134"), QStringLiteral("<b>ANN LEE</b>"), false};
    TfrmCallerID dlg(call, TCaller{0, QStringLiteral("Unknown client")});
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(ButtonLayoutFaults(dlg, kMinTouchHeight).isEmpty())
        << ButtonLayoutFaults(dlg, kMinTouchHeight).join(u'\n').toStdString();
    EXPECT_EQ(dlg.lblName->textFormat(), Qt::PlainText);
    WriteShot(dlg, QStringLiteral("caller_id_dialog"));
    qApp->setStyleSheet({});
}

TEST(RasterImage, DarkOpaqueDotsAreBlack) {
    QImage image(10, 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(9, 1, qRgb(40, 40, 40));
    image.setPixel(5, 1, qRgba(0, 0, 0, 0));  // transparent: paper
    const TRasterImage r = RasterFromImage(image);
    EXPECT_EQ(r.width, 10);
    EXPECT_EQ(r.bits.toHex(), "80000040");
    EXPECT_EQ(RasterFromImage(QImage(1024, 10, QImage::Format_RGB32), 512).width, 512);
}
