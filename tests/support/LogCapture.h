#pragma once

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Collects every log line of the process while it lives, and passes each on
// to the handler that was installed before it. One capture at a time.
class LogCapture
{
public:
    // Other threads may be logging while a capture starts or ends: the
    // current capture is set and cleared under the lock the handler holds.
    LogCapture()
    {
        const std::lock_guard<std::mutex> guard(captureLock());
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        const std::lock_guard<std::mutex> guard(captureLock());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // A list of its own, not a shared copy: the logging threads keep
    // appending to the capture's list, and a list shared with the reader
    // would be freed or grown by whichever thread lets go of it last.
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        QStringList copy;
        copy.reserve(m_lines.size());
        for (const QString &line : m_lines)
            copy.append(line);
        return copy;
    }
    // The lines of one kind only (say, QtCriticalMsg).
    QStringList lines(QtMsgType type) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList found;
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_types.at(i) == type)
                found << m_lines.at(i);
        }
        return found;
    }
    bool contains(const QString &text) const { return count(text) > 0; }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
        m_types.clear();
    }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static std::mutex &captureLock()
    {
        static std::mutex lock;
        return lock;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler previous = nullptr;
        {
            const std::lock_guard<std::mutex> guard(captureLock());
            LogCapture *capture = current();
            if (!capture)
                return;
            QMutexLocker lock(&capture->m_mutex);
            capture->m_lines << message;
            capture->m_types << type;
            previous = capture->m_previous;
        }
        if (previous)
            previous(type, context, message);
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QtMsgType> m_types;
    QtMessageHandler m_previous = nullptr;
};
