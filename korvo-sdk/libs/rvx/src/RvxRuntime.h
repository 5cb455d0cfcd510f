#pragma once

#include "RVX.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

class QObject;
class QThread;

// The library's process-wide state between RVXInitialize and RVXShutdown:
// the start-up arguments, the command-line options, the library's own log
// file and the internal thread on which every Qt object lives.
class RvxRuntime
{
public:
    static RvxRuntime &instance();

    // Sets the calling thread's last error and hands the code back.
    static int32_t answer(int32_t code);
    static int32_t lastError();

    // Checks the record and starts the internal thread; 0 or an error code.
    int32_t initialize(const RVXInitParams *params);
    int32_t shutdown();
    bool isInitialized() const;

    // Answers RVXErrorNotInitialized with a log line naming the call when the
    // library is not started; 0 otherwise.
    int32_t requireStarted(const char *function);

    void setOption(const std::string &name, const char *value);
    bool removeOption(const std::string &name);
    std::map<std::string, std::string> options() const;
    std::vector<std::string> arguments() const;
    std::string userId() const;

    void setLogging(bool enabled);
    bool isLogging() const;
    void log(const QString &line);

    // Runs work on the internal Qt thread (directly when already there) and
    // returns its result.
    template <class F>
    auto onQtThread(F work) -> decltype(work())
    {
        using R = decltype(work());
        if constexpr (std::is_void_v<R>) {
            runOnQtThread([&] { work(); });
        } else {
            R result{};
            runOnQtThread([&] { result = work(); });
            return result;
        }
    }
    QObject *qtContext() const;

private:
    RvxRuntime() = default;
    void runOnQtThread(const std::function<void()> &work);
    void startQtThread();
    void stopQtThread();

    mutable std::mutex m_mutex;
    bool m_initialized = false;
    bool m_logging = false;
    std::vector<std::string> m_arguments;
    std::string m_logPath;
    std::map<std::string, std::string> m_options;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
};

// Reads a property list ended by a null name.
class RvxProperties
{
public:
    explicit RvxProperties(const RVXProperty *list);
    bool has(const char *name) const;
    int64_t number(const char *name, int64_t fallback = 0) const;
    std::string text(const char *name) const;
    void *pointer(const char *name) const;
    const std::vector<std::pair<std::string, int64_t>> &all() const { return m_pairs; }

private:
    std::vector<std::pair<std::string, int64_t>> m_pairs;
};
