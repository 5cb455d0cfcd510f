#pragma once

#include "QtScreenFacts.h"

#include <optional>

class FakeKorvoSettings;

// The real screen, whose density and pixel ratio a test may override, and
// the zoom of the fake settings.
class HostScreenFacts : public QtScreenFacts
{
    Q_OBJECT

public:
    explicit HostScreenFacts(FakeKorvoSettings *settings, QObject *parent = nullptr);

    void overrideScreen(qreal logicalDpi, qreal ratio);
    void clearOverride();

    qreal logicalDpi() const override;
    qreal physicalDpi() const override;
    qreal devicePixelRatio() const override;
    double zoomFactor() const override;

private:
    FakeKorvoSettings *m_settings;
    std::optional<qreal> m_logicalDpi;
    std::optional<qreal> m_ratio;
};
