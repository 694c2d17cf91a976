#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "data/table_editor.h"

class IPrompts;
class QFormLayout;
class QHBoxLayout;
class QVBoxLayout;
class QPushButton;
class SettingsStore;
class TGrid;
class TTableEditorModel;

// A field of the detail form under a screen's grid.
struct TFieldSpec {
    enum class Kind { Text, Number, Flag, Choice, Memo, Color };
    QString column;
    QString caption;
    Kind kind = Kind::Text;
    QList<QPair<QVariant, QString>>
        choices;  // Choice: stored value, text; first entry may be empty
    int maxLength = 0;
    // Choice: reads the list again each time the screen shows and after each save, so that it
    // offers what exists now (rows added a moment ago on another screen, or on this one).
    std::function<QList<QPair<QVariant, QString>>()> readChoices;
};

// An administration screen over one table: a grid of its rows, a detail form of the current row,
// and the buttons "New", "Edit", "Save", "Delete" (delete may ask a question first). The grid's
// layout is kept in the settings store under the screen's section.
class TfrmTableScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString layoutSection;
        bool canAdd = true;
        bool canDelete = true;
        // The question before the current row is deleted; empty: deleted without asking.
        std::function<QString(const TTableEditor&, int row)> deleteQuestion;
    };

    TfrmTableScreen(std::unique_ptr<TTableEditor> editor, QList<TFieldSpec> fields, Options options,
                    SettingsStore& settings, IPrompts& prompts, QWidget* parent = nullptr);
    ~TfrmTableScreen() override;

    TTableEditor& Editor() { return *editor_; }
    TGrid* grdRows = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QHBoxLayout* ButtonRow() const { return buttons_; }
    // A second row of buttons under the first one (created on first use).
    QHBoxLayout* ExtraButtonRow();
    // Puts a widget (a search field) above the grid.
    void AddAboveGrid(QWidget* widget);
    QWidget* FieldControl(const QString& column) const;

    // Re-reads the rows (after the statement's parameters changed).
    void Reopen();
    // Shows the current row in the grid and the form again.
    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    // The lists of the Choice fields that read their choices, filled again.
    void ReadChoices();
    void hideEvent(QHideEvent* event) override;

private:
    void FillForm();
    void SetEditable(bool on);

    std::unique_ptr<TTableEditor> editor_;
    QList<TFieldSpec> fields_;
    Options options_;
    SettingsStore& settings_;
    IPrompts& prompts_;
    TTableEditorModel* model_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QVBoxLayout* aboveGrid_ = nullptr;
    QHBoxLayout* extraButtons_ = nullptr;
    bool sizeColumns_ = false;  // no stored layout: fit the columns to their contents once
    QList<QPair<TFieldSpec, QWidget*>> controls_;
    bool filling_ = false;
    QHash<QString, QString> badNumbers_;  // number fields whose text is no number, as typed
};
