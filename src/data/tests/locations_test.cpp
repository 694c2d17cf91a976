/*
 * Drives the location editors that TLocationScreen builds against a temporary store. Each test
 * opens an editor, changes rows through Append or Edit, SetValue and Post, and then checks the
 * editor's rows and what a re-read or a second connection sees. Post writes only after Append or
 * Edit. A Post that the validate callback refuses leaves the editor in its insert state until
 * Cancel.
 */
#include <gtest/gtest.h>

#include "data/locations.h"
#include "support/temp_database.h"

namespace {
struct LocationsFixture : ::testing::Test {
    TTempDatabase db{TTempDatabase::Store::Plain};
};
}  // namespace

TEST_F(LocationsFixture, StockLocationsAddEditDeleteReachTheDatabaseAtOnce) {
    auto screen = TLocationScreen::Of(TLocationScreen::Kind::StockLocations);
    auto editor = screen.MakeEditor(db.Connection());
    editor->Open();
    // A new store holds one stock location, named Main, so the appended row becomes row index 1.
    ASSERT_EQ(editor->RowCount(), 1);
    EXPECT_EQ(editor->Value(0, QStringLiteral("name")).toString(), QStringLiteral("Main"));

    // Save while browsing does nothing.
    EXPECT_TRUE(editor->Post());
    editor->Append();
    // The single quotes in the name check that quote characters reach the database exactly as
    // typed.
    ASSERT_TRUE(editor->SetValue(QStringLiteral("name"), QStringLiteral("Back room 'B'")));
    QString error;
    ASSERT_TRUE(editor->Post(&error)) << error.toStdString();
    const int newKey = editor->Key(1);
    EXPECT_GT(newKey, 1);

    // A separate connection sees the row only if Post committed it, not just wrote it inside an
    // open transaction.
    auto other = db.OpenAnother();
    TQuery q(*other, QStringLiteral("select name from stockloc where stocklocid=:id"));
    q.SetParam(QStringLiteral("id"), newKey);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Field(0).AsString(), QStringLiteral("Back room 'B'"));

    editor->Edit();
    editor->SetValue(QStringLiteral("name"), QStringLiteral("Store room"));
    ASSERT_TRUE(editor->Post());
    editor->DeleteCurrent();
    EXPECT_EQ(editor->RowCount(), 1);
    // Re-running the same query after DeleteCurrent finds no row, so the delete was committed at
    // once as well.
    q.Open();
    EXPECT_TRUE(q.Eof());
}

TEST_F(LocationsFixture, WorkstationNameIsReadOnlyAndSalesLocationIsChosen) {
    db.Connection().Execute(QStringLiteral("insert into WorkStation (name) values ('TILL-1')"));
    db.Connection().Execute(
        QStringLiteral("insert into SalesLoc (name, stocklocid) values ('Front', 1)"));
    auto screen = TLocationScreen::Of(TLocationScreen::Kind::Workstations);
    // Workstations cannot be added from this screen, so the test inserts the only one with plain
    // SQL.
    EXPECT_FALSE(screen.canAdd);
    const auto choices = screen.DetailChoices(db.Connection());
    ASSERT_EQ(choices.size(), 1);
    auto editor = screen.MakeEditor(db.Connection());
    editor->Open();
    editor->Edit();
    // SetValue returns false for the read-only name column. The sales location column is accepted,
    // using the key of the first pair returned by DetailChoices.
    EXPECT_FALSE(editor->SetValue(QStringLiteral("name"), QStringLiteral("renamed")));
    EXPECT_TRUE(editor->SetValue(QStringLiteral("saleslocid"), choices[0].first));
    ASSERT_TRUE(editor->Post());
    // Reopening re-reads the table, so the checks below see the stored row: the name is unchanged
    // and the chosen location was saved.
    editor->Open();
    EXPECT_EQ(editor->Value(0, QStringLiteral("name")).toString(), QStringLiteral("TILL-1"));
    EXPECT_EQ(editor->Value(0, QStringLiteral("saleslocid")).toInt(), choices[0].first);
}

TEST_F(LocationsFixture, RefusedRowStaysInEditingWithTheReason) {
    auto editor =
        TLocationScreen::Of(TLocationScreen::Kind::StockLocations).MakeEditor(db.Connection());
    // A non-empty string from validate refuses the row and becomes the Post error text. The
    // appended row has no name, so it is refused.
    editor->validate = [](const QVariantMap& row) {
        return row.value(QStringLiteral("name")).toString().isEmpty()
                   ? QStringLiteral("Name required")
                   : QString();
    };
    editor->Open();
    editor->Append();
    QString error;
    EXPECT_FALSE(editor->Post(&error));
    EXPECT_EQ(error, QStringLiteral("Name required"));
    EXPECT_EQ(editor->GetState(), TTableEditor::State::Insert);
    // Cancel drops the refused row, which leaves only the seed row.
    editor->Cancel();
    EXPECT_EQ(editor->RowCount(), 1);
}
