#pragma once

#include <QObject>

#include <functional>

namespace KorvoMlsSdk::detail {

// Lives on a client's worker thread; each queued drain() sends what the
// client's outbox holds.
class OutboxWorker : public QObject
{
    Q_OBJECT
public:
    explicit OutboxWorker(std::function<void()> drain);

public slots:
    void drain();

private:
    std::function<void()> m_drain;
};

} // namespace KorvoMlsSdk::detail
