#include "app/main/BoardPayloads.h"
#include "app/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "engine/tracks/Track.h"
#include "song/SongFile.h"

#include <cmath>
#include <limits>
#include <optional>

namespace velmor
{
namespace
{
using StripValues = AnalogBoard::Settings<AnalogBoard::stripRows>;
using MasterValues = AnalogBoard::Settings<AnalogBoard::masterRows>;
using MasteringValues = AnalogBoard::Settings<AnalogBoard::masteringRows>;

bool onBoard (const Track* track) noexcept
{
    return track != nullptr && (track->isInstrumentTrack() || track->isAudioTrack());
}

template <int N>
juce::var valuesToVar (const AnalogBoard::Settings<N>& values)
{
    auto* object = new juce::DynamicObject();
    for (int i = 0; i < N; ++i)
        object->setProperty (juce::String (values.table[i].name), (double) values.get (i));
    return juce::var (object);
}

// Whole decimal digits only, within int.
std::optional<int> decimal (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    return text.getIntValue();
}

// Which strip a page payload names.
struct StripChoice
{
    enum Kind
    {
        none,
        master,
        mastering,
        track
    } kind = none;
    int trackId = 0;
};

StripChoice stripFrom (const juce::var& strip)
{
    if (strip.isString())
    {
        const auto text = strip.toString();
        if (text == "mastering")
            return { StripChoice::mastering };
        if (text == "master")
            return { StripChoice::master };
        if (const auto n = decimal (text))
            return *n == 0 ? StripChoice { StripChoice::master } : StripChoice { StripChoice::track, *n };
        return {};
    }

    const double n = SongFile::numberOr (strip, std::numeric_limits<double>::quiet_NaN());
    if (! std::isfinite (n) || n != std::floor (n) || std::abs (n) > 2.0e9)
        return {};
    return n == 0.0 ? StripChoice { StripChoice::master } : StripChoice { StripChoice::track, (int) n };
}
} // namespace

void MainComponent::sendBoardState()
{
    if (! emitter)
        return;

    boardStateDirty = false;
    auto& sections = engine.boardSections();

    auto* specs = new juce::DynamicObject();
    specs->setProperty ("strip", boardSpecsToVar (AnalogBoard::stripTable(), AnalogBoard::stripRows));
    specs->setProperty ("master", boardSpecsToVar (AnalogBoard::masterTable(), AnalogBoard::masterRows));
    specs->setProperty ("mastering", boardSpecsToVar (AnalogBoard::masteringTable(), AnalogBoard::masteringRows));

    juce::Array<juce::var> strips;
    for (const auto& track : engine.tracks())
    {
        if (! onBoard (track.get()))
            continue;
        auto* strip = new juce::DynamicObject();
        strip->setProperty ("id", track->id);
        strip->setProperty ("values", valuesToVar (track->board.settings));
        strips.add (juce::var (strip));
    }

    auto* board = new juce::DynamicObject();
    board->setProperty ("mixing", engine.isBoardMixing());
    board->setProperty ("specs", juce::var (specs));
    board->setProperty ("strips", strips);
    board->setProperty ("master", valuesToVar (sections.master()));
    board->setProperty ("mastering", valuesToVar (sections.mastering()));
    board->setProperty ("masteringMode", masteringMode());
    emit ("board", juce::var (board));
}

juce::String MainComponent::masteringMode() const
{
    int withClips = 0;
    bool lastIsAudio = false;
    for (const auto& track : engine.tracks())
        if (onBoard (track.get()) && ! track->clips.empty())
        {
            ++withClips;
            lastIsAudio = track->isAudioTrack();
        }

    return engine.boardSections().masteringSection().isMasterOnly (withClips, lastIsAudio) ? "masterOnly" : "mixAndMaster";
}

void MainComponent::handleBoard (const juce::var& payload)
{
    const auto action = payload["action"].toString();
    auto& sections = engine.boardSections();

    if (action == "shown" || action == "masteringShown")
    {
        const bool shown = (bool) payload["shown"];
        (action == "shown" ? boardPageShown : masteringPageShown) = shown;
        if (shown)
            sendBoardState();
        return;
    }

    if (action == "masteringReset")
    {
        sections.masteringSection().requestMeterReset();
        return;
    }

    if (action == "masterFile")
    {
        masterFile();
        return;
    }

    if (action == "mixing")
    {
        const bool on = (bool) payload["on"];
        if (on == engine.isBoardMixing())
            return;
        if (engine.mixdownInProgress())
        {
            sendTracks ("Not while a mixdown is being made: switch once it's done.");
            return;
        }
        if (on && engine.boardIsAtDefaults())
            engine.copyConsoleToBoard();
        engine.setBoardMixing (on);
        markChanged();
        sendTracks (on ? "The Vodivu Divod mixes the song now: the Console's inserts, sends and Main are left out."
                       : "The Console mixes the song again.");
        return;
    }

    if (action == "set")
    {
        const auto name = payload["id"].toString();
        const auto& given = payload["value"];
        const double value = given.isVoid() ? 0.0 : SongFile::numberOr (given, std::numeric_limits<double>::quiet_NaN());
        if (! std::isfinite (value))
            return;

        // The song counts as changed only when a value was stored.
        const auto strip = stripFrom (payload["strip"]);
        if (strip.kind == StripChoice::mastering)
        {
            const int row = AnalogBoard::masteringIndex (name);
            if (row < 0)
                return;
            sections.mastering().set (row, (float) value);
            markChanged();
            if (name == "on" || name == "mode")
                sendTracks ({});
        }
        else if (strip.kind == StripChoice::master)
        {
            const int row = AnalogBoard::masterIndex (name);
            if (row < 0)
                return;
            sections.master().set (row, (float) value);
            markChanged();
        }
        else if (strip.kind == StripChoice::track)
        {
            auto* track = engine.findTrack (strip.trackId);
            const int row = AnalogBoard::stripIndex (name);
            if (! onBoard (track) || row < 0)
                return;

            double stored = value;
            if (name == "deqKey")
            {
                // A key is another instrument or audio track, or none.
                const int key = std::abs (value) <= 2.0e9 ? (int) std::lround (value) : 0;
                stored = key != 0 && key != track->id && onBoard (engine.findTrack (key)) ? key : 0;
            }
            track->board.settings.set (row, (float) stored);
            markChanged();
        }
        return;
    }

    if (action == "copyConsole")
    {
        engine.copyConsoleToBoard();
        markChanged();
        sendBoardState();
        return;
    }

    if (action == "reset")
    {
        const auto strip = stripFrom (payload["strip"]);
        if (strip.kind == StripChoice::mastering)
        {
            // Everything but whether the section is in, and its mode.
            auto& values = sections.mastering();
            const int onRow = AnalogBoard::masteringIndex ("on");
            const int modeRow = AnalogBoard::masteringIndex ("mode");
            const float on = values.get (onRow), mode = values.get (modeRow);
            values.reset();
            values.set (onRow, on);
            values.set (modeRow, mode);
        }
        else if (strip.kind == StripChoice::master)
        {
            sections.master().reset();
        }
        else if (strip.kind == StripChoice::track)
        {
            auto* track = engine.findTrack (strip.trackId);
            if (track == nullptr)
                return;
            track->board.settings.reset();
        }
        else
        {
            return;
        }
        markChanged();
        sendBoardState();
        return;
    }

    if (action == "resetAll")
    {
        engine.resetBoard();
        markChanged();
        sendBoardState();
        return;
    }

    if (action == "state")
        sendBoardState();
}

bool MainComponent::forBoardControl (const juce::StringArray& target, const StripAction& strip,
                                     const MasterAction& master, const MasteringAction& mastering)
{
    if (target.size() != 3 || target[0] != "board")
        return false;

    const auto& which = target[1];
    const auto& name = target[2];
    auto& sections = engine.boardSections();

    if (which == "mastering")
    {
        const int row = AnalogBoard::masteringIndex (name);
        if (row < 0)
            return false;
        if (mastering)
            mastering (sections.mastering(), row);
        return true;
    }

    // Key choices can't be linked.
    const int stripRow = AnalogBoard::stripIndex (name);
    if (stripRow >= 0 && AnalogBoard::stripTable()[stripRow].kind == BoardParam::track && which != "master")
        return false;

    if (which == "master")
    {
        const int row = AnalogBoard::masterIndex (name);
        if (row < 0)
            return false;
        if (master)
            master (sections.master(), row);
        return true;
    }

    const auto n = decimal (which);
    if (! n || *n < 1 || stripRow < 0)
        return false;

    int counted = 0;
    for (const auto& track : engine.tracks())
        if (onBoard (track.get()) && ++counted == *n)
        {
            if (strip)
                strip (track->board.settings, stripRow);
            return true;
        }

    return false;
}

bool MainComponent::linkIsOnBoard (const juce::StringArray& target)
{
    bool on = false;
    forBoardControl (
        target, [&] (StripValues& v, int row) { on = v.get (row) >= 0.5f; },
        [&] (MasterValues& v, int row) { on = v.get (row) >= 0.5f; },
        [&] (MasteringValues& v, int row) { on = v.get (row) >= 0.5f; });
    return on;
}

void MainComponent::linkSetBoard (const juce::StringArray& target, bool on)
{
    const float value = on ? 1.0f : 0.0f;
    const bool stored = forBoardControl (
        target, [&] (StripValues& v, int row) { v.set (row, value); },
        [&] (MasterValues& v, int row) { v.set (row, value); },
        [&] (MasteringValues& v, int row) { v.set (row, value); });

    // Only a stored value changes the song.
    if (! stored)
        return;
    markChanged();
    boardStateDirty = true;
}

void MainComponent::linkMoveBoard (const juce::StringArray& target, float position)
{
    if (! std::isfinite (position))
        return;

    const float p = juce::jlimit (0.0f, 1.0f, position);
    const bool stored = forBoardControl (
        target, [&] (StripValues& v, int row) { v.set (row, v.table[row].fromPosition (p)); },
        [&] (MasterValues& v, int row) { v.set (row, v.table[row].fromPosition (p)); },
        [&] (MasteringValues& v, int row) { v.set (row, v.table[row].fromPosition (p)); });

    // Only a stored value changes the song.
    if (! stored)
        return;
    markChanged();
    boardStateDirty = true;
}
} // namespace velmor
