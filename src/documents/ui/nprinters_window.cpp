/*
 * Sets up the notification printer screen: a table editor over NPrinter rows, shown through a
 * generic table screen, with a label under it. The label names the item categories whose
 * nprinterid points at the selected printer. It is refreshed at construction and whenever the
 * grid's current row changes. New rows start as driver type 0, with the default notification
 * template and a 32-character layout.
 */
#include "documents/ui/nprinters_window.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "documents/bill_config.h"
#include "widgets/grid.h"
#include "widgets/table_screen.h"

namespace {
using K = TFieldSpec::Kind;
// Fills a field spec from Latin-1 literals; maxLength defaults to 0 and is passed through
// unchanged.
TFieldSpec Field(const char* column, const char* caption, K kind, int maxLength = 0) {
    TFieldSpec f;
    f.column = QString::fromLatin1(column);
    f.caption = QString::fromLatin1(caption);
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}
}  // namespace

TfrmNPrinters::TfrmNPrinters(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                             QWidget* parent)
    : QWidget(parent), co_(connection) {
    setObjectName(QStringLiteral("frmNPrinters"));
    auto* layout = new QVBoxLayout(this);
    auto editor = std::make_unique<TTableEditor>(
        connection, QStringLiteral("NPrinter"), QStringLiteral("nprinterid"),
        QStringLiteral("select * from NPrinter order by nprinterid"),
        QList<TTableEditor::Column>{{QStringLiteral("nprinterid"), QStringLiteral("Code"), true},
                                    {QStringLiteral("ldn"), QStringLiteral("Printer")},
                                    {QStringLiteral("cntype"), QString()},
                                    {QStringLiteral("locname"), QStringLiteral("Location")},
                                    {QStringLiteral("template"), QString()},
                                    {QStringLiteral("params"), QString()}});
    // A new row gets driver type 0 (the first choice) and the default slip template. Its layout
    // parameters are serialized from a default layout whose only change is CharsCount set to 32.
    editor->newRowDefaults = [](QVariantMap& row) {
        row.insert(QStringLiteral("cntype"), 0);
        row.insert(QStringLiteral("template"), DefaultNotificationTemplate());
        TDocumentLayout layout;
        layout.CharsCount = 32;
        row.insert(QStringLiteral("params"), LayoutParamsText(layout));
    };
    TFieldSpec type = Field("cntype", "Type:", K::Choice);
    // Choice values must match the cntype numbers stored in the table; 0 is also the new-row
    // default.
    type.choices = {{0, QStringLiteral("Windows Driver")}, {1, QStringLiteral("OPOS Driver")}};
    TfrmTableScreen::Options options;
    options.title = QStringLiteral("Notification Printers");
    options.layoutSection = QStringLiteral("NPrinters");
    options.deleteQuestion = [](const TTableEditor&, int) {
        return QStringLiteral("Delete this printer? Its categories will be printed nowhere.");
    };
    scrPrinters = new TfrmTableScreen(
        std::move(editor),
        {Field("ldn", "Printer (queue or device name):", K::Text, 50), type,
         Field("locname", "Location:", K::Text, 30), Field("template", "Slip template:", K::Memo),
         Field("params", "Layout:", K::Memo)},
        options, settings, prompts, this);
    layout->addWidget(scrPrinters, 1);
    lblCategories = new QLabel(this);
    lblCategories->setObjectName(QStringLiteral("lblCategories"));
    lblCategories->setWordWrap(true);
    lblCategories->setMinimumHeight(44);
    layout->addWidget(lblCategories);
    // Tracks the grid's current row, so the category list follows the printer in focus.
    connect(scrPrinters->grdRows->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowCategories(); });
    ShowCategories();
}

void TfrmNPrinters::ShowCategories() {
    const TTableEditor& e = scrPrinters->Editor();
    // With no open data or no current row the id is 0. That skips the query and shows the hint
    // text instead.
    const int id = e.Active() && e.Current() >= 0 ? e.Key(e.Current()) : 0;
    QStringList names;
    if (id > 0) {
        TQuery q(co_, "select name from ItemCat where nprinterid=:id order by name");
        q.Param("id", id);
        q.Open();
        // The query sorts by name, so the label lists categories alphabetically, e.g. "Prints the
        // categories: Bar, Desserts".
        for (q.First(); !q.Eof(); q.Next()) names << q.Field(0).AsString();
    }
    lblCategories->setText(
        names.isEmpty()
            ? QStringLiteral("No category prints here yet: choose this printer for "
                             "categories in Configuration - Menu Item Categories.")
            : QStringLiteral("Prints the categories: ") + names.join(QStringLiteral(", ")));
}
