/*
 * Builds the gift card maintenance screen, a TfrmTableScreen over the gift card editor, with its
 * fields and confirmations. On top of it comes a search by code, which sets the editor's search
 * and reopens. In mode 1 there is also a "Choose for Order" button that posts any pending edit and
 * links the current card to the order item with ChooseGiftCardForOrder. The button is shown only
 * for a card that is neither sold nor already chosen. ShowGiftCards puts the screen in a modal
 * dialog that closes once a card has been chosen and returns that card's id, or 0.
 */
#include "payments/ui/gift_cards_window.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/messages.h"
#include "core/prompts.h"
#include "data/fb_database.h"
#include "payments/gift_cards.h"
#include "widgets/grid.h"

namespace {

// A maxLength of 0 is left for the number fields, which take no length limit here.
TFieldSpec Field(const char* column, const char* caption, TFieldSpec::Kind kind,
                 int maxLength = 0) {
    TFieldSpec f;
    f.column = QLatin1String(column);
    f.caption = QLatin1String(caption);
    f.kind = kind;
    f.maxLength = maxLength;
    return f;
}

// No current row (-1) counts as not sold. A card is sold when its sdate is non-null.
bool RowSold(const TTableEditor& editor) {
    const int row = editor.Current();
    return row >= 0 && !editor.Value(row, QStringLiteral("sdate")).isNull();
}

// Sold, or chosen for an order that is not closed yet.
bool RowTaken(const TTableEditor& editor) {
    const int row = editor.Current();
    // A null or zero soitemid reads as 0 through toInt, and counts as not chosen.
    return RowSold(editor) || (row >= 0 && editor.Value(row, QStringLiteral("soitemid")).toInt());
}

}  // namespace

