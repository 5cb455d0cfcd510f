#include "QmlTestHost.h"

#include "Branding.h"
#include "BrandingQmlTypes.h"
#include "Clipboard.h"
#include "HelpersQmlTypes.h"
#include "KorvoImageProvider.h"
#include "KorvoImageProviderQMLBridge.h"
#include "VoiceMemoRecorder.h"
#include "HostScreenFacts.h"
#include "ScreenResolutionMonitor.h"
#include "fakes/FakeAnalyticsManager.h"
#include "fakes/FakeDashboardData.h"
#include "fakes/FakeKorvoSettings.h"
#include "fakes/FakeUserModel.h"
#include "fakes/FakeShortcutHelper.h"
#include "FileNameValidator.h"
#include "fakes/ReactionItemStandIn.h"
#include "fakes/RequestListener.h"
#include "fakes/WindowScopes.h"
#include "support/LogCapture.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

QmlTestHost::QmlTestHost()
    : m_settings(std::make_unique<FakeKorvoSettings>())
    , m_dashboard(std::make_unique<FakeDashboardData>())
    , m_analytics(std::make_unique<FakeAnalyticsManager>())
    , m_directory(std::make_unique<FakeUserModel>())
    , m_msgInfoUsers(std::make_unique<FakeUserModel>())
    , m_clipboard(std::make_unique<Clipboard>())
    , m_voiceMemoRecorder(std::make_unique<VoiceMemoRecorder>())
    , m_branding(std::make_unique<Branding>())
    , m_shortcuts(std::make_unique<FakeShortcutHelper>())
    , m_callShortcuts(std::make_unique<FakeShortcutHelper>())
    , m_fileNameValidator(std::make_unique<FileNameValidator>())
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    BrandingQmlTypes::registerTypes();
    HelpersQmlTypes::registerTypes();
    ReactionItemStandIn::registerType();
    auto facts = std::make_unique<HostScreenFacts>(m_settings.get());
    m_facts = facts.get();
    m_screenRM = std::make_unique<ScreenResolutionMonitor>(std::move(facts));
    connect(m_settings.get(), &FakeKorvoSettings::winTextScaleFactorChanged, m_screenRM.get(),
            [this] { m_screenRM->refreshScaling(false); });
}

QmlTestHost::~QmlTestHost() = default;

void QmlTestHost::publish(QQmlEngine *engine)
{
    QQmlContext *root = engine->rootContext();
    root->setContextProperty(QStringLiteral("qmlTestHost"), this);
    root->setContextProperty(QStringLiteral("branding"), m_branding.get());
    root->setContextProperty(QStringLiteral("screenRM"), m_screenRM.get());
    root->setContextProperty(QStringLiteral("korvoSettings"), m_settings.get());
    root->setContextProperty(QStringLiteral("korvoDashboardData"), m_dashboard.get());
    root->setContextProperty(QStringLiteral("analyticsManager"), m_analytics.get());
    root->setContextProperty(QStringLiteral("directoryModel"), m_directory.get());
    root->setContextProperty(QStringLiteral("msgInfoUsersModel"), m_msgInfoUsers.get());
    root->setContextProperty(QStringLiteral("clipboard"), m_clipboard.get());
    root->setContextProperty(QStringLiteral("voiceMemoRecorder"), m_voiceMemoRecorder.get());
    root->setContextProperty(QStringLiteral("keyboardShortcutHelper"), m_shortcuts.get());
    root->setContextProperty(QStringLiteral("keyboardShortcutHelperCallWindow"), m_callShortcuts.get());
    root->setContextProperty(QStringLiteral("fileNameValidator"), m_fileNameValidator.get());
    root->setContextProperty(QStringLiteral("windowScopes"), new WindowScopes(engine));
    root->setContextProperty(QStringLiteral("requestListener"), new RequestListener(engine));
    publishImageProviders(engine);

    // The main window as the controls see it; the engine owns it.
    QQmlComponent standIn(engine, QUrl(QStringLiteral("qrc:/qmltesthost/WindowStandIn.qml")));
    QObject *window = standIn.create();
    if (!window) {
        qWarning() << "QML TEST HOST:" << standIn.errorString();
        return;
    }
    window->setParent(engine);
    root->setContextProperty(QStringLiteral("korvoWindow"), window);
    root->setContextProperty(QStringLiteral("fonts"), window->property("fonts").value<QObject *>());
}

// The application's providers and their bridges; the engine owns the
// providers, the bridges are its children.
void QmlTestHost::publishImageProviders(QQmlEngine *engine)
{
    QQmlContext *root = engine->rootContext();
    auto *images = new KorvoImageProvider();
    engine->addImageProvider(QStringLiteral("imageserver"), images);
    auto *fileImages = new KorvoImageProvider();
    fileImages->setDefaultImage(QStringLiteral(":/images/default_favicon.png"));
    engine->addImageProvider(QStringLiteral("filemessageimageserver"), fileImages);
    HelpersQmlTypes::addIconProvider(engine);
    root->setContextProperty(QStringLiteral("imageserverQml"), new KorvoImageProviderQMLBridge(images, engine));
    root->setContextProperty(QStringLiteral("filemessageimageserverQml"),
                             new KorvoImageProviderQMLBridge(fileImages, engine));
}

void QmlTestHost::setScreen(double logicalDpi, double ratio)
{
    m_facts->overrideScreen(logicalDpi, ratio);
    m_screenRM->refreshScaling(false);
}

QStringList QmlTestHost::propertyNames(QObject *object) const
{
    QStringList names;
    if (!object)
        return names;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    return names;
}

void QmlTestHost::reset()
{
    m_facts->clearOverride();
    m_settings->isWindows = true;
    m_settings->isPro = true;
    m_settings->setWinTextScaleFactor(1.0);
    m_branding->loadThemeFile(m_branding->editionThemeFile());
}

void QmlTestHost::captureLog()
{
    m_log.reset();
    m_log = std::make_unique<LogCapture>();
}

int QmlTestHost::logCount(const QString &text) const
{
    return m_log ? m_log->count(text) : 0;
}
