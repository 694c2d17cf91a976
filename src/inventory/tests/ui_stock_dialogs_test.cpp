/*
 * Drives the serial-number dialog and the inventory-change dialog through real key and mouse
 * events, checking when OK keeps each dialog open and what values it hands back. TScriptedPrompts
 * records the messages and questions a dialog would show, so the tests can assert on them instead
 * of seeing them on screen.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "inventory/ui/ask_serial_dialog.h"
#include "inventory/ui/choose_inv_change_dialog.h"
#include "support/scripted_prompts.h"

TEST(UiStockDialogs, SerialNumberDialogStaysOpenUntilTheNumberIsInStock) {
    TScriptedPrompts prompts;
    // The stock predicate accepts only the exact text "SN-7", so any other number reaches the
    // not-found path.
    TfrmAskSerialN dlg(prompts, [](const QString& s) { return s == QStringLiteral("SN-7"); });
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Enter Serial Number"));
    dlg.show();

    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);  // empty: nothing happens
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(prompts.Questions().isEmpty());

    QTest::keyClicks(dlg.edtSerialN, QStringLiteral("SN-8"));
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(prompts.Messages(),
              QStringList{QStringLiteral("Item with this serial number not found.")});

    dlg.edtSerialN->clear();
    // The padded text is trimmed before the stock check, and Return acts as OK here, so the dialog
    // closes holding "SN-7".
    QTest::keyClicks(dlg.edtSerialN, QStringLiteral(" SN-7 "));
    QTest::keyClick(dlg.edtSerialN, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.SerialN(), QStringLiteral("SN-7"));
}

TEST(UiStockDialogs, InventoryChangeTakesOnlyNumbersAndAPositiveQuantity) {
    TfrmChooseInvChange dlg;
    dlg.SetHeader(QStringLiteral("Add to stock"));
    dlg.SetCaption(QStringLiteral("Add to stock"));
    dlg.show();
    EXPECT_TRUE(dlg.edtQty->text().isEmpty());
    EXPECT_TRUE(dlg.edtCost->text().isEmpty());

    const QString sep = QLocale().decimalPoint();
    // Each key is checked on its own: "x" and the second separator are refused and leave the text
    // as it was, which gives "12", the separator, then "59".
    QTest::keyClicks(dlg.edtQty, QStringLiteral("1x2") + sep + QStringLiteral("5") + sep + "9");
    EXPECT_EQ(dlg.edtQty->text(), QStringLiteral("12") + sep + QStringLiteral("59"));
    QTest::keyClick(dlg.edtQty, Qt::Key_Backspace);
    EXPECT_EQ(dlg.edtQty->text(), QStringLiteral("12") + sep + QStringLiteral("5"));

    // setText puts "0" in directly; OK then stays open because the parsed quantity must be above
    // 0.
    dlg.edtQty->setText(QStringLiteral("0"));
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());  // a quantity of 0 is not accepted

    dlg.edtQty->setText(QStringLiteral("3"));
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_DOUBLE_EQ(dlg.Qty(), 3);
    EXPECT_DOUBLE_EQ(dlg.Cost(), 0);  // empty cost
}
