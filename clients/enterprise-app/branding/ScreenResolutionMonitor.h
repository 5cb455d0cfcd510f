#pragma once

#include <QObject>
#include <QString>

#include <memory>

class KorvoClientSettings;
class ScreenFacts;

// Turns the density of the screen that shows the main window, and the
// user's zoom, into the scale numbers the QML screens multiply sizes by.
// Published to QML as "screenRM".
class ScreenResolutionMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY fontScaleChanged)
    Q_PROPERTY(QString imageScaleStr READ imageScaleStr NOTIFY imageScaleStrChanged)
    Q_PROPERTY(double imageScale READ imageScale NOTIFY imageScaleChanged)

public:
    // Follows the application's real screens and the settings' zoom.
    explicit ScreenResolutionMonitor(KorvoClientSettings *settings, QObject *parent = nullptr);
    // Follows the given screen facts.
    explicit ScreenResolutionMonitor(std::unique_ptr<ScreenFacts> facts, QObject *parent = nullptr);
    ~ScreenResolutionMonitor() override;

    double scale() const { return m_scale; }
    int dpi() const { return m_dpi; }
    double fontScale() const { return m_fontScale; }
    double startupScale() const { return m_startupScale; }
    QString imageScaleStr() const { return m_imageScaleStr; }
    double imageScale() const { return m_imageScale; }

public slots:
    void screenChanged(const QString &screenName);
    void refreshScaling(bool startup = false);

signals:
    void scaleChanged();
    void fontScaleChanged();
    void imageScaleChanged();
    void imageScaleStrChanged();
    void screensChanged();

private slots:
    void checkDpi(double dpi);

private:
    void start();

    double m_scale = 1.0;
    int m_dpi = 0;
    double m_fontScale = 1.0;
    double m_startupScale = 1.0;
    QString m_imageScaleStr = QStringLiteral("1");
    double m_imageScale = 1.0;
    std::unique_ptr<ScreenFacts> m_facts;
};
