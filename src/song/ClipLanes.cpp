#include "song/ClipLanes.h"

#include "song/SongFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const juce::Identifier keyKey { "key" };
const juce::Identifier pointsKey { "points" };

constexpr double earliestEnvelopeTime = -1000000.0;
constexpr double latestEnvelopeTime = 10000000.0;
constexpr size_t maxEnvelopePoints = 20000;

// True when text is one or more decimal digits and nothing else.
bool allDigits (const juce::String& text)
{
    if (text.isEmpty())
        return false;

    for (auto c : text)
        if (c < '0' || c > '9')
            return false;

    return true;
}

// The controller number of "cc:<digits>", or -1 when the digits make a number
// above 127 (leading zeros allowed, no overflow on long runs of digits).
int controllerNumber (const juce::String& digits)
{
    int number = 0;

    for (auto c : digits)
    {
        number = number * 10 + static_cast<int> (c - '0');

        if (number > 127)
            return -1;
    }

    return number;
}

double numberOrNaN (const juce::var& value)
{
    return SongFile::numberOr (value, std::numeric_limits<double>::quiet_NaN());
}
} // namespace

void normaliseControlPoints (std::vector<ControlPoint>& lane, int low, int high)
{
    lane.erase (std::remove_if (lane.begin(), lane.end(),
                                [] (const ControlPoint& p) { return ! std::isfinite (p.time); }),
                lane.end());

    for (auto& p : lane)
        p.value = juce::jlimit (low, high, p.value);

    std::stable_sort (lane.begin(), lane.end(),
                      [] (const ControlPoint& a, const ControlPoint& b) { return a.time < b.time; });

    // The later of two points at one time wins.
    std::vector<ControlPoint> merged;
    merged.reserve (lane.size());

    for (const auto& p : lane)
    {
        if (! merged.empty() && merged.back().time == p.time)
            merged.back() = p;
        else
            merged.push_back (p);
    }

    lane = std::move (merged);
}

bool isValidEnvelopeKey (const juce::String& key, bool audioClip)
{
    if (audioClip)
        return key == "gain" || key == "pan"
            || (key.startsWith ("fx:") && allDigits (key.substring (3)));

    if (! key.startsWith ("cc:"))
        return false;

    const auto digits = key.substring (3);
    return allDigits (digits) && controllerNumber (digits) >= 0;
}

std::pair<double, double> envelopeRange (const juce::String& key)
{
    if (key == "gain")
        return { -60.0, 12.0 };

    if (key == "pan")
        return { -1.0, 1.0 };

    if (key.startsWith ("cc:"))
        return { 0.0, 127.0 };

    return { -1.0e12, 1.0e12 };
}

void normaliseClipEnvelopes (std::vector<ClipEnvelope>& envelopes, bool audioClip)
{
    std::vector<ClipEnvelope> cleaned;

    for (auto& envelope : envelopes)
    {
        if (! isValidEnvelopeKey (envelope.key, audioClip))
            continue;

        const bool taken = std::any_of (cleaned.begin(), cleaned.end(),
                                        [&] (const ClipEnvelope& e) { return e.key == envelope.key; });
        if (taken)
            continue;

        auto& points = envelope.points;
        points.erase (std::remove_if (points.begin(), points.end(),
                                      [] (const LanePoint& p)
                                      {
                                          return ! std::isfinite (p.time) || ! std::isfinite (p.value)
                                              || p.time < earliestEnvelopeTime || p.time > latestEnvelopeTime;
                                      }),
                      points.end());

        const auto [low, high] = envelopeRange (envelope.key);

        for (auto& p : points)
            p.value = juce::jlimit (low, high, p.value);

        std::stable_sort (points.begin(), points.end(),
                          [] (const LanePoint& a, const LanePoint& b) { return a.time < b.time; });

        if (points.size() > maxEnvelopePoints)
            points.resize (maxEnvelopePoints);

        // An envelope left empty is dropped, so a later one of the same key
        // may take its place.
        if (! points.empty())
            cleaned.push_back (std::move (envelope));
    }

    envelopes = std::move (cleaned);
}

std::vector<ClipEnvelope> envelopesFromVar (const juce::var& value, bool audioClip)
{
    std::vector<ClipEnvelope> envelopes;

    if (const auto* elements = value.getArray())
    {
        for (const auto& element : *elements)
        {
            ClipEnvelope envelope;
            envelope.key = element.getProperty (keyKey, {}).toString();

            if (const auto* points = element.getProperty (pointsKey, {}).getArray())
            {
                envelope.points.reserve (static_cast<size_t> (points->size()));

                for (const auto& point : *points)
                    if (const auto* pair = point.getArray(); pair != nullptr && pair->size() >= 2)
                        envelope.points.push_back ({ numberOrNaN ((*pair)[0]), numberOrNaN ((*pair)[1]) });
            }

            envelopes.push_back (std::move (envelope));
        }
    }

    normaliseClipEnvelopes (envelopes, audioClip);
    return envelopes;
}

juce::var envelopesToVar (const std::vector<ClipEnvelope>& envelopes)
{
    juce::Array<juce::var> list;

    for (const auto& envelope : envelopes)
    {
        // Lanes are cleaned on entry; a point made non-finite by code since
        // is left out, as JSON never gets a non-finite number.
        juce::Array<juce::var> points;

        for (const auto& p : envelope.points)
        {
            if (std::isfinite (p.time) && std::isfinite (p.value))
                points.add (juce::Array<juce::var> { juce::var (p.time), juce::var (p.value) });
        }

        auto* object = new juce::DynamicObject();
        object->setProperty (keyKey, envelope.key);
        object->setProperty (pointsKey, points);
        list.add (juce::var (object));
    }

    return list;
}

namespace SongFile
{
std::vector<ControlPoint> readControlPoints (const juce::var& value, int low, int high)
{
    std::vector<ControlPoint> lane;

    if (const auto* elements = value.getArray())
    {
        lane.reserve (static_cast<size_t> (elements->size()));

        for (const auto& element : *elements)
        {
            const auto* pair = element.getArray();

            if (pair == nullptr || pair->size() < 2)
                continue;

            // Clamped before the conversion; the lane's own range applies below.
            lane.push_back ({ numberOr ((*pair)[0], 0.0),
                              roundedInt (numberOr ((*pair)[1], 0.0), std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max()) });
        }
    }

    normaliseControlPoints (lane, low, high);
    return lane;
}

juce::var writeControlPoints (const std::vector<ControlPoint>& lane)
{
    juce::Array<juce::var> list;

    for (const auto& p : lane)
        if (std::isfinite (p.time))
            list.add (juce::Array<juce::var> { juce::var (p.time), juce::var (p.value) });

    return list;
}
} // namespace SongFile
