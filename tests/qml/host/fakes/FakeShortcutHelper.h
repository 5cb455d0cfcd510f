#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Stands in for a window's keyboard-shortcut object ("keyboardShortcutHelper",
// "keyboardShortcutHelperCallWindow"): the stack of top-level items with its
// delayed removal, and the Escape and Enter signals, which tests emit on
// demand in place of key presses.
class FakeShortcutHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int stackSize READ stackSize)

public:
    using QObject::QObject;

    Q_INVOKABLE void registerTopLevelItem(QObject *item) { m_stack.append(QPointer<QObject>(item)); }

    // Removes every entry of the item 100 ms later, if the item still exists.
    Q_INVOKABLE void unregisterTopLevelItem(QObject *item)
    {
        QPointer<QObject> guard(item);
        QTimer::singleShot(100, this, [this, guard] {
            if (guard)
                m_stack.removeAll(guard);
        });
    }

    Q_INVOKABLE bool isTopLevel(QObject *item) const
    {
        return !m_stack.isEmpty() && item && m_stack.last() == item;
    }

    int stackSize() const { return int(m_stack.size()); }

    // What the application does on sign-out; tests call it between cases.
    Q_INVOKABLE void clear() { m_stack.clear(); }
    Q_INVOKABLE void pressEscape() { emit hideWindow(); }
    Q_INVOKABLE void pressEnter() { emit accept(); }

signals:
    void hideWindow();
    void accept();

private:
    QList<QPointer<QObject>> m_stack;
};
