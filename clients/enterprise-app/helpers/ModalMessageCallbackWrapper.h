#pragma once

#include <QObject>

#include <functional>

// Carries a native callback into a QML message box. Runs once: the box may
// call msgBoxCallback again (a double click) before the deferred deletion.
class ModalMessageCallbackWrapper : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(int)>;

    ModalMessageCallbackWrapper() = default;
    explicit ModalMessageCallbackWrapper(Callback callback);

public slots:
    void msgBoxCallback(int buttonIndex);

private:
    Callback m_callback;
};

Q_DECLARE_METATYPE(ModalMessageCallbackWrapper *)
