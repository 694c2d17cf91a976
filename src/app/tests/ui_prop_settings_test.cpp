/*
 * Checks the property-settings dialog against an editor loaded from a settings store, with
 * scripted prompts in place of message boxes. The fixture loads the editor before it builds the
 * window. It gives the window one entry list holding 58 and another holding 194 and 222, then
 * shows it. Each test types and clicks in the window, then checks both the in-use settings and the
 * store after OK.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/ui/prop_settings_window.h"
#include "support/scripted_prompts.h"

namespace {
struct PropWindowFixture : ::testing::Test {
    TScriptedPrompts prompts;
    // The C locale fixes "." as the decimal point for the typed rates.
    TPropSettingsEditor editor{prompts, QLocale::c()};
    SettingsStore store;
    TProgramSettings inUse;
    std::unique_ptr<TfrmPropSettings> window;
    void SetUp() override {
        editor.Load(store);
        window = std::make_unique<TfrmPropSettings>(
            editor, store, inUse, TfrmPropSettings::TEntries{{58, QStringLiteral("Quebec")}},
            TfrmPropSettings::TEntries{{194, QStringLiteral("Slovenia")},
                                       {222, QStringLiteral("United States")}},
            prompts);
        // Shown so that setFocus, used before the Delete key below, can give a widget the focus.
        window->show();
    }
};
}  // namespace

TEST_F(PropWindowFixture, TypedRateIsFilteredRoundedAndStoredOnOk) {
    EXPECT_FALSE(window->edtTaxRate->isEnabled());
    window->chkCalcTax->setChecked(true);
    EXPECT_TRUE(window->edtTaxRate->isEnabled());
    window->edtTaxRate->clear();
    // The field filters keys: "x" and the second "." are dropped, so "8x.1.35" reads "8.135"; OK
    // then rounds it to two places, 8.14.
    QTest::keyClicks(window->edtTaxRate, QStringLiteral("8x.1.35"));
    EXPECT_EQ(window->edtTaxRate->text(), QStringLiteral("8.135"));
    EXPECT_TRUE(window->pnlTax2->isHidden());
    window->chkCalcTax2->setChecked(true);
    EXPECT_FALSE(window->pnlTax2->isHidden());

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(inUse.Taxes.TaxRate, 8.14);
    EXPECT_DOUBLE_EQ(store.ReadFloat(QStringLiteral("PropSettings"), QStringLiteral("TaxRate"), 0),
                     8.14);
    EXPECT_TRUE(inUse.Taxes.CalcTax2);
}

TEST_F(PropWindowFixture, PickingACountryOffersItsPresetAndReplacesDenominations) {
    // The scripted Yes answers the prompt that offers the country's preset, which is then applied:
    // tax on at 22 and the new denominations replacing the old ones.
    prompts.Answer(TModalResult::Yes);
    const int slovenia = window->cbxCountry->findData(194);
    window->cbxCountry->setCurrentIndex(slovenia);
    Q_EMIT window->cbxCountry->activated(slovenia);
    EXPECT_TRUE(window->chkCalcTax->isChecked());
    EXPECT_EQ(window->edtTaxRate->text(), QStringLiteral("22"));
    EXPECT_EQ(window->edtDenominations->text(),
              QStringLiteral("100;50;20;10;5;2;1;0.5;0.25;0.1;0.05;0.01"));

    // Del clears the selection; OK stores -1.
    window->cbxCountry->setFocus();
    // Delete resets the choice to the first row, index 0, which OK stores as CountryId -1.
    QTest::keyClick(window->cbxCountry, Qt::Key_Delete);
    EXPECT_EQ(window->cbxCountry->currentIndex(), 0);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    EXPECT_EQ(store.ReadInteger(QStringLiteral("PropSettings"), QStringLiteral("CountryId"), 0),
              -1);
}