std::unique_ptr<TfrmTableScreen> MakeGiftCardsScreen(TFbConnection& connection,
                                                     SettingsStore& settings, IPrompts& prompts,
                                                     const IClock& clock,
                                                     TGiftCardsWindowOptions options) {
    using K = TFieldSpec::Kind;
    TfrmTableScreen::Options o;
    o.title = QStringLiteral("Gift Cards");
    o.layoutSection = QStringLiteral("GiftCards");
    // Both adding and deleting cards need the create permission.
    o.canAdd = options.canCreate;
    o.canDelete = options.canCreate;
    o.deleteQuestion = [](const TTableEditor&, int) {
        return LookupMessage(915,
                             QStringLiteral("Are you sure you want to delete this gift card?"));
    };
    const QList<TFieldSpec> fields = {
        Field("code", "Code:", K::Text, 50),   Field("barcode", "Barcode:", K::Text, 50),
        Field("amount", "Amount:", K::Number), Field("balance", "Balance:", K::Number),
        Field("note", "Note:", K::Text, 150),
    };
    auto screen = std::make_unique<TfrmTableScreen>(MakeGiftCardsEditor(connection, clock), fields,
                                                    o, settings, prompts);
    TfrmTableScreen* s = screen.get();

    // The search: an exact code, any case; every search is kept in the list of the field.
    auto* searchRow = new QWidget(s);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    auto* search = new QComboBox(searchRow);
    search->setObjectName(QStringLiteral("cbxSearch"));
    search->setEditable(true);
    // NoInsert stops the combo box from adding entries on Enter itself. doFind does the adding
    // instead, at the top of the list.
    search->setInsertPolicy(QComboBox::NoInsert);
    search->lineEdit()->setPlaceholderText(QStringLiteral("Code"));
    search->setMinimumWidth(240);
    auto* find = new QPushButton(QStringLiteral("Find"), searchRow);
    find->setObjectName(QStringLiteral("btnFind"));
    searchLayout->addWidget(search, 1);
    searchLayout->addWidget(find);
    s->AddAboveGrid(searchRow);

    auto* choose = new QPushButton(QStringLiteral("Choose for Order"), s);
    choose->setObjectName(QStringLiteral("btnChooseForOrder"));
    choose->setVisible(false);
    // The button goes just before the last widget of the screen's button row.
    s->ButtonRow()->insertWidget(s->ButtonRow()->count() - 1, choose);

    const int mode = options.mode;
    // The button is shown only in mode 1, with a current row, for a card that is neither sold nor
    // chosen.
    auto updateChoose = [s, choose, mode] {
        choose->setVisible(mode == 1 && s->Editor().Current() >= 0 && !RowTaken(s->Editor()));
    };
    // The check runs again after each reload of the model and each change of the current row.
    QObject::connect(s->grdRows->model(), &QAbstractItemModel::modelReset, s, updateChoose);
    QObject::connect(s->grdRows->selectionModel(), &QItemSelectionModel::currentRowChanged, s,
                     updateChoose);

    auto doFind = [s, search, updateChoose] {
        const QString text = search->currentText().trimmed();
        // A search is stored only when it is not empty and not already in the list. An empty
        // search is still applied.
        if (!text.isEmpty() && search->findText(text) < 0) search->insertItem(0, text);
        SetGiftCardsSearch(s->Editor(), text);
        s->Reopen();
        updateChoose();
    };
    QObject::connect(find, &QPushButton::clicked, s, doFind);
    QObject::connect(search->lineEdit(), &QLineEdit::returnPressed, s, doFind);

    // The face value of a card sold, or chosen for an order whose line charges it, is not edited.
    QObject::connect(s->btnEdit, &QPushButton::clicked, s, [s] {
        RememberShownBalance(s->Editor());
        if (RowTaken(s->Editor()))
            if (QWidget* amount = s->FieldControl(QStringLiteral("amount")))
                amount->setEnabled(false);
    });
    QObject::connect(s->btnSave, &QPushButton::clicked, s, updateChoose);

    TFbConnection* conn = &connection;
    // A pending edit or insert is posted first, so the link is made to the saved card. If posting
    // fails, the error is shown and the screen refreshed without linking.
    QObject::connect(choose, &QPushButton::clicked, s, [s, conn, &prompts, options, updateChoose] {
        TTableEditor& editor = s->Editor();
        if (editor.GetState() == TTableEditor::State::Edit ||
            editor.GetState() == TTableEditor::State::Insert) {
            QString error;
            if (!editor.Post(&error)) {
                prompts.ShowError(error);
                s->Refresh();
                return;
            }
        }
        const int row = editor.Current();
        if (row < 0) return;
        const int id = editor.Key(row);
        bool linked = false;
        try {
            // A database error is shown and nothing else happens. A false result means the card
            // was not linked.
            linked = ChooseGiftCardForOrder(*conn, id, options.soItemId);
        } catch (const EDatabaseError& e) {
            prompts.ShowError(e.Message());
            return;
        }
        // Reopening shows the card's new taken state, and updateChoose then hides the button.
        s->Reopen();
        updateChoose();
        if (!linked) {
            prompts.ShowError(QStringLiteral(
                "This gift card has already been sold or chosen for another order."));
            return;
        }
        // onChosen runs only once the link has been made.
        if (options.onChosen) options.onChosen(id);
    });
    return screen;
}

int ShowGiftCards(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                  const IClock& clock, TGiftCardsWindowOptions options) {
    // Without a parent and application-modal: as a child of the main window it stays unpainted
    // on some displays.
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(QStringLiteral("Gift Cards"));
    dialog.resize(900, 600);
    // Stays 0 when the dialog is closed without a card being chosen.
    int chosen = 0;
    const auto onChosen = options.onChosen;
    // Wraps the caller's callback: it records the id, passes it on and then closes the dialog,
    // which ends exec().
    options.onChosen = [&dialog, &chosen, onChosen](int id) {
        chosen = id;
        if (onChosen) onChosen(id);
        dialog.accept();
    };
    auto screen = MakeGiftCardsScreen(connection, settings, prompts, clock, std::move(options));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(screen.release());  // the dialog owns it now
    dialog.exec();
    return chosen;
}
