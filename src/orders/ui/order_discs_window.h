#pragma once

#include <QDialog>

#include "clients/client_pricing.h"
#include "core/prompts.h"

class QPushButton;
class QTableWidget;

// The discounts window: lists the predefined discounts and adds, edits and deletes them. The
// editing of one row is a dialog of its own (TfrmOrderDiscEdit), opened through editRow so
// that tests can answer it.
class TfrmOrderDiscs : public QDialog {
    Q_OBJECT
public:
    using TEditFn = std::function<std::optional<TOrderDisc>(const TOrderDisc&)>;

    TfrmOrderDiscs(TFbConnection& connection, IPrompts& prompts, const TCurrencySettings& currency,
                   QWidget* parent = nullptr);
    void SetEditFunction(TEditFn edit) { editRow_ = std::move(edit); }

    void Reload();
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();

    QTableWidget* grdDiscounts = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClose = nullptr;

private:
    std::optional<TOrderDisc> Current() const;

    TFbConnection& co_;
    IPrompts& prompts_;
    TCurrencySettings currency_;
    QList<TOrderDisc> discs_;
    TEditFn editRow_;
};
