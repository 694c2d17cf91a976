#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

#include "data/row_rules.h"
#include "data/table_editor.h"

// The catalogue administration without its windows: the item list with its search, new rows
// with their defaults, the checks before an item is stored, the category tree's parent rule,
// and writing the item pictures to files.

// The items of the items window. The search text (empty: every item) is matched, lower-cased,
// anywhere in code, name, alternative name or note; it is bound as a parameter, and "%" or "_"
// in it stand for themselves.
std::unique_ptr<TTableEditor> MakeItemsEditor(TFbConnection& connection, const QString& search,
                                              const TTaxSwitches& taxesEnabled);

// A new search text for the items editor (read at its next Open).
void SetItemsSearch(TTableEditor& items, const QString& search);

// Item categories, by number.
std::unique_ptr<TTableEditor> MakeCategoriesEditor(TFbConnection& connection);
// Order types (new ones charge tips and all four taxes) and order tags.
std::unique_ptr<TTableEditor> MakeOrderTypesEditor(TFbConnection& connection);
std::unique_ptr<TTableEditor> MakeOrderTagsEditor(TFbConnection& connection);

// Whether making newParentId the parent of categoryId would make the category its own ancestor
// (such a choice is refused).
bool WouldBeOwnAncestor(TFbConnection& connection, int categoryId, int newParentId);

// The question before a category is deleted (182) and before an order type is deleted (689).
QString DeleteCategoryQuestion(const QString& name);
QString DeleteOrderTypeQuestion(const QString& name);

// "Cafe/Bar #1" -> "CafeBar 1.bmp": letters, digits, blank, "-" and "_" are kept.
QString IconFileName(const QString& itemName);

// The pictures of "Save all icons to files": file name and the stored picture, per item.
QList<QPair<QString, QByteArray>> ItemIcons(TFbConnection& connection);
// The message shown afterwards (738).
QString IconsSavedMessage(const QString& folder);
