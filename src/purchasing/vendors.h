#pragma once

// The vendor list: search, edit and delete vendors (table Vendor).

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "data/fb_database.h"

struct TVendor {
    int id = 0;  // 0: not stored yet
    QString fname, lname, company, jobtitle, phone, mobile, fax, email, street1, street2, city, zip,
        notes;

    // The company when there is one, else the first and last name.
    QString DisplayName() const;
};

class TVendors {
public:
    explicit TVendors(TFbConnection& co) : co_(co) {}

    // Vendors whose first or last name, company, phone, mobile or fax holds the text (any case),
    // by last name; all of them for an empty text.
    QList<TVendor> Find(const QString& text = {});
    std::optional<TVendor> Load(int id);
    // Stores a new vendor or the changes of one; returns its id.
    int Save(const TVendor& vendor);
    void Delete(int id);
    // The vendors whose display name is this one (any case).
    QList<int> Named(const QString& name);

private:
    TFbConnection& co_;
};

class TTableEditor;
// The vendor list as the table editor of its screen; SetVendorsSearch narrows it.
std::unique_ptr<TTableEditor> MakeVendorsEditor(TFbConnection& co);
void SetVendorsSearch(TTableEditor& vendors, const QString& search);
