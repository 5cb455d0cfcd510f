#pragma once

#include <QObject>
#include <QPointF>
#include <QVariant>
#include <QVariantMap>

// First-use hints. No coach mark is ever shown: the class exists so that QML
// can name its enumerations; every operation does nothing.
class CoachMarkMgr : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap coachParameters READ coachParameters NOTIFY coachParametersChanged)
    Q_PROPERTY(bool showCoachMark READ showCoachMark NOTIFY showCoachMarkChanged)
    Q_PROPERTY(bool showTutorialPopup READ showTutorialPopup NOTIFY showTutorialPopupChanged)

public:
    enum ArrowPoints { Unknown = 0, North = 1, South = 2, East = 3, West = 4 };
    Q_ENUM(ArrowPoints)
    enum TutorialAction { SkipTutorial = 0, StartTutorial = 1, ResumeTutorial = 2 };
    Q_ENUM(TutorialAction)

    explicit CoachMarkMgr(QObject *parent = nullptr);

    QVariantMap coachParameters() const { return {}; }
    bool showCoachMark() const { return false; }
    bool showTutorialPopup() const { return false; }

    Q_INVOKABLE void registerContainer(const QVariant &item);
    Q_INVOKABLE void registerItem(const QVariant &item, const QString &description,
                                  double maskWidth = 0, double maskHeight = 0,
                                  const QPointF &arrowOrigin = QPointF());
    Q_INVOKABLE void unregisterItem(const QString &description);
    Q_INVOKABLE void tutorialPopupClosed(TutorialAction action);
    Q_INVOKABLE void clearAllSavedTutorials();
    Q_INVOKABLE void cancelTrigger(const QString &event);

public slots:
    void endCurrentSequence();
    void coachMarkClosed(const QString &identifier, const QString &nextIdentifier);
    void trigger(const QString &event, bool delay = false);
    void reset();

signals:
    void coachParametersChanged();
    void showCoachMarkChanged();
    void showTutorialPopupChanged();
};
