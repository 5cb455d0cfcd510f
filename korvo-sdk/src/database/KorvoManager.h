#pragma once

// The small base of the core's managers: the outcome of the last operation,
// 1 meaning success.
class KorvoManager
{
public:
    static constexpr int success = 1;

    KorvoManager();
    virtual ~KorvoManager();

    bool hasError() const;
    int status() const;
    void setStatus(int status);

private:
    int m_status = success;
};
