#pragma once

#include "servers/KorvoServerHost.h"

#include <QObject>

class KorvoClientSdkPrivate;

// The private part's answers to its server list: the bootstrap and
// server-list stores it holds, the shared preferences, its application state
// as the check gate, the runtime's KOA vendor and task service.
class KorvoRuntimeServerHost : public QObject, public KorvoServerHost
{
    Q_OBJECT
public:
    explicit KorvoRuntimeServerHost(KorvoClientSdkPrivate *owner);

    QSettings *bootstrapStore() const override;
    QSettings *serverListStore() const override;
    KorvoClientSettings *preferences() const override;
    CheckGate checkGate() const override;
    bool hasKoaVendor() const override;
    bool koaProxyReady() const override;
    QString serviceBaseUrl() const override;
    bool submitRequest(KorvoCore::KorvoRequestContext *context) override;

private:
    KorvoClientSdkPrivate *m_owner = nullptr;
};
