/*
 * Drives the sales locations window against a temporary database holding one stock location and
 * one sales location linked to it, with sort settings written beforehand. The test opens the
 * window, edits the row's stock location through the detail choice and saves it. It then presses
 * Set current and checks that the callback receives the row's key and the chosen stock location's
 * id. Once the window is destroyed, its grid layout must be found back in the settings.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>

#include "data/ui/locations_window.h"
#include "settings/settings_store.h"
#include "support/scripted_prompts.h"
#include "support/temp_database.h"
#include "widgets/grid.h"

TEST(LocationsWindow, SetCurrentHandsOverTheSalesLocationAndItsStockLocation) {
    TTempDatabase db(TTempDatabase::Store::Plain);
    db.Connection().Execute(QStringLiteral("insert into StockLoc (name) values ('Back')"));
    db.Connection().Execute(
        QStringLiteral("insert into SalesLoc (name, stocklocid) values ('Front', 1)"));
    SettingsStore settings;
    // SortOrder 1 must be read on opening as descending, as checked below.
    settings.WriteInteger(QStringLiteral("SalesLocations"), QStringLiteral("SortColumn"), 0);
    settings.WriteInteger(QStringLiteral("SalesLocations"), QStringLiteral("SortOrder"), 1);
    TScriptedPrompts prompts;
    int sales = -1, stock = -1;
    {
        TfrmLocations screen(TLocationScreen::Kind::SalesLocations, db.Connection(), settings,
                             prompts, [&](int s, int st) { sales = s, stock = st; });
        screen.show();
        EXPECT_EQ(screen.grdRows->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        ASSERT_EQ(screen.Editor().RowCount(), 1);

        // Edit the row's stock location through the detail choice, then save.
        QTest::mouseClick(screen.btnEdit, Qt::LeftButton);
        ASSERT_TRUE(screen.cbxDetail->isEnabled());
        const int back = screen.cbxDetail->findText(QStringLiteral("Back"));
        screen.cbxDetail->setCurrentIndex(back);
        // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so the
        // test emits it itself.
        Q_EMIT screen.cbxDetail->activated(back);
        QTest::mouseClick(screen.btnSave, Qt::LeftButton);
        // No prompt message means the save raised no error.
        EXPECT_TRUE(prompts.Messages().isEmpty());

        QTest::mouseClick(screen.btnSetCurrent, Qt::LeftButton);
        EXPECT_EQ(sales, screen.Editor().Key(0));
        EXPECT_EQ(stock, screen.cbxDetail->itemData(back).toInt());
        // Switching to ascending just before destruction is why SortOrder must then read 0.
        screen.grdRows->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    }
    // The grid's layout went back to the settings.
    EXPECT_EQ(
        settings.ReadInteger(QStringLiteral("SalesLocations"), QStringLiteral("SortOrder"), -1), 0);
    EXPECT_GT(
        settings.ReadInteger(QStringLiteral("SalesLocations"), QStringLiteral("Col0Width"), 0), 0);
}
