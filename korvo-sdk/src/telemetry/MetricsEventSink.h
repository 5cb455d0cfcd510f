#pragma once

namespace proto {
class KorvoClientMetricsEvents_MetricsEvent;
}

// Where the metrics manager's events end: the runtime installs one. Must be
// safe to call from any thread.
class MetricsEventSink
{
public:
    virtual ~MetricsEventSink() = default;
    // Whether events are wanted at all; when false the send operations do nothing.
    virtual bool reportingActive() const = 0;
    virtual void enqueue(const proto::KorvoClientMetricsEvents_MetricsEvent &event) = 0;
};
