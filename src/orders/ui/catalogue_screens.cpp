/*
 * Builds the catalogue administration screens (order types, order tags, item categories and items)
 * as TfrmTableScreen objects, each made from a table editor, a list of field specs and options
 * that carry the title, the settings section for the layout and the text of the delete question.
 * Choice fields get their entries from readChoices lambdas, which query the connection each time
 * they are called and put an empty entry first. The category and item screens add buttons that
 * load, save and clear the largeicon column through the screen's editor. The items screen also
 * gets a search field and a bulk export of icons. The lambdas hold the connection and prompts by
 * reference, so both must outlive the returned screen.
 */
#include "orders/ui/catalogue_screens.h"

#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "orders/catalogue.h"

namespace {
using K = TFieldSpec::Kind;

// Unless given, the kind is Text and maxLength is 0. The column name is read as Latin-1 and the
// caption as UTF-8.
TFieldSpec Field(const char* column, const char* caption, K kind = K::Text, int maxLength = 0) {
    TFieldSpec f;
    f.column = QString::fromLatin1(column);
    f.caption = QString::fromUtf8(caption);
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}

// The first pair is always a null QVariant with emptyText, so the value can be set back to null.
// After it comes one pair per result row, taken from the first two columns of sql. For example,
// with categories (1, Drinks) and (2, Food) and emptyText "(Clear item category)", the list holds
// three entries, and the null one is first.
QList<QPair<QVariant, QString>> Choices(TFbConnection& connection, const QString& sql,
                                        const QString& emptyText) {
    QList<QPair<QVariant, QString>> out{{QVariant(), emptyText}};
    TQuery q(connection, sql);
    q.Open();
    for (; !q.Eof(); q.Next()) out.append({q.Field(0).Value(), q.Field(1).AsString()});
    return out;
}

// The buttons that load, save and clear the picture of the current row.
void AddPictureButtons(TfrmTableScreen& screen, IPrompts& prompts, QSize iconSize) {
    auto* load = new QPushButton(QStringLiteral("Load icon from file"), &screen);
    auto* save = new QPushButton(QStringLiteral("Save icon to file"), &screen);
    auto* clear = new QPushButton(QStringLiteral("Clear icon"), &screen);
    QHBoxLayout* row = screen.ExtraButtonRow();
    // Each button goes in before the last item of the row, so whatever sat last in the row stays
    // last, and the buttons appear in the order load, save, clear.
    row->insertWidget(row->count() - 1, load);
    row->insertWidget(row->count() - 1, save);
    row->insertWidget(row->count() - 1, clear);
    const QString column = QStringLiteral("largeicon");
    // The lambda is tied to the screen as its context, so the connection ends with the screen. The
    // prompts object is held by reference and must outlive it.
    QObject::connect(load, &QPushButton::clicked, &screen, [&screen, &prompts, iconSize, column] {
        const auto file =
            prompts.AskFileName(QStringLiteral("Load icon from file"),
                                QStringLiteral("Pictures (*.png *.jpg *.bmp *.gif)"), false);
        if (!file) return;
        QImage picture(*file);
        if (picture.isNull()) return;  // not a picture: the row keeps its previous one
        // The picture is fitted inside iconSize with its shape kept: a 200x100 image fitted into
        // 64x64 becomes 64x32.
        picture = picture.scaled(iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The bytes are stored as PNG, whatever format the file had.
        picture.save(&buffer, "PNG");
        // SetValue returns false when the row cannot take the value. The user is then told to
        // press Edit, and the scaled picture is dropped.
        if (!screen.Editor().SetValue(column, bytes))
            prompts.ShowMessage(QStringLiteral("Press Edit first."));
    });
    QObject::connect(save, &QPushButton::clicked, &screen, [&screen, &prompts, column] {
        const int row = screen.Editor().Current();
        // A negative Current means no row is chosen, and nothing happens.
        if (row < 0) return;
        QImage picture;
        // An empty or unreadable value ends here, before the file dialog is shown.
        if (!picture.loadFromData(screen.Editor().Value(row, column).toByteArray())) return;
        const auto file = prompts.AskFileName(QStringLiteral("Save icon to file"),
                                              QStringLiteral("Bitmaps (*.bmp)"), true);
        // The picture is written as BMP, although it is stored as PNG. A cancelled dialog writes
        // nothing.
        if (file && !picture.save(*file, "BMP"))
            prompts.ShowError(QStringLiteral("Cannot write ") + *file);
    });
    QObject::connect(clear, &QPushButton::clicked, &screen,
                     [&screen, column] { screen.Editor().SetValue(column, QVariant()); });
}
}  // namespace

std::unique_ptr<TfrmTableScreen> MakeOrderTypesScreen(TFbConnection& connection,
                                                      SettingsStore& settings, IPrompts& prompts) {
    TfrmTableScreen::Options o;
    o.title = QStringLiteral("Order Types");
    o.layoutSection = QStringLiteral("OrderTypes");
    o.deleteQuestion = [](const TTableEditor& e, int row) {
        // The question is built from the row's name by DeleteOrderTypeQuestion.
        return DeleteOrderTypeQuestion(e.Value(row, QStringLiteral("name")).toString());
    };
    return std::make_unique<TfrmTableScreen>(
        MakeOrderTypesEditor(connection),
        QList<TFieldSpec>{Field("name", "Name:", K::Text, 50),
                          Field("chargetips", "Charge tips (service charge)", K::Flag),
                          Field("calctax", "Calculate tax 1", K::Flag),
                          Field("calctax2", "Calculate tax 2", K::Flag),
                          Field("calctax3", "Calculate tax 3", K::Flag),
                          Field("calctax4", "Calculate tax 4", K::Flag)},
        o, settings, prompts);
}

std::unique_ptr<TfrmTableScreen> MakeOrderTagsScreen(TFbConnection& connection,
                                                     SettingsStore& settings, IPrompts& prompts) {
    TfrmTableScreen::Options o;
    o.title = QStringLiteral("Order Tags");
    o.layoutSection = QStringLiteral("OrderTags");
    o.deleteQuestion = [](const TTableEditor& e, int row) {
        return QStringLiteral("Are you sure you want to delete ") +
               e.Value(row, QStringLiteral("name")).toString() + u'?';
    };
    return std::make_unique<TfrmTableScreen>(MakeOrderTagsEditor(connection),
                                             QList<TFieldSpec>{Field("name", "Name:", K::Text, 50)},
                                             o, settings, prompts);
}

std::unique_ptr<TfrmTableScreen> MakeCategoriesScreen(TFbConnection& connection,
                                                      SettingsStore& settings, IPrompts& prompts,
                                                      QSize iconSize) {
    TfrmTableScreen::Options o;
    o.title = QStringLiteral("Menu Item Categories");
    o.layoutSection = QStringLiteral("ItemCats");
    o.deleteQuestion = [](const TTableEditor& e, int row) {
        return DeleteCategoryQuestion(e.Value(row, QStringLiteral("name")).toString());
    };
    TFieldSpec parent = Field("parenticid", "Parent category:", K::Choice);
    // The parents are listed by id, after the "(Clear item category)" entry.
    parent.readChoices =
        [&connection,
         sql = QStringLiteral("select itemcatid, name from ItemCat order by itemcatid"),
         empty = QStringLiteral("(Clear item category)")] {
            return Choices(connection, sql, empty);
        };
    TFieldSpec printer = Field("nprinterid", "Notification printer:", K::Choice);
    // The printer list shows the ldn column and starts with an entry whose text is empty.
    printer.readChoices =
        [&connection,
         sql = QStringLiteral("select nprinterid, ldn from NPrinter order by nprinterid"),
         empty = QString()] { return Choices(connection, sql, empty); };
    auto screen = std::make_unique<TfrmTableScreen>(
        MakeCategoriesEditor(connection),
        QList<TFieldSpec>{Field("name", "Name:", K::Text, 50), parent,
                          Field("btcolor", "Button colour:", K::Color), printer},
        o, settings, prompts);
    // The picture buttons are added after the screen is built, because they need its button row
    // and editor.
    AddPictureButtons(*screen, prompts, iconSize);
    return screen;
}

std::unique_ptr<TfrmTableScreen> MakeItemsScreen(TFbConnection& connection, SettingsStore& settings,
                                                 IPrompts& prompts,
                                                 const TTaxSwitches& taxesEnabled,
                                                 const QStringList& customFieldCaptions,
                                                 const QString& iconsFolder, QSize iconSize) {
    TfrmTableScreen::Options o;
    o.title = QStringLiteral("Menu Items");
    o.layoutSection = QStringLiteral("Items");
    TFieldSpec category = Field("itemcatid", "Category:", K::Choice);
    // The category entries are sorted by name, after an empty entry with no text.
    category.readChoices =
        [&connection, sql = QStringLiteral("select itemcatid, name from ItemCat order by name"),
         empty = QString()] { return Choices(connection, sql, empty); };
    TFieldSpec modcat = Field("modcatid", "Modifier category:", K::Choice);
    modcat.readChoices = [&connection,
                          sql = QStringLiteral("select modcatid, name from ModCat order by name"),
                          empty = QStringLiteral("(Clear Modifier Category)")] {
        return Choices(connection, sql, empty);
    };
    TFieldSpec status = Field("status", "Status:", K::Choice);
    // The status has a fixed list of two entries, 0 and 1, and no empty entry.
    status.choices = {{0, ItemStatusName(0)}, {1, ItemStatusName(1)}};
    QList<TFieldSpec> fields = {
        Field("code", "Code:", K::Text, 50),
        Field("barcode", "Barcode:", K::Text, 50),
        Field("name", "Name:", K::Text, 100),
        Field("altname", "Alternative name:", K::Text, 100),
        Field("note", "Note:", K::Text, 150),
        Field("price", "Price:", K::Number),
        category,
        modcat,
        status,
        Field("applytax", "Tax 1", K::Flag),
        Field("applytax2", "Tax 2", K::Flag),
        Field("applytax3", "Tax 3", K::Flag),
        Field("applytax4", "Tax 4", K::Flag),
        Field("nontaxable", "Non-taxable", K::Flag),
        Field("nondisc", "Non-discountable", K::Flag),
        Field("flagged", "Flagged", K::Flag),
        Field("askforprice", "Ask for price", K::Flag),
        Field("choosehostess", "Choose hostess", K::Flag),
        Field("comrate", "Commission rate, %:", K::Number),
    };
    // The custom columns are cfield1 to cfield9, captioned from index 0 to 8. value(i) gives an
    // empty string past the end of the list, so a shorter list adds fewer fields. For example,
    // captions {"Size", "", "Colour"} add cfield1 as "Size:" and cfield3 as "Colour:".
    for (int i = 0; i < 9; ++i) {
        const QString caption = customFieldCaptions.value(i);
        if (caption.isEmpty()) continue;  // custom fields without a caption are not in use
        TFieldSpec f;
        f.column = QStringLiteral("cfield%1").arg(i + 1);
        f.caption = caption + u':';
        f.maxLength = 512;
        fields.append(f);
    }
    auto editor = MakeItemsEditor(connection, {}, taxesEnabled);
    auto screen =
        std::make_unique<TfrmTableScreen>(std::move(editor), fields, o, settings, prompts);

    // The search field above the grid, and "Save all icons to files".
    auto* search = new QLineEdit(screen.get());
    search->setObjectName(QStringLiteral("edtSearch"));
    search->setPlaceholderText(QStringLiteral("Search code, name, alternative name or note"));
    screen->AddAboveGrid(search);
    // The unique_ptr leaves on return, so the lambdas below hold the raw screen and connection
    // pointers and not the owner.
    TfrmTableScreen* s = screen.get();
    TFbConnection* conn = &connection;
    // The search runs only on Enter: it sets the editor's search text and reopens the rows.
    QObject::connect(search, &QLineEdit::returnPressed, s, [s, search] {
        SetItemsSearch(s->Editor(), search->text());
        s->Reopen();
    });
    auto* icons = new QPushButton(QStringLiteral("Save all icons to files"), s);
    // This button is inserted before the picture buttons are, so it sits to their left.
    s->ExtraButtonRow()->insertWidget(s->ExtraButtonRow()->count() - 1, icons);
    QObject::connect(icons, &QPushButton::clicked, s, [conn, iconsFolder, &prompts] {
        SaveAllItemIconsToFolder(*conn, iconsFolder, prompts);
    });
    AddPictureButtons(*screen, prompts, iconSize);
    return screen;
}

// mkpath also succeeds when the folder already exists. When it fails, the error is shown and 0 is
// returned with no further message.
int SaveAllItemIconsToFolder(TFbConnection& connection, const QString& folder, IPrompts& prompts) {
    if (!QDir().mkpath(folder)) {
        prompts.ShowError(QStringLiteral("Cannot create the folder ") + folder);
        return 0;
    }
    int written = 0;
    for (const auto& [name, bytes] : ItemIcons(connection)) {
        QImage picture;
        // Entries that do not decode as a picture are skipped without notice.
        if (!picture.loadFromData(bytes)) continue;
        // Each picture is saved under the name given by ItemIcons, in BMP format whatever the
        // extension. A failed write is simply not counted.
        if (picture.save(QDir(folder).filePath(name), "BMP")) ++written;
    }
    // The summary message is shown even when some or all writes failed.
    prompts.ShowMessage(IconsSavedMessage(folder));
    return written;
}
