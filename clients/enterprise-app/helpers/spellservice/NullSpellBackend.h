#pragma once

#include "spellservice/SpellBackend.h"

// The service where no dictionary exists for the locale: every word is
// correct, nothing is suggested and added words are not kept.
class NullSpellBackend : public SpellBackend
{
public:
    bool check(const QString &) override { return true; }
    QStringList suggest(const QString &) override { return {}; }
    void addWord(const QString &) override {}
};
