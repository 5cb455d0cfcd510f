#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace KorvoCore {

class KorvoRequestContext;

// What a registration context answers beyond a plain request: whether the
// flow stops after the check (a check-only registration).
class KorvoRegistrationFlow
{
public:
    virtual ~KorvoRegistrationFlow() = default;
    virtual bool endsAfterCheck() const = 0;
};

// Runs one registration object through its stages: get salt (31), check (30)
// and register user (29). The object changes its own request type as a stage
// completes; this sends it on when the stage succeeded, and otherwise emits
// the completion of the next level down so that whoever waits on the last
// level hears of the failure exactly once. Each level of the context's class
// chain declares its own signalRequestCompleted; the three levels are named
// at construction (the registration contexts' classes by default).
class KorvoRegistrationChain : public QObject
{
    Q_OBJECT

public:
    enum Stage { RegisterUser = 29, RegisterCheck = 30, RegisterCheckGetSalt = 31 };

    using Sender = std::function<bool(KorvoRequestContext *)>;

    explicit KorvoRegistrationChain(Sender send, QObject *parent = nullptr);
    KorvoRegistrationChain(Sender send, const QString &saltClass, const QString &checkClass,
                           const QString &userClass, QObject *parent = nullptr);

    static bool isStage(int requestType);
    // A stage succeeded when its API status is 0 and its result still 1.
    static bool stageSucceeded(const KorvoRequestContext *context);

    // Takes a context of type 29, 30 or 31; answers what sending answered
    // (true when the context was completed here instead).
    bool start(KorvoRequestContext *context);

private slots:
    void slotSaltDone(QObject *context);
    void slotCheckDone(QObject *context);

private:
    bool connectLevel(KorvoRequestContext *context, const QString &level, const char *slot);
    bool emitLevel(KorvoRequestContext *context, const QString &level);
    static bool endsAfterCheck(KorvoRequestContext *context);

    Sender m_send;
    QString m_saltClass;
    QString m_checkClass;
    QString m_userClass;
};

} // namespace KorvoCore
