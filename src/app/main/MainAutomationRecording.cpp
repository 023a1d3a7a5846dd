#include "app/main/MainComponent.h"

#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "plugins/host/ContainerPlugin.h"
#include "services/remote/PadControllers.h"
#include "services/settings/Preferences.h"

#include <algorithm>
#include <cmath>
#include <limits>

//==============================================================================
bool automationValuesEqual (double a, double b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const double difference = std::abs (a - b);
    return difference <= std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}

double laneValueAt (const std::vector<LanePoint>& points, double x) noexcept
{
    if (points.empty())
        return 0.0;

    if (x < points.front().time)
        return points.front().value;

    if (x >= points.back().time)
        return points.back().value;

    // The last point at or before x, then the first one after it.
    const auto after = std::upper_bound (points.begin(), points.end(), x,
                                         [] (double t, const LanePoint& p) { return t < p.time; });
    const auto& right = *after;
    const auto& left = *(after - 1);
    const double span = right.time - left.time;

    if (! (span > 0.0))
        return left.value;

    return left.value + (right.value - left.value) * (x - left.time) / span;
}

MidiFxFollowUpState::MidiFxFollowUpState() = default;
MidiFxFollowUpState::~MidiFxFollowUpState() = default;

namespace velmor
{
namespace
{
bool isRecordingMode (AutomationMode mode) noexcept
{
    return mode == AutomationMode::touch || mode == AutomationMode::latch || mode == AutomationMode::write;
}

bool markHeld (Track& track, const AutomationTarget& target, bool held)
{
    return markAutomationTouched (track.touchedTargets, target.laneKind(), target.slot, target.param, held);
}

const AutomationLane* findLane (const std::vector<AutomationLane>* lanes, const AutomationTarget& target)
{
    if (lanes != nullptr)
        for (const auto& lane : *lanes)
            if (target.names (lane))
                return &lane;

    return nullptr;
}
} // namespace

//==============================================================================
PageBridge::Options MainComponent::withMidiFxFollowUpEvents (PageBridge::Options options)
{
    options = listen (options, "setAutomationMode",
                      [] (MainComponent& main, const juce::var& payload) { main.setAutomationModeFromPage (payload); });
    return options;
}

void MainComponent::startAutomationTimer()
{
    automationTimer.startTimer (16);
}

bool MainComponent::readAutomationTarget (int trackId, AutomationTarget target, double& value)
{
    auto* track = engine.findTrack (trackId);

    if (track == nullptr)
        return false;

    if (target.kind == 0)
    {
        value = track->volume.load();
        return true;
    }

    if (target.kind == 1)
    {
        value = track->pan.load();
        return true;
    }

    if (target.kind != 2)
        return false;

    auto* plugin = engine.findPlugin (trackId, target.slot);

    if (plugin == nullptr)
        return false;

    const int index = plugin->indexOfParam ((uint32_t) target.param);

    if (index < 0)
        return false;

    const double read = plugin->paramValue (index);

    if (! std::isfinite (read))
        return false;

    value = read;
    return true;
}

void MainComponent::touchAutomation (int trackId, AutomationTarget target)
{
    auto* track = engine.findTrack (trackId);

    if (track == nullptr || track->isFxOrBus() || ! isRecordingMode (track->autoMode.load()))
        return;

    const auto state = engine.transport().getState();

    if (! state.playing || engine.mixdownInProgress())
        return;

    auto& recording = midiFxFollowUps.automation;
    const double now = recording.now();

    for (auto& touch : recording.touches)
        if (touch.trackId == trackId && touch.target.sameAs (target))
        {
            touch.lastChange = now;
            return;
        }

    double value = 0.0;

    if (! readAutomationTarget (trackId, target, value))
        return;

    if (! markHeld (*track, target, true))
        return;  // all 32 marker slots are taken

    AutomationTouch touch;
    touch.trackId = trackId;
    touch.target = target;
    touch.points.push_back ({ state.ppq, value });
    touch.start = state.ppq;
    touch.lastValue = value;
    touch.lastChange = now;
    touch.songGeneration = songGeneration();
    recording.touches.push_back (std::move (touch));
}

void MainComponent::touchInsertParameter (int trackId, int slot, int parameterIndex)
{
    auto* plugin = engine.findPlugin (trackId, slot);

    if (plugin == nullptr)
        return;

    const auto params = plugin->params();

    if (parameterIndex < 0 || parameterIndex >= (int) params.size())
        return;

    const auto& param = params[(size_t) parameterIndex];

    if (param.hidden || param.readOnly)
        return;

    touchAutomation (trackId, { 2, slot, (int) param.id });
}

void MainComponent::writeTouch (const AutomationTouch& touch, double end, bool& first)
{
    // A touch of a song that was replaced, or of a track that is gone, writes
    // nothing: the next one must not join a step it didn't open.
    const bool writes = touch.songGeneration == songGeneration() && engine.findTrack (touch.trackId) != nullptr;
    recordAutomation (touch, end, ! first);

    if (writes)
        first = false;
}

void MainComponent::writeTouches (std::vector<AutomationTouch> written, double end, bool& first)
{
    for (const auto& touch : written)
        writeTouch (touch, end, first);
}

void MainComponent::automationTick()
{
    auto& recording = midiFxFollowUps.automation;
    const auto state = engine.transport().getState();

    if (! state.playing || engine.mixdownInProgress())
    {
        if (! recording.recordingPassActive)
            return;

        recording.recordingPassActive = false;
        auto written = std::move (recording.touches);
        recording.touches.clear();
        bool first = true;
        writeTouches (std::move (written), recording.lastTickPosition, first);
        bool anything = ! first;

        for (const auto& track : engine.tracks())
            if (track->autoMode.load() == AutomationMode::write)
            {
                engine.setAutomationMode (track->id, (int) AutomationMode::touch);
                anything = true;
            }

        if (anything)
            sendTracks ({});

        return;
    }

    const double a = state.ppq;

    if (! recording.recordingPassActive)
    {
        recording.recordingPassActive = true;
        recording.lastTickPosition = a;

        std::vector<std::pair<int, AutomationTarget>> targets;

        for (const auto& track : engine.tracks())
            if (track->autoMode.load() == AutomationMode::write)
                for (const auto& lane : track->automation)
                    targets.emplace_back (track->id, AutomationTarget::of (lane));

        for (const auto& [trackId, target] : targets)
            touchAutomation (trackId, target);
    }

    if (a < recording.lastTickPosition - 0.001 && ! recording.touches.empty())
    {
        // The playhead jumped back: what was recorded so far becomes one step
        // and every touch begins again at the new position.
        bool first = true;

        for (const auto& touch : recording.touches)
            writeTouch (touch, recording.lastTickPosition, first);

        for (auto& touch : recording.touches)
        {
            if (auto* track = engine.findTrack (touch.trackId))
                markHeld (*track, touch.target, true);

            touch.start = a;
            touch.points = { { a, touch.lastValue } };
        }

        sendTracks ({});
    }

    const double now = recording.now();
    bool first = true;

    for (size_t i = 0; i < recording.touches.size();)
    {
        auto& touch = recording.touches[i];
        auto* track = engine.findTrack (touch.trackId);
        double value = 0.0;

        if (track == nullptr || ! isRecordingMode (track->autoMode.load())
            || ! readAutomationTarget (touch.trackId, touch.target, value))
        {
            const auto ended = touch;
            recording.touches.erase (recording.touches.begin() + (std::ptrdiff_t) i);
            writeTouch (ended, a, first);
            continue;
        }

        if (! automationValuesEqual (value, touch.lastValue))
        {
            if (! touch.points.empty() && touch.points.back().time < recording.lastTickPosition - 1.0e-6)
                touch.points.push_back ({ recording.lastTickPosition, touch.lastValue });

            touch.points.push_back ({ a, value });
            touch.lastValue = value;
            touch.lastChange = now;
        }

        if (track->autoMode.load() == AutomationMode::touch && now - touch.lastChange > 650.0)
        {
            const auto ended = touch;
            recording.touches.erase (recording.touches.begin() + (std::ptrdiff_t) i);
            writeTouch (ended, a, first);
            continue;
        }

        ++i;
    }

    recording.lastTickPosition = a;

    if (! first)
        sendTracks ({});
}

void MainComponent::recordAutomation (const AutomationTouch& touch, double end, bool joinPrevious)
{
    if (touch.songGeneration != songGeneration())
        return;

    auto* track = engine.findTrack (touch.trackId);

    if (track == nullptr)
        return;

    markHeld (*track, touch.target, false);

    auto points = touch.points;
    const double last = points.empty() ? touch.start : points.back().time;
    const double h = std::max (last, end);

    if (points.empty() || points.back().time < h - 1.0e-9)
        points.push_back ({ h, touch.lastValue });

    // A flat stretch keeps only its first and last point.
    std::vector<LanePoint> thinned;

    for (size_t i = 0; i < points.size(); ++i)
    {
        const bool inner = i > 0 && i + 1 < points.size();

        if (inner && automationValuesEqual (points[i].value, points[i - 1].value)
            && automationValuesEqual (points[i].value, points[i + 1].value))
            continue;

        thinned.push_back (points[i]);
    }

    const auto* lanesBefore = engine.automationLanes (touch.trackId);
    const std::vector<AutomationLane> before = lanesBefore != nullptr ? *lanesBefore : std::vector<AutomationLane>();
    const auto* existing = findLane (&before, touch.target);

    std::vector<LanePoint> result;

    if (existing == nullptr || existing->points.empty())
    {
        result = std::move (thinned);
    }
    else
    {
        const auto& old = existing->points;
        const double resume = h + 0.25;
        const double vStart = laneValueAt (old, touch.start);
        const double vEnd = laneValueAt (old, resume);

        for (const auto& point : old)
            if (point.time < touch.start - 1.0e-6 || point.time > resume + 1.0e-6)
                result.push_back (point);

        if (touch.start > 0.001)
            result.push_back ({ touch.start - 0.001, vStart });

        result.insert (result.end(), thinned.begin(), thinned.end());
        result.push_back ({ resume, vEnd });
    }

    AutomationLane lane;
    lane.kind = touch.target.laneKind();
    lane.slot = touch.target.kind == 2 ? touch.target.slot : 0;
    lane.param = touch.target.kind == 2 ? touch.target.param : 0;
    lane.points = sortAutomationPoints (std::move (result));
    engine.setAutomationLane (touch.trackId, std::move (lane));

    const auto* lanesAfter = engine.automationLanes (touch.trackId);
    auto after = lanesAfter != nullptr ? *lanesAfter : std::vector<AutomationLane>();
    performEdit ("Record Automation",
                 std::make_unique<Edits::AutomationChanged> (engine, touch.trackId, before, std::move (after)),
                 joinPrevious);
}

void MainComponent::finishAutomationRecording (int trackId)
{
    auto& recording = midiFxFollowUps.automation;

    if (recording.touches.empty())
        return;

    const double end = std::max (recording.lastTickPosition, engine.transport().getState().ppq);
    std::vector<AutomationTouch> written, kept;

    for (auto& touch : recording.touches)
        (trackId == 0 || touch.trackId == trackId ? written : kept).push_back (std::move (touch));

    recording.touches = std::move (kept);
    bool first = true;
    writeTouches (std::move (written), end, first);

    if (! first)
        sendTracks ({});
}

void MainComponent::setAutomationModeFromPage (const juce::var& payload)
{
    const auto idValue = payload["trackId"];
    const double id = idValue.isDouble() || idValue.isInt() || idValue.isInt64() ? (double) idValue : 0.0;

    if (! std::isfinite (id))
        return;

    const int trackId = (int) std::clamp (id, -1.0, (double) std::numeric_limits<int>::max());

    if (engine.findTrack (trackId) == nullptr)
        return;

    const int mode = automationModeFromName (payload["mode"].toString());

    if (mode == (int) AutomationMode::off || mode == (int) AutomationMode::read)
        finishAutomationRecording (trackId);

    engine.setAutomationMode (trackId, mode);
    markChanged();
    sendTracks ({});
}
} // namespace velmor
