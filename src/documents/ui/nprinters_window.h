#pragma once

// "Notification Printers": the kitchen and bar printers (table NPrinter) with their slip
// template and layout, and the item categories each one prints (chosen on the categories
// screen).

#include <QWidget>

#include "data/fb_database.h"

class IPrompts;
class QLabel;
class SettingsStore;
class TfrmTableScreen;

class TfrmNPrinters : public QWidget {
    Q_OBJECT
public:
    TfrmNPrinters(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                  QWidget* parent = nullptr);

    TfrmTableScreen* scrPrinters = nullptr;
    QLabel* lblCategories = nullptr;

private:
    void ShowCategories();
    TFbConnection& co_;
};
