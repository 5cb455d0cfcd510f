#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>

// Carries a native callback taking the box's result map ("button", "switchState")
// into a QML message box with an option switch. Runs once, like its sibling.
class ModalMessageCallbackWrapperMap : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const QVariantMap &)>;

    ModalMessageCallbackWrapperMap() = default;
    explicit ModalMessageCallbackWrapperMap(Callback callback);

public slots:
    void msgBoxCallback(const QVariantMap &result);

private:
    Callback m_callback;
};

Q_DECLARE_METATYPE(ModalMessageCallbackWrapperMap *)
