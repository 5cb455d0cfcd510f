#include "database/KorvoSearchResult.h"

KorvoSearchResult::KorvoSearchResult(QObject *parent) : QObject(parent) {}
