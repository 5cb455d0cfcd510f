#include "KorvoImageProviderQMLBridge.h"

#include "KorvoImageProvider.h"

KorvoImageProviderQMLBridge::KorvoImageProviderQMLBridge(KorvoImageProvider *provider, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
{
}

QImage KorvoImageProviderQMLBridge::getImage(const QString &guid) const
{
    return m_provider ? m_provider->cachedImage(guid) : QImage();
}
