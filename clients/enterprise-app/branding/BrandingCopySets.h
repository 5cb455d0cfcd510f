#pragma once

#include <QHash>
#include <QString>

// The three built-in sets of product texts ("copy") of the editions.
class BrandingCopySets
{
public:
    enum Set { None, Hosted, Government, Enterprise };

    // The set's texts, translated now in the context "Branding". None gives
    // an empty table.
    static QHash<QString, QString> texts(Set set);
};
