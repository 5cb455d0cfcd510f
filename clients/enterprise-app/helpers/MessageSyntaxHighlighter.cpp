#include "MessageSyntaxHighlighter.h"

#include <QTextDocument>

MessageSyntaxHighlighter::MessageSyntaxHighlighter(QTextDocument *document, const QColor &linkColor,
                                                   const QColor &spellingErrorColor, bool userTyping, bool mode,
                                                   const QString &text, int maxMessageSize)
    : QSyntaxHighlighter(document)
    , m_userTyping(userTyping)
    , m_mode(mode)
    , m_maxMessageSize(maxMessageSize)
    , m_linkColor(linkColor)
    , m_spellingErrorColor(spellingErrorColor)
    , m_text(text)
{
}

void MessageSyntaxHighlighter::highlightBlock(const QString &)
{
}
