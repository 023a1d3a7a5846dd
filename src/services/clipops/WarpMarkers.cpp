#include "services/clipops/WarpMarkers.h"

#include <algorithm>
#include <cmath>

double warpAt (const std::vector<WarpPoint>& list, double x)
{
    if (list.empty())
        return x;
    if (x <= list.front().x)
        return list.front().y;
    for (size_t i = 1; i < list.size(); ++i)
    {
        if (x <= list[i].x)
        {
            const auto& a = list[i - 1];
            const auto& b = list[i];
            const double span = b.x - a.x;
            if (! (span > 1e-12))
                return b.y;
            return a.y + (x - a.x) / span * (b.y - a.y);
        }
    }
    return list.back().y;
}

void normaliseWarpMarkers (std::vector<WarpPoint>& list)
{
    std::stable_sort (list.begin(), list.end(), [] (const WarpPoint& a, const WarpPoint& b)
                      { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<WarpPoint> kept;
    kept.reserve (list.size());
    for (auto point : list)
    {
        if (! std::isfinite (point.x) || ! std::isfinite (point.y))
            continue;
        if (kept.empty())
        {
            point.y = std::max (point.y, 0.0);
            kept.push_back (point);
        }
        else if (point.x > kept.back().x + 1e-6)
        {
            point.y = std::max (point.y, kept.back().y);
            kept.push_back (point);
        }
    }
    list = std::move (kept);
}

std::vector<WarpPoint> stretchWarpRange (const std::vector<WarpPoint>& list, double a, double b, double L)
{
    auto moved = list;
    const double span = b - a;
    for (auto& point : moved)
    {
        if (point.x <= a)
            continue;
        if (point.x >= b)
            point.x += L - span;
        else
            point.x = a + (point.x - a) * L / span;
    }
    moved.push_back ({ a, warpAt (list, a) });
    moved.push_back ({ a + L, warpAt (list, b) });
    normaliseWarpMarkers (moved);
    return moved;
}

std::vector<WarpPoint> moveWarpMarker (const std::vector<WarpPoint>& list, double a, double m, double b, double n)
{
    auto moved = list;
    for (auto& point : moved)
    {
        if (! (a < point.x && point.x < b))
            continue;
        if (point.x <= m)
            point.x = a + (point.x - a) * (n - a) / (m - a);
        else
            point.x = n + (point.x - m) * (b - n) / (b - m);
    }
    moved.push_back ({ a, warpAt (list, a) });
    moved.push_back ({ n, warpAt (list, m) });
    moved.push_back ({ b, warpAt (list, b) });
    normaliseWarpMarkers (moved);
    return moved;
}

bool removeWarpMarker (std::vector<WarpPoint>& list, double at)
{
    for (size_t i = 1; i + 1 < list.size(); ++i)
    {
        if (std::abs (list[i].x - at) <= 0.002)
        {
            list.erase (list.begin() + (std::ptrdiff_t) i);
            return true;
        }
    }
    return false;
}

std::vector<WarpPoint> mirrorWarpMarkers (const std::vector<WarpPoint>& list)
{
    if (list.size() < 2)
        return list;
    const auto last = list.back();
    std::vector<WarpPoint> mirrored;
    mirrored.reserve (list.size());
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        mirrored.push_back ({ last.x - it->x, last.y - it->y });
    normaliseWarpMarkers (mirrored);
    return mirrored;
}
