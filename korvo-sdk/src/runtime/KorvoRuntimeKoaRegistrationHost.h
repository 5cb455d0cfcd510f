#pragma once

#include "koa/KoaRegistrationHost.h"

// The runtime's answers to the KOA registration service: its server-list
// store, the main store, its task service and its texts.
class KorvoRuntimeKoaRegistrationHost : public KorvoCore::KoaRegistrationHost
{
public:
    QSettings *serverListStore() const override;
    QSettings *mainStore() const override;
    // On the runtime's task service (the object store's type logs it in);
    // refused while it does not exist.
    bool submitRequest(KorvoCore::KorvoRequestContext *context) override;
    QString platformText() const override;
    // The runtime has no client-information text yet: empty.
    QString clientInfo() const override;
    QString applicationVersion() const override;
};
