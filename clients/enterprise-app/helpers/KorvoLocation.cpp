#include "KorvoLocation.h"

#include "LocationSender.h"
#include "MessageBoxUi.h"
#include "runtime/KorvoAppClock.h"

#include <QDebug>
#include <QGeoCoordinate>
#include <QJsonObject>
#include <QMetaMethod>
#include <QQmlContext>

namespace {

QGeoPositionInfoSource *systemPositionSource(QObject *parent)
{
    return QGeoPositionInfoSource::createDefaultSource(parent);
}

// Coordinates are the user's whereabouts: they never reach the log.
const char *const kRedacted = "<redacted>";

} // namespace

KorvoLocation::KorvoLocation(QObject *parent)
    : QObject(parent)
    , m_sourceFactory(&systemPositionSource)
    , m_clock(&KorvoAppClock::currentTimeOrNone)
{
}

void KorvoLocation::exposeToQml(QQmlContext *rootContext)
{
    if (rootContext)
        rootContext->setContextProperty(QStringLiteral("korvoLocation"), this);
}

bool KorvoLocation::ensurePositionSource()
{
    if (m_positionSource)
        return true;
    m_positionSource = m_sourceFactory ? m_sourceFactory(this) : nullptr;
    if (!m_positionSource) {
        qCritical() << "GET LOCATION: Failed to retrieve default position source.";
        return false;
    }
    connect(m_positionSource, &QGeoPositionInfoSource::positionUpdated, this, &KorvoLocation::slotPositionUpdated);
    connect(m_positionSource, &QGeoPositionInfoSource::errorOccurred, this, &KorvoLocation::slotPositionError);
    return true;
}

void KorvoLocation::slotGetLocation()
{
    if (!ensurePositionSource())
        return;
    // A source keeps its last error until the next request; a timeout says
    // nothing about the next try, so only a lasting error stops this one.
    const QGeoPositionInfoSource::Error state = m_positionSource->error();
    if (state != QGeoPositionInfoSource::NoError && state != QGeoPositionInfoSource::UpdateTimeoutError) {
        slotPositionError(state);
        return;
    }
    if (m_positionSource->supportedPositioningMethods() == QGeoPositionInfoSource::NoPositioningMethods) {
        slotPositionError(QGeoPositionInfoSource::AccessError);
        return;
    }
    if (m_requestPending)
        return;
    m_requestPending = true;
    m_positionSource->requestUpdate(0);
}

void KorvoLocation::slotPositionUpdated(const QGeoPositionInfo &info)
{
    // A fix without a usable coordinate (NaN or out of range) would put a
    // meaningless point on the map and into a share: end the request instead.
    const QGeoCoordinate coordinate = info.coordinate();
    if (!info.isValid() || !coordinate.isValid()) {
        qDebug() << "GET LOCATION: position update without a valid coordinate ignored";
        m_requestPending = false;
        return;
    }
    showMapPreview(coordinate.latitude(), coordinate.longitude());
    m_requestPending = false;
}

void KorvoLocation::showMapPreview(double latitude, double longitude)
{
    if (!m_window)
        return;
    const QMetaObject *meta = m_window->metaObject();
    QMetaMethod method;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod candidate = meta->method(i);
        if (candidate.name() == "showMapPreview" && candidate.parameterCount() == 6) {
            method = candidate;
            break;
        }
    }
    if (!method.isValid()) {
        qWarning() << "GET LOCATION: the window has no map preview";
        return;
    }
    const QString none;
    // A QML function without type annotations takes variants.
    if (method.parameterMetaType(0) == QMetaType::fromType<QVariant>()) {
        method.invoke(m_window, Qt::AutoConnection, Q_ARG(QVariant, latitude), Q_ARG(QVariant, longitude),
                      Q_ARG(QVariant, none), Q_ARG(QVariant, none), Q_ARG(QVariant, true), Q_ARG(QVariant, none));
        return;
    }
    method.invoke(m_window, Qt::AutoConnection, Q_ARG(double, latitude), Q_ARG(double, longitude),
                  Q_ARG(QString, none), Q_ARG(QString, none), Q_ARG(bool, true), Q_ARG(QString, none));
}

QString KorvoLocation::errorMessage(QGeoPositionInfoSource::Error posError) const
{
    switch (posError) {
    case QGeoPositionInfoSource::AccessError:
        return tr("You do not have access to location services. It is required that your system either have "
                  "Wi-Fi and/or a GPS device connected and active, and location services must be enabled. "
                  "Please check your location settings at:")
            + QStringLiteral("\n\n") + tr("Settings -> Privacy -> Location");
    case QGeoPositionInfoSource::ClosedError:
        return tr("The positioning backend closed the connection, which happens for example in case the user is "
                  "switching location services to off. As soon as the location service is re-enabled regular "
                  "updates will resume.");
    case QGeoPositionInfoSource::UnknownSourceError:
        return tr("An unidentified error occurred with position source.");
    default:
        return QString();
    }
}

void KorvoLocation::slotPositionError(QGeoPositionInfoSource::Error posError)
{
    const QString message = errorMessage(posError);
    if (!message.isEmpty() && m_messageBox)
        m_messageBox->showMessageBox(message, tr("SHARE CURRENT LOCATION ERROR"), QStringList(), false,
                                     QJsonObject());
    m_requestPending = false;
}

void KorvoLocation::slotShareLocation(double latitude, double longitude)
{
    qDebug().noquote() << QStringLiteral("SLOT SHARE LOCATION: %1, %1").arg(QLatin1String(kRedacted));
    const QString vgroupId = m_sender ? m_sender->activeConvoVGroupId() : QString();
    if (vgroupId.isEmpty())
        return;
    m_sender->sendLocation(vgroupId, latitude, longitude, 0);
}

void KorvoLocation::slotStartLocationShare(const QString &msgId, double latitude, double longitude, int ttl)
{
    Q_UNUSED(msgId)
    qDebug().noquote() << QStringLiteral("SLOT START LIVE LOCATION (%1 secs): %2, %2").arg(ttl).arg(
        QLatin1String(kRedacted));
    const qint64 now = m_clock ? m_clock() : -1;
    m_liveShareExpiration = ttl + now;
    const QString vgroupId = m_sender ? m_sender->activeConvoVGroupId() : QString();
    if (vgroupId.isEmpty())
        return;
    m_sender->sendLocation(vgroupId, latitude, longitude, m_liveShareExpiration);
}

void KorvoLocation::slotUpdateLocationShare(const QString &msgId, double latitude, double longitude, int ttl)
{
    qDebug().noquote() << QStringLiteral("SLOT EDIT LIVE LOCATION (%1 secs): %2, %2").arg(ttl).arg(
        QLatin1String(kRedacted));
    const qint64 expiration = ttl != 0 ? qint64(ttl) : m_liveShareExpiration;
    const QString vgroupId = m_sender ? m_sender->activeConvoVGroupId() : QString();
    if (vgroupId.isEmpty())
        return;
    m_sender->sendEditLocation(vgroupId, msgId, latitude, longitude, expiration);
}
