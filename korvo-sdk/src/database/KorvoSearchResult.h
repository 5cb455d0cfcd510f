#pragma once

#include <QObject>

// The base of the results that a search announces through a cache.
class KorvoSearchResult : public QObject
{
    Q_OBJECT

public:
    explicit KorvoSearchResult(QObject *parent = nullptr);
};
