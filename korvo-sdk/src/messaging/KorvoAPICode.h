#pragma once

#include <QByteArray>

namespace KorvoCore {

// The numeric status code a server reply body carries; -2 ("status is
// blob") when the body holds data instead of a number.
class KorvoAPICode
{
public:
    // Also writes the code through `code` when given and the body parsed.
    explicit KorvoAPICode(const QByteArray &body, int *code = nullptr);

    int value() const { return m_code; }

private:
    int m_code = -2;
};

} // namespace KorvoCore
