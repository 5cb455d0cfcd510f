#pragma once

#include <QObject>
#include <QRect>
#include <QString>

// What the screen resolution monitor reads of the screen it follows and of
// the user's zoom. QtScreenFacts reads the real screens; tests hand in
// screens of any density.
class ScreenFacts : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ScreenFacts() override = default;

    // Whether a screen is held (at first the primary screen, if any).
    virtual bool hasScreen() const = 0;
    // Holds the screen of that name; false, holding what it held, when no
    // screen has that name.
    virtual bool holdScreen(const QString &name) = 0;
    // Facts of the held screen.
    virtual qreal logicalDpi() const = 0;
    virtual qreal physicalDpi() const = 0;
    virtual qreal devicePixelRatio() const = 0;
    virtual QString name() const = 0;
    virtual QRect geometry() const = 0;
    // The user's zoom factor, always a positive finite number.
    virtual double zoomFactor() const = 0;

    // A stored zoom is used only when it is a positive finite number; any
    // other value (a text that is no number reads 0) means no zoom.
    static double sanitizedZoom(double stored);

signals:
    // The held screen's logical density changed.
    void logicalDotsPerInchChanged(qreal dpi);
    // A screen was added to or removed from the application.
    void screensChanged();
};
