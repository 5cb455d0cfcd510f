#pragma once

#include <QObject>

// Stands in for the client settings as QML reads them ("korvoSettings").
class FakeKorvoSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isWindows MEMBER isWindows NOTIFY isWindowsChanged)
    Q_PROPERTY(bool isPro MEMBER isPro NOTIFY isProChanged)
    Q_PROPERTY(double winTextScaleFactor READ winTextScaleFactor WRITE setWinTextScaleFactor
                   NOTIFY winTextScaleFactorChanged)

public:
    using QObject::QObject;

    bool isWindows = true;
    bool isPro = true;

    double winTextScaleFactor() const { return m_zoom; }
    void setWinTextScaleFactor(double zoom)
    {
        m_zoom = zoom;
        emit winTextScaleFactorChanged();
    }

signals:
    void isWindowsChanged();
    void isProChanged();
    void winTextScaleFactorChanged();

private:
    double m_zoom = 1.0;
};
