#include "ScreenResolutionMonitor.h"

#include "QtScreenFacts.h"

#include <QtDebug>

#include <cmath>

ScreenResolutionMonitor::ScreenResolutionMonitor(KorvoClientSettings *settings, QObject *parent)
    : ScreenResolutionMonitor(std::make_unique<QtScreenFacts>(settings), parent)
{
}

ScreenResolutionMonitor::ScreenResolutionMonitor(std::unique_ptr<ScreenFacts> facts, QObject *parent)
    : QObject(parent)
    , m_facts(std::move(facts))
{
    start();
}

ScreenResolutionMonitor::~ScreenResolutionMonitor() = default;

void ScreenResolutionMonitor::start()
{
    connect(m_facts.get(), &ScreenFacts::screensChanged, this, &ScreenResolutionMonitor::screensChanged);
    connect(m_facts.get(), &ScreenFacts::logicalDotsPerInchChanged, this, &ScreenResolutionMonitor::checkDpi);
    if (m_facts->hasScreen())
        refreshScaling(true);
}

void ScreenResolutionMonitor::refreshScaling(bool startup)
{
    if (!m_facts->hasScreen())
        return;
    const qreal logical = m_facts->logicalDpi();
    const qreal physical = m_facts->physicalDpi();
    const qreal ratio = m_facts->devicePixelRatio();
    const int dpiX = int(logical);

    {
        QDebug line = qInfo().nospace().noquote();
        line << "SCREEN RESOLUTION: { phy dpi: ";
        if (startup)
            line << physical;
        else
            line << int(physical);
        line << ", screen: " << m_facts->geometry() << ", dpiX: " << dpiX
             << ", devicePixelRatio: " << ratio << " }";
    }

    // Checked before anything changes, so the values and their signals
    // always agree.
    if (int(physical) <= 0) {
        qInfo() << "SCREEN RESOLUTION: Invalid monitor DPI";
        return;
    }

    m_dpi = dpiX;
    QString text = QString::number(ratio, 'g', 6);
    if (text == QLatin1String("1"))
        text.clear();
    const double f = dpiX / 96.0;
    double fontFactor = 0.75;
    if (!startup && std::abs(m_startupScale) > 1e-12)
        fontFactor = f / m_startupScale * 0.75;
    qInfo().nospace().noquote() << "SCREEN RESOLUTION: { scale: " << f << ", imageScaleStr: " << text
                                << ", fontScale: " << fontFactor << " }";

    const double zoom = m_facts->zoomFactor();
    m_scale = zoom * f;
    m_fontScale = zoom * fontFactor;
    m_imageScale = ratio;
    m_imageScaleStr = text;
    emit imageScaleStrChanged();
    emit imageScaleChanged();
    emit fontScaleChanged();
    emit scaleChanged();
    if (startup)
        m_startupScale = f;
}

void ScreenResolutionMonitor::checkDpi(double dpi)
{
    if (!m_facts->hasScreen())
        return;
    qDebug() << "DPI changed: new=" << dpi << " old= " << m_dpi;
    if (!qFuzzyCompare(m_facts->logicalDpi(), qreal(m_dpi)))
        refreshScaling(false);
}

void ScreenResolutionMonitor::screenChanged(const QString &screenName)
{
    if (m_facts->holdScreen(screenName))
        refreshScaling(false);
    qDebug() << "Screen Resolution Monitor: screen changed";
}
