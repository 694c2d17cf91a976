#pragma once

class TfrmMain;
class TTillRoot;

// The store's administration in the main window: workstations and locations, the catalogue
// screens (items, modifiers, categories, order types and tags), preferences, property settings,
// the SQL console and the backup of the local files.
class TAdminModule {
public:
    TAdminModule(TTillRoot& root, TfrmMain& window);

private:
    void actPreferencesExecute();
    void actPropSettingsExecute();
    void actSqlConsoleExecute();
    void actBackupExecute();

    TTillRoot& root_;
    TfrmMain& window_;
};
