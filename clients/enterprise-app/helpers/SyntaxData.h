#pragma once

#include <QList>
#include <QString>
#include <QTextBlockUserData>

// One marked stretch of a text block: a link or a number.
struct SyntaxSpan
{
    int start = 0;  // character offset inside the block
    int length = 0;
    QString text;
};

// What a highlighting pass found in one block, for lookups by position.
class SyntaxData : public QTextBlockUserData
{
public:
    QList<SyntaxSpan> links;
    QList<SyntaxSpan> numbers;
};
