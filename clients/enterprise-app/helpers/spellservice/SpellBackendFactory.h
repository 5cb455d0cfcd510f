#pragma once

#include <QString>

#include <memory>

class SpellBackend;

// Chooses the spell-checking service for a locale: a Hunspell backend when
// `<dictionaryDir>/<locale>.aff` and `.dic` exist, else the null backend.
class SpellBackendFactory
{
public:
    // Where Debian's dictionary packages install their files.
    static QString systemDictionaryDir();
    // The user's word list in the application's data directory.
    static QString defaultWordListPath();

    static std::unique_ptr<SpellBackend> create(const QString &localeName, const QString &dictionaryDir,
                                                const QString &wordListPath);
};
