#pragma once

// "Choose Client": a search field and the clients it finds; OK (or a double click) returns the
// chosen client. Stands for the clients window's choosing mode.

#include <QDialog>
#include <optional>

#include "data/fb_database.h"

class QLineEdit;
class QListWidget;
class QPushButton;

class TfrmChooseClient : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChooseClient(TFbConnection& co, QWidget* parent = nullptr);
    int ChosenClient() const;
    QLineEdit* edtSearch = nullptr;
    QListWidget* lstClients = nullptr;
    QPushButton* btnOK = nullptr;

private:
    void Search();
    TFbConnection& co_;
};

// The dialog, modal; nullopt when cancelled or nothing was chosen.
std::optional<int> AskClient(TFbConnection& co);
