#include "HostScreenFacts.h"

#include "fakes/FakeKorvoSettings.h"

HostScreenFacts::HostScreenFacts(FakeKorvoSettings *settings, QObject *parent)
    : QtScreenFacts(nullptr, parent)
    , m_settings(settings)
{
}

void HostScreenFacts::overrideScreen(qreal logicalDpi, qreal ratio)
{
    m_logicalDpi = logicalDpi;
    m_ratio = ratio;
}

void HostScreenFacts::clearOverride()
{
    m_logicalDpi.reset();
    m_ratio.reset();
}

qreal HostScreenFacts::logicalDpi() const
{
    return m_logicalDpi.value_or(QtScreenFacts::logicalDpi());
}

qreal HostScreenFacts::physicalDpi() const
{
    // Some virtual screens report no physical size; keep the scale working.
    const qreal physical = QtScreenFacts::physicalDpi();
    return physical >= 1 ? physical : logicalDpi();
}

qreal HostScreenFacts::devicePixelRatio() const
{
    return m_ratio.value_or(QtScreenFacts::devicePixelRatio());
}

double HostScreenFacts::zoomFactor() const
{
    return sanitizedZoom(m_settings->winTextScaleFactor());
}
