#include "CoachMarkMgr.h"

CoachMarkMgr::CoachMarkMgr(QObject *parent) : QObject(parent) {}

void CoachMarkMgr::registerContainer(const QVariant &) {}
void CoachMarkMgr::registerItem(const QVariant &, const QString &, double, double, const QPointF &) {}
void CoachMarkMgr::unregisterItem(const QString &) {}
void CoachMarkMgr::tutorialPopupClosed(TutorialAction) {}
void CoachMarkMgr::clearAllSavedTutorials() {}
void CoachMarkMgr::cancelTrigger(const QString &) {}
void CoachMarkMgr::endCurrentSequence() {}
void CoachMarkMgr::coachMarkClosed(const QString &, const QString &) {}
void CoachMarkMgr::trigger(const QString &, bool) {}
void CoachMarkMgr::reset() {}
