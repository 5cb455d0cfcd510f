#pragma once

#include <QString>
#include <QVector>

// Every outside host the client knows of before a network configuration
// arrives: the editions' default servers, the service regions, the update
// store and the crash-report service. They are deployment configuration and
// live only here.
class KorvoServiceHosts
{
public:
    struct Region
    {
        QString displayName;
        QString endpoint;
        QString identifier;
        bool disabled = false;
    };

    // Scheme and host, no path.
    static QString enterpriseMessagingHost();
    // Government cloud: the messaging host per environment (alpha shares the
    // alpha API host).
    static QString governmentHost(int environment);
    // The hosted (Pro) edition's API host per environment; the default
    // region's endpoint. Empty outside 0..3.
    static QString proApiHost(int environment);
    static QString alphaApiHost();

    // Former gateways whose addresses an old main store may still hold, per
    // environment (empty where none existed).
    static QString retiredGateway(int environment);

    // The service regions of an environment, in display order; an unknown
    // environment takes the production list.
    static QVector<Region> regions(int environment);

    // Base of the update feeds, ending in "/".
    static QString updateStoreBase();

    // The crash-report service account.
    static QString crashReportIngestDomain();
    static QString crashReportOrganisation();
    static QString crashReportProject();
    static QString crashReportPublicKey();
};
