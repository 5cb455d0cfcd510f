#pragma once

#include <QColor>
#include <QString>
#include <QSyntaxHighlighter>

class QTextDocument;

// The composer's highlighter. It keeps the colours and limits a highlighting
// pass would use but applies no format yet; the web message list draws links
// and spelling marks itself.
class MessageSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // The document becomes the parent.
    MessageSyntaxHighlighter(QTextDocument *document, const QColor &linkColor, const QColor &spellingErrorColor,
                             bool userTyping, bool mode, const QString &text, int maxMessageSize);

    bool userTyping() const { return m_userTyping; }
    void setUserTyping(bool typing) { m_userTyping = typing; }
    QColor linkColor() const { return m_linkColor; }
    QColor spellingErrorColor() const { return m_spellingErrorColor; }
    int maxMessageSize() const { return m_maxMessageSize; }

protected:
    void highlightBlock(const QString &text) override;

private:
    bool m_userTyping;
    bool m_mode;
    int m_maxMessageSize;
    QColor m_linkColor;
    QColor m_spellingErrorColor;
    QString m_text;
};
