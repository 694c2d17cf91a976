#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "data/locations.h"

class QComboBox;
class QLabel;
class QPushButton;
class IPrompts;
class SettingsStore;
class TGrid;
class TTableEditorModel;

// One of the location screens ("Workstations", "Sales Locations", "Stock Locations"), shown in
// the main window's central panel. The rows are read when the screen is shown and let go when it
// is hidden; the grid's layout is kept in the settings store.
class TfrmLocations : public QWidget {
    Q_OBJECT
public:
    // setCurrent: "Set Current" of the sales locations (sales location id, its stock location id).
    TfrmLocations(TLocationScreen::Kind kind, TFbConnection& connection, SettingsStore& settings,
                  IPrompts& prompts, std::function<void(int, int)> setCurrent = {},
                  QWidget* parent = nullptr);
    ~TfrmLocations() override;

    TGrid* grdRows = nullptr;
    QComboBox* cbxDetail = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnSetCurrent = nullptr;
    TTableEditor& Editor() { return *editor_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Refresh();
    void RowChanged();
    void ShowError(const QString& text);

    TLocationScreen screen_;
    TFbConnection& connection_;
    SettingsStore& settings_;
    IPrompts& prompts_;
    std::function<void(int, int)> setCurrent_;
    std::unique_ptr<TTableEditor> editor_;
    TTableEditorModel* model_ = nullptr;
};
