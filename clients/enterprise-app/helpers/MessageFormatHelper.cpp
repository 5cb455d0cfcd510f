#include "MessageFormatHelper.h"

#include "EnvironmentSource.h"
#include "MessageSyntaxHighlighter.h"
#include "SyntaxData.h"
#include "environment/EnvironmentMgr.h"

#include <QColor>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>

namespace {

constexpr int kDefaultMaxMessageSize = 10000;

const SyntaxData *syntaxDataAt(const QTextDocument *document, int pos, int *relative)
{
    if (!document)
        return nullptr;
    const QTextBlock block = document->findBlock(pos);
    if (!block.isValid())
        return nullptr;
    *relative = pos - block.position();
    return dynamic_cast<const SyntaxData *>(block.userData());
}

} // namespace

MessageFormatHelper::MessageFormatHelper(const EnvironmentSource *environment, QObject *parent)
    : QObject(parent)
    , m_environment(environment)
{
}

void MessageFormatHelper::attachSyntaxHighlighter(QQuickTextDocument *document, const QString &linkColor,
                                                  const QString &spellingErrorColor)
{
    if (!document || !document->textDocument())
        return;
    // Owned by the text document, which deletes it with itself.
    new MessageSyntaxHighlighter(document->textDocument(), QColor(linkColor), QColor(spellingErrorColor), false,
                                 false, QString(), maxMessageSize());
}

QString MessageFormatHelper::linkAt(QQuickTextDocument *document, int pos) const
{
    return linkAt(document ? document->textDocument() : nullptr, pos);
}

QString MessageFormatHelper::numberAt(QQuickTextDocument *document, int pos) const
{
    return numberAt(document ? document->textDocument() : nullptr, pos);
}

QString MessageFormatHelper::linkAt(const QTextDocument *document, int pos)
{
    int rel = 0;
    const SyntaxData *data = syntaxDataAt(document, pos, &rel);
    if (!data)
        return QString();
    for (const SyntaxSpan &span : data->links) {
        if (span.start < rel && rel < span.start + span.length)
            return span.text;
    }
    return QString();
}

QString MessageFormatHelper::numberAt(const QTextDocument *document, int pos)
{
    int rel = 0;
    const SyntaxData *data = syntaxDataAt(document, pos, &rel);
    if (!data)
        return QString();
    for (const SyntaxSpan &span : data->numbers) {
        if (span.start <= rel && rel < span.start + span.length)
            return span.text;
    }
    return QString();
}

int MessageFormatHelper::maxMessageSize() const
{
    const EnvironmentMgr *manager = m_environment ? m_environment->environmentMgr() : nullptr;
    return manager ? manager->maxMessageSize() : kDefaultMaxMessageSize;
}
