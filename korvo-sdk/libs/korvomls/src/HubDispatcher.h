#pragma once

#include <QObject>

namespace KorvoMlsSdk {
class InProcessHub;
}

namespace KorvoMlsSdk::detail {

// Lives on the hub's thread and hands out queued payloads when woken.
class HubDispatcher : public QObject
{
    Q_OBJECT
public:
    explicit HubDispatcher(InProcessHub *hub) : m_hub(hub) {}

public slots:
    void deliver();

private:
    InProcessHub *m_hub;
};

} // namespace KorvoMlsSdk::detail
