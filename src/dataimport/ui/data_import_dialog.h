#pragma once

#include <QDialog>
#include <QList>

#include "dataimport/data_import.h"

class IPrompts;
class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;
class QLabel;
class TFbConnection;

// "Data Import": the columns the calling window offers as check boxes (in its order, checked as
// it says), whether the first line holds column titles, the separator; "Import" asks for the
// file, checks every line and adds the rows all at once. Bad lines are listed first
// (TfrmImportProblems) and nothing is added unless the rest is accepted there.
class TfrmDataImport : public QDialog {
    Q_OBJECT
public:
    TfrmDataImport(TFbConnection& co, IPrompts& prompts, TImportTable table,
                   QList<TImportColumn> columns, TImportRules rules, QWidget* parent = nullptr);

    QList<QCheckBox*> columnBoxes;
    QCheckBox* cbxTitles = nullptr;
    QComboBox* cbxSeparator = nullptr;  // guessed from the file, comma, semicolon, tab
    QPushButton* btnImport = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

    int Imported() const { return imported_; }

private:
    void btnImportClick();

    TFbConnection& co_;
    IPrompts& prompts_;
    TImportTable table_;
    QList<TImportColumn> columns_;
    TImportRules rules_;
    int imported_ = 0;
};

// The lines an import cannot take, each with its line number and reason; "Import the Rest"
// (when some lines are good) or "Cancel".
class TfrmImportProblems : public QDialog {
    Q_OBJECT
public:
    TfrmImportProblems(const TImportCheck& check, QWidget* parent = nullptr);
    QLabel* lblSummary = nullptr;
    QTableWidget* grdProblems = nullptr;
    QPushButton* btnImportRest = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Shows "Data Import" for table with the columns the window offers. True when rows were added
// (the caller then reloads its list).
bool RunDataImport(TFbConnection& co, IPrompts& prompts, TImportTable table,
                   QList<TImportColumn> columns, TImportRules rules, QWidget* parent);

// "Export items ...": asks for the file and writes the item export. Cancelling does nothing.
void RunItemExport(TFbConnection& co, IPrompts& prompts);
