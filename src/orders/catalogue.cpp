/*
 * Builds the TTableEditor objects for the catalogue screens: items, categories, order types and
 * order tags. Each one gets its select, its column list, defaults for new rows and, for items and
 * categories, a validate hook that checks against the database. The items editor takes its search
 * through two open parameters, which SetItemsSearch sets and the next Open reads. The other
 * functions are helpers: the parent-chain walk that guards the category tree, the delete questions
 * built from the message table, and the export of stored item pictures under file names made from
 * item names.
 */
#include "orders/catalogue.h"

#include <QSet>

#include "core/messages.h"

namespace {
// The four titled columns come first in a fixed order, and every other stored column follows with
// an empty title.
QList<TTableEditor::Column> ItemColumns() {
    using C = TTableEditor::Column;
    QList<C> cols = {
        {QStringLiteral("code"), QStringLiteral("Code")},
        {QStringLiteral("name"), QStringLiteral("Name")},
        {QStringLiteral("price"), QStringLiteral("Price")},
        {QStringLiteral("barcode"), QStringLiteral("Barcode")},
    };
    for (const char* name :
         {"altname",       "note",       "itemcatid",      "modcatid",    "status",
          "itemtype",      "applytax",   "applytax2",      "applytax3",   "applytax4",
          "nontaxable",    "nondisc",    "flagged",        "askforprice", "choosehostess",
          "usepricesched", "issaleitem", "ispurchaseitem", "isstockitem", "returntostock",
          "hascomps",      "serialized", "hasexpdate",     "comrate",     "largeicon",
          "vatid",         "alias",      "recipe",         "invcatid",    "invunitid",
          "cfield1",       "cfield2",    "cfield3",        "cfield4",     "cfield5",
          "cfield6",       "cfield7",    "cfield8",        "cfield9"})
        cols.append({QString::fromLatin1(name), QString()});
    return cols;
}
}  // namespace

std::unique_ptr<TTableEditor> MakeItemsEditor(TFbConnection& connection, const QString& search,
                                              const TTaxSwitches& taxesEnabled) {
    // When :everything is 1 the whole OR group is true, so an empty search lists every item.
    // Otherwise :t is matched against the lower-cased code, name, altname and note, with backslash
    // as the escape character. The sort ends on itemid so that items with the same category and
    // name keep a fixed order from one read to the next.
    const QString sql = QStringLiteral(
        "SELECT * FROM Item WHERE (:everything = 1 or lower(code) like :t escape '\\'"
        " or lower(name) like :t escape '\\' or lower(altname) like :t escape '\\'"
        " or lower(note) like :t escape '\\') ORDER BY itemcatid, name, itemid");
    auto editor = std::make_unique<TTableEditor>(connection, QStringLiteral("Item"),
                                                 QStringLiteral("itemid"), sql, ItemColumns());
    // A store may have a hundred thousand items: the list reads them as it is scrolled.
    editor->SetFetchSize(kAdminFetchRows);
    SetItemsSearch(*editor, search);
    // taxesEnabled is copied into the lambda, so a later change to the caller's switches is not
    // seen. The defaults are written over what the editor already put in the row: a key present in
    // both ends with the default's value.
    editor->newRowDefaults = [taxesEnabled](QVariantMap& row) {
        const QVariantMap defaults = NewItemRow(taxesEnabled);
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
            row.insert(it.key(), it.value());
    };
    // The validate hook holds a raw pointer, so the connection must outlive the editor.
    TFbConnection* conn = &connection;
    editor->prepare = [](QVariantMap& row) { PrepareItemForSave(row); };
    // Both checks query the database before the loop starts, because the initializer list is built
    // first. The loop then returns the first failing message, code before barcode. An empty string
    // lets the row be stored.
    editor->validate = [conn](const QVariantMap& row) {
        const QVariant id = row.value(QStringLiteral("itemid"));
        for (const TRuleCheck& check :
             {CheckItemCodeUnique(*conn, row.value(QStringLiteral("code")).toString(), id),
              CheckItemBarcodeUnique(*conn, row.value(QStringLiteral("barcode")).toString(), id)})
            if (!check.ok) return check.message;
        return QString();
    };
    return editor;
}

void SetItemsSearch(TTableEditor& items, const QString& search) {
    const QString text = search.trimmed();
    // The text is trimmed first, so a search of blanks only, such as "   ", sets everything to 1
    // and lists every item.
    items.SetOpenParam(QStringLiteral("everything"), text.isEmpty() ? 1 : 0);
    items.SetOpenParam(QStringLiteral("t"), LikeContains(text));
}

