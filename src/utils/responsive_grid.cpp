#include "utils/responsive_grid.h"

#include <algorithm>
#include <cmath>

ResponsiveGridMetrics computeResponsiveGrid(int maxColumns, double width, double tileHeight, double minTileWidth,
                                           double padding, double spacing)
{
    double usable = width - 2 * padding;
    if (!(usable > 0))  // also catches NaN
        usable = 0;

    const double step = minTileWidth + spacing;
    double fit = step > 0 ? std::floor((usable + spacing) / step) : 1;
    if (!std::isfinite(fit))
        fit = 1;
    // Compare as reals first: a huge width must not overflow the integer conversion.
    int columns = static_cast<int>(std::clamp(fit, 0.0, static_cast<double>(std::max(maxColumns, 0))));
    columns = std::max(columns, 1);

    ResponsiveGridMetrics m;
    m.columns = columns;
    m.tileWidth = (usable - spacing * (columns - 1)) / columns;
    m.aspectRatio = (m.tileWidth > 0 && tileHeight > 0) ? m.tileWidth / tileHeight : 1;
    return m;
}
