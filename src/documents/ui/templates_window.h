#pragma once

// "Templates": the document templates of one type (invoice, quote, client's form, Z-out
// documents), their names and bodies.

#include <QWidget>

#include "data/fb_database.h"

class IPrompts;
class QComboBox;
class SettingsStore;
class TfrmTableScreen;

class TfrmTemplates : public QWidget {
    Q_OBJECT
public:
    TfrmTemplates(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                  QWidget* parent = nullptr);

    QComboBox* cbxType = nullptr;
    TfrmTableScreen* scrTemplates = nullptr;
};
