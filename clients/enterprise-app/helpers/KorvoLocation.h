#pragma once

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class LocationSender;
class MessageBoxUi;
class QQmlContext;

// Fetches the computer's position for the map preview and sends location
// messages (one-off, live share start and edits) to the open conversation.
class KorvoLocation : public QObject
{
    Q_OBJECT

public:
    // Makes the position source on first use; the source's parent is the
    // given object. Null when the system has none.
    using PositionSourceFactory = std::function<QGeoPositionInfoSource *(QObject *parent)>;
    // The application clock's time in seconds, -1 without a clock.
    using Clock = std::function<qint64()>;

    // The system's default position source and the application clock until
    // others are set.
    explicit KorvoLocation(QObject *parent = nullptr);

    void setPositionSourceFactory(PositionSourceFactory factory) { m_sourceFactory = std::move(factory); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // None of these is owned; without one the matching step does nothing.
    void setSender(LocationSender *sender) { m_sender = sender; }
    void setMessageBoxUi(MessageBoxUi *ui) { m_messageBox = ui; }
    // The main window, whose QML function showMapPreview gets the position.
    void setWindow(QObject *window) { m_window = window; }

    // Publishes this object as "korvoLocation" in a root QML context.
    void exposeToQml(QQmlContext *rootContext);

    bool requestPending() const { return m_requestPending; }
    qint64 liveShareExpiration() const { return m_liveShareExpiration; }

public slots:
    void slotGetLocation();
    void slotPositionUpdated(const QGeoPositionInfo &info);
    void slotPositionError(QGeoPositionInfoSource::Error posError);
    void slotShareLocation(double latitude, double longitude);
    void slotStartLocationShare(const QString &msgId, double latitude, double longitude, int ttl);
    void slotUpdateLocationShare(const QString &msgId, double latitude, double longitude, int ttl);

private:
    bool ensurePositionSource();
    void showMapPreview(double latitude, double longitude);
    QString errorMessage(QGeoPositionInfoSource::Error posError) const;

    QGeoPositionInfoSource *m_positionSource = nullptr; // child of this object
    bool m_requestPending = false;
    qint64 m_liveShareExpiration = 0;

    PositionSourceFactory m_sourceFactory;
    Clock m_clock;
    LocationSender *m_sender = nullptr;
    MessageBoxUi *m_messageBox = nullptr;
    QPointer<QObject> m_window;
};
