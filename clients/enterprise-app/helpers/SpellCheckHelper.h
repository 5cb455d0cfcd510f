#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <memory>

class MessageSyntaxHighlighter;
class SpellBackend;

// Checks single words for the QML message composer and offers up to four
// suggestions for a misspelled one. Answers are cached until the cache timer
// empties the caches (every five minutes).
class SpellCheckHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QVariant suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(QString suggestedWord0 READ suggestedWord0 NOTIFY suggestedWord0Changed)
    Q_PROPERTY(QString suggestedWord1 READ suggestedWord1 NOTIFY suggestedWord1Changed)
    Q_PROPERTY(QString suggestedWord2 READ suggestedWord2 NOTIFY suggestedWord2Changed)
    Q_PROPERTY(QString suggestedWord3 READ suggestedWord3 NOTIFY suggestedWord3Changed)
    Q_PROPERTY(bool customDictionarySupported READ customDictionarySupported CONSTANT)

public:
    static constexpr int kCacheClearIntervalMs = 300000;

    // The system locale's service: its dictionary in the system dictionary
    // folder and the user's word list in the data directory.
    explicit SpellCheckHelper(QObject *parent = nullptr);
    // A given locale name and service (the service is meant for that locale).
    SpellCheckHelper(const QString &localeName, std::unique_ptr<SpellBackend> backend,
                     QObject *parent = nullptr);
    ~SpellCheckHelper() override;

    // The locale the checking is reported to use for a system locale name.
    static QString spellCheckLocaleFor(const QString &systemLocaleName);

    QString text() const { return m_text; }
    QVariant suggestions() const;
    QString suggestedWord0() const { return m_suggestedWords[0]; }
    QString suggestedWord1() const { return m_suggestedWords[1]; }
    QString suggestedWord2() const { return m_suggestedWords[2]; }
    QString suggestedWord3() const { return m_suggestedWords[3]; }
    bool customDictionarySupported() const { return true; }

    Q_INVOKABLE bool checkSpelling(const QString &word);
    Q_INVOKABLE void setUserTyping(bool typing);
    Q_INVOKABLE void addToCustomDictionary(const QString &word);

public slots:
    void setText(const QString &text);

signals:
    void textChanged(const QString &text);
    void suggestionsChanged();
    void suggestedWord0Changed();
    void suggestedWord1Changed();
    void suggestedWord2Changed();
    void suggestedWord3Changed();

private:
    void clearCaches();
    void emitSuggestionSignals();

    std::unique_ptr<SpellBackend> m_backend;
    QSet<QString> m_correctWords;
    QSet<QString> m_misspelledWords;
    QString m_text;
    QPointer<MessageSyntaxHighlighter> m_highlighter; // not owned; nothing attaches one yet
    QString m_lastWord;
    bool m_lastResult = false;
    QStringList m_suggestions;
    QString m_suggestedWords[4];
    QTimer m_cacheClearTimer;
};
