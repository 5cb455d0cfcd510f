#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QQmlComponent;
class QQuickItem;

// Lets a test build a control as if it stood in another window: in a
// context of its own where some root names are replaced (a recording main
// window, a call window) and others are gone (no main window at all).
// Published to QML as "windowScopes".
class WindowScopes : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Creates the component's object under `parent` (which owns it) in a
    // context where each name of `names` reads as the given object and each
    // name of `hidden` reads as undefined.
    Q_INVOKABLE QObject *create(QQmlComponent *component, QQuickItem *parent, const QVariantMap &names,
                                const QStringList &hidden = {});
};
