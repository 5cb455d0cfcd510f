#include "WindowScopes.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

QObject *WindowScopes::create(QQmlComponent *component, QQuickItem *parent, const QVariantMap &names,
                              const QStringList &hidden)
{
    if (!component || !parent)
        return nullptr;
    QQmlContext *outer = component->creationContext() ? component->creationContext() : qmlContext(parent);
    auto *scope = new QQmlContext(outer);
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        scope->setContextProperty(it.key(), it.value());
    for (const QString &name : hidden)
        scope->setContextProperty(name, QVariant());
    QObject *object = component->beginCreate(scope);
    if (!object) {
        qWarning() << "QML TEST HOST:" << component->errorString();
        delete scope;
        return nullptr;
    }
    object->setParent(parent);
    QQmlEngine::setObjectOwnership(object, QQmlEngine::JavaScriptOwnership);
    if (auto *item = qobject_cast<QQuickItem *>(object))
        item->setParentItem(parent);
    component->completeCreate();
    scope->setParent(object);
    return object;
}
