#pragma once

#include <QString>
#include <QStringList>

// The system's spell-checking service as the spelling helper needs it: one
// checker for one locale, created for a locale name such as "en_US". Without
// a checker for the locale every word counts as correct and nothing is
// suggested.
class SpellBackend
{
public:
    virtual ~SpellBackend() = default;

    // True when the word is correct, or when the service cannot judge it.
    virtual bool check(const QString &word) = 0;
    // Suggestions for a word, best first; empty when there are none.
    virtual QStringList suggest(const QString &word) = 0;
    // Adds a word to the user's own dictionary, which outlives the process.
    // A word that is blank after trimming is ignored.
    virtual void addWord(const QString &word) = 0;
};
