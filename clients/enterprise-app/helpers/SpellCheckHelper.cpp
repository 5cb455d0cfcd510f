#include "SpellCheckHelper.h"

#include "MessageSyntaxHighlighter.h"
#include "spellservice/SpellBackend.h"
#include "spellservice/SpellBackendFactory.h"

#include <QDebug>
#include <QLocale>

namespace {

QString systemLocaleName()
{
    return QLocale::system().name();
}

} // namespace

SpellCheckHelper::SpellCheckHelper(QObject *parent)
    : SpellCheckHelper(systemLocaleName(),
                       SpellBackendFactory::create(systemLocaleName(), SpellBackendFactory::systemDictionaryDir(),
                                                   SpellBackendFactory::defaultWordListPath()),
                       parent)
{
}

SpellCheckHelper::SpellCheckHelper(const QString &localeName, std::unique_ptr<SpellBackend> backend,
                                   QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_cacheClearTimer(this)
{
    // Only reported: the service itself is created for the system locale.
    qInfo().noquote() << "SPELLCHECK LOCALE USED: " + spellCheckLocaleFor(localeName);
    m_cacheClearTimer.setObjectName(QStringLiteral("cacheClearTimer"));
    m_cacheClearTimer.setInterval(kCacheClearIntervalMs);
    connect(&m_cacheClearTimer, &QTimer::timeout, this, &SpellCheckHelper::clearCaches);
    m_cacheClearTimer.start();
}

SpellCheckHelper::~SpellCheckHelper() = default;

QString SpellCheckHelper::spellCheckLocaleFor(const QString &systemLocaleName)
{
    static const QStringList offered{QStringLiteral("fr_CA"), QStringLiteral("hi_IN"), QStringLiteral("ru_RU"),
                                     QStringLiteral("es_ES"), QStringLiteral("de_DE")};
    return offered.contains(systemLocaleName) ? systemLocaleName : QStringLiteral("en_US");
}

QVariant SpellCheckHelper::suggestions() const
{
    QVariantList list;
    list.reserve(m_suggestions.size());
    for (const QString &suggestion : m_suggestions)
        list.append(suggestion);
    return list;
}

void SpellCheckHelper::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

bool SpellCheckHelper::checkSpelling(const QString &word)
{
    if (word == m_lastWord) {
        emit suggestionsChanged();
        return m_lastResult;
    }
    bool correct;
    if (m_correctWords.contains(word)) {
        correct = true;
    } else if (m_misspelledWords.contains(word)) {
        correct = false;
    } else {
        correct = m_backend->check(word);
        (correct ? m_correctWords : m_misspelledWords).insert(word);
    }
    m_lastWord = word;
    m_lastResult = correct;
    if (correct) {
        // The list keeps the previous word's suggestions; only the four clear.
        for (QString &suggested : m_suggestedWords)
            suggested.clear();
    } else {
        m_suggestions = m_backend->suggest(word);
        for (int i = 0; i < 4; ++i)
            m_suggestedWords[i] = i < m_suggestions.size() ? m_suggestions.at(i) : QString();
    }
    emitSuggestionSignals();
    return correct;
}

void SpellCheckHelper::setUserTyping(bool typing)
{
    if (!m_highlighter)
        return;
    m_highlighter->setUserTyping(typing);
    if (!typing)
        m_highlighter->rehighlight();
}

void SpellCheckHelper::addToCustomDictionary(const QString &word)
{
    // Not marked correct here: the next check asks the service, which now
    // accepts the word.
    m_misspelledWords.remove(word);
    m_backend->addWord(word);
}

void SpellCheckHelper::clearCaches()
{
    m_correctWords.clear();
    m_misspelledWords.clear();
}

void SpellCheckHelper::emitSuggestionSignals()
{
    emit suggestionsChanged();
    emit suggestedWord0Changed();
    emit suggestedWord1Changed();
    emit suggestedWord2Changed();
    emit suggestedWord3Changed();
}
