#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "data/table_editor.h"

class SettingsStore;

// The rows of a table editor as a Qt model: the editor's visible columns (those with a caption).
class TTableEditorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTableEditorModel(TTableEditor& editor, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The next rows of an editor that reads a number at a time, as the view scrolls to them.
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // The editor's rows changed (opened, row added or removed, saved).
    void Reload();

private:
    TTableEditor& editor_;
    QList<int> visible_;  // editor columns shown
};

// A grid for the administration screens: large rows for touch use, and a layout (column widths
// and sort order) kept in the settings store under a section of its own.
class TGrid : public QTableView {
    Q_OBJECT
public:
    explicit TGrid(QWidget* parent = nullptr);
    void SaveLayout(SettingsStore& store, const QString& section) const;
    void RestoreLayout(const SettingsStore& store, const QString& section);
    // Restores the layout and writes each change of it (a column's width, place or the sort) to
    // the store at once: the settings file is written at exit before the screens are destroyed.
    void KeepLayout(SettingsStore& store, const QString& section);
};
