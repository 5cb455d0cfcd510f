#include "ScreenFacts.h"

#include <cmath>

double ScreenFacts::sanitizedZoom(double stored)
{
    return std::isfinite(stored) && stored > 0.0 ? stored : 1.0;
}
