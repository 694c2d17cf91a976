#pragma once

// The modifier chooser of a line: the modifiers of the item's category with their price in
// force, the modifiers the line holds already, and what the worker does with them (add one,
// take one away, add by a modifier's barcode). Every step is stored at once.

#include <QList>
#include <QString>

class TFbConnection;
class TOrderStore;

struct TModifierOffer {
    int modifierId = 0;
    QString name;
    double price = 0;
};

struct TChosenModifier {
    int modifierId = 0;
    QString name;
    int qty = 0;
    double price = 0;
};

class TModifierChoice {
public:
    // barcodes: the barcode field is offered (UseBarcodeReader).
    TModifierChoice(TFbConnection& co, TOrderStore& store, int menuItemId, int modCatId,
                    bool barcodes);

    const QList<TModifierOffer>& Offered() const { return offered_; }
    const QList<TChosenModifier>& Chosen() const { return chosen_; }
    bool BarcodeShown() const { return barcodes_; }
    // The order was closed on another workstation: nothing more is added to it.
    bool Closed() const { return closed_; }

    // One more of an offered modifier: its count + 1 when the line has it, else added at its
    // price in force.
    void Add(int offerIndex);
    // One less of a chosen modifier (a count of one goes from the line), while the order is
    // open.
    void Delete(int chosenIndex);
    // Adds the modifier with this barcode (any category); false when none has it.
    bool AddBarcode(const QString& barcode);

private:
    void ReadChosen();

    TFbConnection& co_;
    TOrderStore& store_;
    int menuItemId_;
    bool barcodes_;
    bool closed_ = false;
    QList<TModifierOffer> offered_;
    QList<TChosenModifier> chosen_;
};
