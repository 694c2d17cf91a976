#pragma once

#include <memory>

#include "data/row_rules.h"
#include "widgets/table_screen.h"

class TFbConnection;

// The catalogue administration screens, each a table screen of the main window.
std::unique_ptr<TfrmTableScreen> MakeOrderTypesScreen(TFbConnection& connection,
                                                      SettingsStore& settings, IPrompts& prompts);
std::unique_ptr<TfrmTableScreen> MakeOrderTagsScreen(TFbConnection& connection,
                                                     SettingsStore& settings, IPrompts& prompts);
// Item categories: parent ("Clear item category" is its empty entry), button colour, button
// picture (load from file scaled to iconSize, save to file, clear).
std::unique_ptr<TfrmTableScreen> MakeCategoriesScreen(TFbConnection& connection,
                                                      SettingsStore& settings, IPrompts& prompts,
                                                      QSize iconSize);
// Items: the search field and the sale fields, custom fields with their captions, the button
// picture, and "Save all icons to files" into iconsFolder.
std::unique_ptr<TfrmTableScreen> MakeItemsScreen(TFbConnection& connection, SettingsStore& settings,
                                                 IPrompts& prompts,
                                                 const TTaxSwitches& taxesEnabled,
                                                 const QStringList& customFieldCaptions,
                                                 const QString& iconsFolder, QSize iconSize);

// Writes the item pictures as bitmaps into folder; returns how many (messages through prompts).
int SaveAllItemIconsToFolder(TFbConnection& connection, const QString& folder, IPrompts& prompts);