std::unique_ptr<TTableEditor> MakeCategoriesEditor(TFbConnection& connection) {
    auto editor = std::make_unique<TTableEditor>(
        connection, QStringLiteral("ItemCat"), QStringLiteral("itemcatid"),
        QStringLiteral("SELECT *\nFROM ItemCat\nORDER BY itemcatid"),
        QList<TTableEditor::Column>{{QStringLiteral("itemcatid"), QStringLiteral("Number"), true},
                                    {QStringLiteral("name"), QStringLiteral("Name")},
                                    {QStringLiteral("parenticid"), QString()},
                                    {QStringLiteral("btcolor"), QString()},
                                    {QStringLiteral("nprinterid"), QString()},
                                    {QStringLiteral("largeicon"), QString()},
                                    {QStringLiteral("alias"), QString()}});
    editor->SetFetchSize(kAdminFetchRows);
    editor->newRowDefaults = [](QVariantMap& row) {
        const QVariantMap defaults = NewCategoryRow();
        for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
            row.insert(it.key(), it.value());
    };
    TFbConnection* conn = &connection;
    // The ancestor walk runs only when both the parent and the id are set. A category placed at
    // the top, or one without an id yet, passes without a query.
    editor->validate = [conn](const QVariantMap& row) {
        const QVariant parent = row.value(QStringLiteral("parenticid"));
        const QVariant id = row.value(QStringLiteral("itemcatid"));
        if (!parent.isNull() && !id.isNull() &&
            WouldBeOwnAncestor(*conn, id.toInt(), parent.toInt()))
            return QStringLiteral(
                "A category cannot be placed inside itself or one of its own "
                "sub-categories.");
        return QString();
    };
    return editor;
}

std::unique_ptr<TTableEditor> MakeOrderTypesEditor(TFbConnection& connection) {
    auto editor = std::make_unique<TTableEditor>(
        connection, QStringLiteral("OrderType"), QStringLiteral("ordertypeid"),
        QStringLiteral("select * from OrderType order by ordertypeid"),
        QList<TTableEditor::Column>{{QStringLiteral("name"), QStringLiteral("Name")},
                                    {QStringLiteral("chargetips"), QString()},
                                    {QStringLiteral("calctax"), QString()},
                                    {QStringLiteral("calctax2"), QString()},
                                    {QStringLiteral("calctax3"), QString()},
                                    {QStringLiteral("calctax4"), QString()}});
    editor->newRowDefaults = [](QVariantMap& row) {
        // The flags are stored as the text "1".
        for (const char* flag : {"chargetips", "calctax", "calctax2", "calctax3", "calctax4"})
            row.insert(QString::fromLatin1(flag), QStringLiteral("1"));
    };
    return editor;
}

// Order tags get no defaults and no validation, only the name column.
std::unique_ptr<TTableEditor> MakeOrderTagsEditor(TFbConnection& connection) {
    return std::make_unique<TTableEditor>(
        connection, QStringLiteral("OrderTag"), QStringLiteral("ordertagid"),
        QStringLiteral("select * from OrderTag order by ordertagid"),
        QList<TTableEditor::Column>{{QStringLiteral("name"), QStringLiteral("Name")}});
}

// Walks up from the proposed parent one query at a time and stops at 0 or at a parent id that has
// no row. Example: category 3 with proposed parent 7, and 7's parent 3. The first step reads 7's
// parent, 3, and the loop then returns true. With a chain 7 to 4 to 0, it returns false after two
// queries.
bool WouldBeOwnAncestor(TFbConnection& connection, int categoryId, int newParentId) {
    TQuery q(connection, QStringLiteral("select parenticid from ItemCat where itemcatid=:id"));
    QSet<int> seen;
    int current = newParentId;
    // A newParentId of 0 means no parent: the loop never runs and the result is false.
    while (current != 0) {
        if (current == categoryId) return true;
        if (seen.contains(current)) return true;  // a loop already stored: refuse to join it
        seen.insert(current);
        q.SetParam(QStringLiteral("id"), current);
        q.Open();
        current = q.Eof() ? 0 : q.Field(0).AsInteger();
    }
    return false;
}

QString DeleteCategoryQuestion(const QString& name) {
    return LookupMessage(182, QStringLiteral("Are you sure you want to delete item category")) +
           QStringLiteral(" \"") + name + QStringLiteral("\"?");
}

QString DeleteOrderTypeQuestion(const QString& name) {
    return LookupMessage(689, QStringLiteral("Are you sure you want to delete")) + u' ' + name +
           u'?';
}

QString IconFileName(const QString& itemName) {
    QString out;
    // QChar::isLetterOrNumber accepts letters and digits of any script, not only ASCII ones. A
    // name with none of the kept characters gives just ".bmp", and two names that differ only in
    // dropped characters give the same file name.
    for (const QChar c : itemName)
        if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_') out += c;
    return out + QStringLiteral(".bmp");
}

QList<QPair<QString, QByteArray>> ItemIcons(TFbConnection& connection) {
    // Items without a picture are left out by the query. There is no ORDER BY, so the list follows
    // whatever order the database returns.
    TQuery q(connection,
             QStringLiteral("select name, largeicon from Item where largeicon is not null"));
    q.Open();
    QList<QPair<QString, QByteArray>> out;
    for (; !q.Eof(); q.Next())
        out.append({IconFileName(q.Field(0).AsString()), q.Field(1).AsBytes()});
    return out;
}

QString IconsSavedMessage(const QString& folder) {
    return LookupMessage(738,
                         QStringLiteral("All icons have been successfully saved to the folder")) +
           QStringLiteral(":\n") + folder;
}
