#pragma once

#include <QImage>
#include <QObject>

class KorvoImageProvider;

// Lets QML and program code read one provider's cache by id.
class KorvoImageProviderQMLBridge : public QObject
{
    Q_OBJECT

public:
    // provider: not owned (the QML engine owns it), may be null.
    explicit KorvoImageProviderQMLBridge(KorvoImageProvider *provider, QObject *parent = nullptr);

    // The cached picture or the default; null without a provider.
    Q_INVOKABLE QImage getImage(const QString &guid) const;

private:
    KorvoImageProvider *m_provider;
};
