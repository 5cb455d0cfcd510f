#pragma once

#include "spellservice/SpellBackend.h"

#include <QSet>
#include <QString>

#include <memory>

class Hunspell;

// The spell-checking service over a Hunspell dictionary. Words cross into
// the dictionary's own encoding (its "SET" line) and back. Words the user
// adds are kept one per line, UTF-8, in a word list that the next backend
// loads when it is created, so they stay correct across runs.
class HunspellSpellBackend : public SpellBackend
{
public:
    // `affixPath` and `dictionaryPath` must name readable files (see
    // SpellBackendFactory). `wordListPath` may be empty: added words then
    // last for this run only.
    HunspellSpellBackend(const QString &affixPath, const QString &dictionaryPath,
                         const QString &wordListPath);
    ~HunspellSpellBackend() override;

    bool check(const QString &word) override;
    QStringList suggest(const QString &word) override;
    void addWord(const QString &word) override;

    // The dictionary's encoding as its affix file names it, e.g. "UTF-8".
    QString dictionaryEncoding() const;

private:
    void loadWordList();
    void appendToWordList(const QString &word) const;
    // False when the word has a character the dictionary's encoding lacks.
    bool encode(const QString &word, std::string *out) const;
    QString decode(const std::string &bytes) const;

    std::unique_ptr<Hunspell> m_hunspell;
    QString m_wordListPath;
    QSet<QString> m_addedWords;
};
