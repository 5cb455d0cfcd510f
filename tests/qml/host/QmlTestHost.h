#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class Branding;
class Clipboard;
class FakeAnalyticsManager;
class FakeDashboardData;
class FakeKorvoSettings;
class FakeUserModel;
class FakeShortcutHelper;
class FileNameValidator;
class HostScreenFacts;
class LogCapture;
class QQmlEngine;
class ScreenResolutionMonitor;
class VoiceMemoRecorder;

// What the QML tests and the controls gallery run in: the Basic style, the
// registered native types, the real branding and screen-scale objects, fakes
// of the other context objects, and a stand-in of the main window. Published
// to QML as "qmlTestHost" for the tests' own settings.
class QmlTestHost : public QObject
{
    Q_OBJECT

public:
    // Call once the application object exists, before any engine.
    QmlTestHost();
    ~QmlTestHost() override;

    // Publishes the context objects and the window stand-in to an engine.
    void publish(QQmlEngine *engine);

    Branding *branding() const { return m_branding.get(); }
    ScreenResolutionMonitor *screenRM() const { return m_screenRM.get(); }
    FakeKorvoSettings *settings() const { return m_settings.get(); }

    // Pretends the screen has this logical density and pixel ratio.
    Q_INVOKABLE void setScreen(double logicalDpi, double ratio);
    // The names of an object's properties, in declaration order.
    Q_INVOKABLE QStringList propertyNames(QObject *object) const;
    // Back to the real screen and no zoom, and the edition's own theme.
    Q_INVOKABLE void reset();
    // Starts (or restarts) collecting the process's log lines; the lines
    // still reach the test's own log.
    Q_INVOKABLE void captureLog();
    // How many collected lines contain the text.
    Q_INVOKABLE int logCount(const QString &text) const;

private:
    void publishImageProviders(QQmlEngine *engine);

    std::unique_ptr<FakeKorvoSettings> m_settings;
    std::unique_ptr<FakeDashboardData> m_dashboard;
    std::unique_ptr<FakeAnalyticsManager> m_analytics;
    std::unique_ptr<FakeUserModel> m_directory;
    std::unique_ptr<FakeUserModel> m_msgInfoUsers;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<VoiceMemoRecorder> m_voiceMemoRecorder;
    std::unique_ptr<Branding> m_branding;
    HostScreenFacts *m_facts = nullptr; // owned by the monitor
    std::unique_ptr<ScreenResolutionMonitor> m_screenRM;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<FakeShortcutHelper> m_shortcuts;
    std::unique_ptr<FakeShortcutHelper> m_callShortcuts;
    std::unique_ptr<FileNameValidator> m_fileNameValidator;
};
