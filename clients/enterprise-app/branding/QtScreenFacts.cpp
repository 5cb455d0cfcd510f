#include "QtScreenFacts.h"

#include "settings/KorvoClientSettings.h"

#include <QGuiApplication>
#include <QScreen>

QtScreenFacts::QtScreenFacts(KorvoClientSettings *settings, QObject *parent)
    : ScreenFacts(parent)
    , m_settings(settings)
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &ScreenFacts::screensChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenFacts::screensChanged);
    hold(QGuiApplication::primaryScreen());
}

void QtScreenFacts::hold(QScreen *screen)
{
    if (m_screen)
        disconnect(m_screen, &QScreen::logicalDotsPerInchChanged, this, nullptr);
    m_screen = screen;
    if (m_screen)
        connect(m_screen, &QScreen::logicalDotsPerInchChanged, this, &ScreenFacts::logicalDotsPerInchChanged);
}

bool QtScreenFacts::hasScreen() const
{
    return !m_screen.isNull();
}

bool QtScreenFacts::holdScreen(const QString &name)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name) {
            hold(screen);
            return true;
        }
    }
    return false;
}

qreal QtScreenFacts::logicalDpi() const
{
    return m_screen ? m_screen->logicalDotsPerInchX() : 0.0;
}

qreal QtScreenFacts::physicalDpi() const
{
    return m_screen ? m_screen->physicalDotsPerInchX() : 0.0;
}

qreal QtScreenFacts::devicePixelRatio() const
{
    return m_screen ? m_screen->devicePixelRatio() : 1.0;
}

QString QtScreenFacts::name() const
{
    return m_screen ? m_screen->name() : QString();
}

QRect QtScreenFacts::geometry() const
{
    return m_screen ? m_screen->geometry() : QRect();
}

double QtScreenFacts::zoomFactor() const
{
    return m_settings ? sanitizedZoom(m_settings->winTextScaleFactor()) : 1.0;
}
