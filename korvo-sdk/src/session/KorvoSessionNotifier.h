#pragma once

#include <QObject>
#include <QString>

struct KeyStorageEventReport;

namespace KorvoCore {

class KorvoSession;

// The process-wide announcer of sessions coming and going. Also carries the
// key-storage resolution events of the session's key caches, for the metrics
// sink the runtime connects (directly: the sink runs on the reporting thread).
class KorvoSessionNotifier : public QObject
{
    Q_OBJECT

public:
    static KorvoSessionNotifier *instance();

signals:
    void sessionAdded(KorvoCore::KorvoSession *session);
    void sessionRemoved(const QString &serverId);
    void edgeLoginComplete(bool success, const QString &errorMessage);
    void keyResolutionReported(const KeyStorageEventReport &report);

private:
    KorvoSessionNotifier() = default;
};

} // namespace KorvoCore
