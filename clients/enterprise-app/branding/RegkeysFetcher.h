#pragma once

#include <QByteArray>
#include <QObject>

// The narrow face of the registration-keys fetcher that the branding object
// needs: start one fetch, then read the outcome when it completes. The real
// fetcher belongs to the users and directory area; the runtime hands a
// factory of it to the branding object (RegkeysFetcherFactory).
class RegkeysFetcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~RegkeysFetcher() override = default;

    // 0 when the request is under way, -1 when it cannot be started.
    virtual int start() = 0;
    // Whether the completed fetch succeeded.
    virtual bool success() const = 0;
    // The fetched document, unchanged.
    virtual QByteArray downloadedText() const = 0;

signals:
    // Emitted once per fetch with the fetcher itself.
    void signalRequestCompleted(RegkeysFetcher *fetcher);
};
