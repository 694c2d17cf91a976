#pragma once

#include <functional>
#include <memory>

#include "widgets/table_screen.h"

class IClock;
class TFbConnection;

struct TGiftCardsWindowOptions {
    // 1: "Choose for Order" (opened by adding a gift-card item to an order); else administration.
    int mode = 0;
    // The order line the chosen card is linked to (the line added last), mode 1 only.
    int soItemId = 0;
    // The worker's role may create gift cards: "New" and "Delete" are shown.
    bool canCreate = true;
    // Called after "Choose for Order" linked the card: back to the order window.
    std::function<void(int giftCardId)> onChosen;
};

// The gift cards window (in mode 1 the main window shows it in place of the order window, not
// modally, and goes back to the order in onChosen): the search field (exact code, any case) with
// its history and "Find", the cards, their form, "New", "Edit", "Save", "Delete" and in mode 1
// "Choose for Order" for an unsold card.
std::unique_ptr<TfrmTableScreen> MakeGiftCardsScreen(TFbConnection& connection,
                                                     SettingsStore& settings, IPrompts& prompts,
                                                     const IClock& clock,
                                                     TGiftCardsWindowOptions options);

// Shows the window modally (the "Gift Cards..." command); returns the card chosen for the order
// (mode 1), 0 when none.
int ShowGiftCards(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                  const IClock& clock, TGiftCardsWindowOptions options);
