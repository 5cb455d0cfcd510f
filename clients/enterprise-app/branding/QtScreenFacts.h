#pragma once

#include "ScreenFacts.h"

#include <QPointer>

class KorvoClientSettings;
class QScreen;

// The application's real screens, and the zoom of the client settings.
class QtScreenFacts : public ScreenFacts
{
    Q_OBJECT

public:
    // settings may be null: then there is no zoom.
    explicit QtScreenFacts(KorvoClientSettings *settings, QObject *parent = nullptr);

    bool hasScreen() const override;
    bool holdScreen(const QString &name) override;
    qreal logicalDpi() const override;
    qreal physicalDpi() const override;
    qreal devicePixelRatio() const override;
    QString name() const override;
    QRect geometry() const override;
    double zoomFactor() const override;

private:
    void hold(QScreen *screen);

    QPointer<QScreen> m_screen;
    QPointer<KorvoClientSettings> m_settings;
};
