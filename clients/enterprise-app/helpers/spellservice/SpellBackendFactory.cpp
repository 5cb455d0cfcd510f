#include "spellservice/SpellBackendFactory.h"

#include "spellservice/HunspellSpellBackend.h"
#include "spellservice/NullSpellBackend.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

QString SpellBackendFactory::systemDictionaryDir()
{
    return QStringLiteral("/usr/share/hunspell");
}

QString SpellBackendFactory::defaultWordListPath()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty())
        return QString();
    return QDir(dataDir).filePath(QStringLiteral("spellcheck_words.txt"));
}

std::unique_ptr<SpellBackend> SpellBackendFactory::create(const QString &localeName, const QString &dictionaryDir,
                                                          const QString &wordListPath)
{
    // The locale name becomes part of a file name: only language and region.
    static const QRegularExpression localeForm(QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,4})?$"));
    if (!localeForm.match(localeName).hasMatch())
        return std::make_unique<NullSpellBackend>();
    const QDir dir(dictionaryDir);
    const QString affix = dir.filePath(localeName + QStringLiteral(".aff"));
    const QString dictionary = dir.filePath(localeName + QStringLiteral(".dic"));
    if (!QFileInfo(affix).isReadable() || !QFileInfo(dictionary).isReadable())
        return std::make_unique<NullSpellBackend>();
    qDebug().noquote() << "Using spellcheck language " + localeName;
    return std::make_unique<HunspellSpellBackend>(affix, dictionary, wordListPath);
}
