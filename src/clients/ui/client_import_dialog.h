#pragma once

// "Import..." of the clients window: the file's columns, each set to a client field or left
// out, the separator, whether the first line holds column titles, and the rows that cannot be
// added listed with their lines. Import adds all rows, or, when some are bad, the others only
// after the person accepted that.

#include <QDialog>

#include "clients/client_transfer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

class TfrmClientImport : public QDialog {
public:
    TfrmClientImport(TFbConnection& co, IPrompts& prompts, TClientRights rights,
                     double defaultLimit, QByteArray data, QWidget* parent = nullptr);

    QComboBox* cmbSeparator = nullptr;
    QCheckBox* chkTitles = nullptr;
    QTableWidget* grdColumns = nullptr;  // one row per file column: its title, the client field
    QListWidget* lstErrors = nullptr;
    QLabel* lblSummary = nullptr;
    QPushButton* btnImport = nullptr;
    int Imported() const { return imported_; }
    // The client field chosen for the file's column i (empty: left out).
    QStringList Columns() const;
    void SetColumn(int fileColumn, const QString& clientColumn);
    void Check();

private:
    void FillColumns();
    void Import();
    TSeparator Separator() const;

    TFbConnection& co_;
    IPrompts& prompts_;
    TClientRights rights_;
    double defaultLimit_;
    QByteArray data_;
    TClientImport read_;
    int imported_ = 0;
};
