#pragma once

#include <QObject>
#include <QString>

class EnvironmentSource;
class QQuickTextDocument;
class QTextDocument;

// Attaches the composer's highlighter to a QML text document and answers
// which link or number lies under a text position.
class MessageFormatHelper : public QObject
{
    Q_OBJECT

public:
    // The message size limit comes from the source's manager when there is
    // one, else the network's usual 10000.
    explicit MessageFormatHelper(const EnvironmentSource *environment = nullptr, QObject *parent = nullptr);

    // Colours are names or hexadecimal forms. Every call adds one more
    // highlighter; the document owns it.
    Q_INVOKABLE void attachSyntaxHighlighter(QQuickTextDocument *document, const QString &linkColor,
                                             const QString &spellingErrorColor);
    Q_INVOKABLE QString linkAt(QQuickTextDocument *document, int pos) const;
    Q_INVOKABLE QString numberAt(QQuickTextDocument *document, int pos) const;

    // The lookups on a plain document. A link does not count on its first
    // character; a number does.
    static QString linkAt(const QTextDocument *document, int pos);
    static QString numberAt(const QTextDocument *document, int pos);

private:
    int maxMessageSize() const;

    const EnvironmentSource *m_environment;
};
