/*
 * Drives the pole-display settings window over a temporary database and checks what it stores. The
 * test unchecks an event, adds one message, fills its text, row, column and blink cells, and
 * presses Show Message. It then reads the event and message back through a TPoleSettings on the
 * same connection, and checks that the recording display received the event's code.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "devices/ui/pole_settings_window.h"
#include "orders/order_store.h"
#include "support/layout_checks.h"
#include "support/temp_database.h"

namespace {

// Stands in for the customer display, keeping only the code of each fired event.
struct TRecordingDisplay : ICustomerDisplay {
    QStringList fired;
    void FireDisplayEvent(const QString& code, const TDisplayValues&) override { fired << code; }
};

}  // namespace

// The window edits what the display events read: "Use Event?", a new message with its place
// and blink, and "Show Message" raises the chosen event.
TEST(PoleSettingsWindow, EditsEventsAndMessages) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    qApp->setStyleSheet(ThemeStyleSheet(QStringLiteral("Zorvik")));
    TPoleSettings settings(db.Connection());
    TRecordingDisplay display;
    TfrmPoleSettings frm(settings, display);
    frm.show();
    QApplication::processEvents();
    ASSERT_EQ(frm.lstEvents->count(), 6);

    frm.lstEvents->setCurrentRow(1);  // OnAddItemToOrder
    frm.lstEvents->item(1)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(frm.btnAdd, Qt::LeftButton);
    ASSERT_EQ(frm.grdMessages->rowCount(), 1);
    // Cells by column are text, row, column and blink, as the stored values below confirm.
    frm.grdMessages->item(0, 0)->setText("<itemname> <itemprice>");
    frm.grdMessages->item(0, 1)->setText("2");
    frm.grdMessages->item(0, 2)->setText("1");
    frm.grdMessages->item(0, 3)->setCheckState(Qt::Checked);
    QTest::mouseClick(frm.btnShowMessage, Qt::LeftButton);
    EXPECT_EQ(display.fired, QStringList{"OnAddItemToOrder"});

    // No save call comes between the edits and these reads, so the window has written them by this
    // point.
    const TPoleEventRow event = settings.Events()[1];
    EXPECT_FALSE(event.use);
    const QList<TPoleMsgRow> stored = settings.Messages(event.id);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].text, "<itemname> <itemprice>");
    EXPECT_EQ(stored[0].row, 2);
    EXPECT_EQ(stored[0].column, 1);
    EXPECT_TRUE(stored[0].blink);

    EXPECT_TRUE(ButtonLayoutFaults(frm, kMinTouchHeight).isEmpty())
        << ButtonLayoutFaults(frm, kMinTouchHeight).join(u'\n').toStdString();
    WriteShot(frm, QStringLiteral("pole_settings"));
    qApp->setStyleSheet({});
}
