// The transport's message-thread side: requests and settings are single
// atomic stores the audio thread takes at its next block; only a new song
// channel needs the spin lock, and only to swap a pointer.

#include "engine/core/Transport.h"

#include <cmath>

namespace
{
constexpr double maxLoopStart = 999999.9375;
constexpr double maxLoopEnd = 1000000.0;
constexpr double shortestLoop = 0.0625;
} // namespace

Transport::Transport()
    : liveSongChannel (std::make_unique<TempoMap>())
{
    // The pitch-class tables are built on first use; build them here so the
    // audio thread's first bar and chord marks allocate nothing.
    TempoMap::scalePitchClasses ("major");
    TempoMap::chordPitchClasses ({});
}

Transport::~Transport() = default;

//==============================================================================
bool Transport::isPlayingOrAsked() const noexcept
{
    // A pending request is what the transport is about to do; without one,
    // what the audio thread last published.
    const int32_t pending = playRequest.load();
    return pending == 1 || (pending == -1 && playing.load());
}

void Transport::setPlaying (bool play)
{
    if (! play)
        recordOn.store (false);

    playRequest.store (play ? 1 : 0);
}

void Transport::togglePlay()
{
    const bool wasPlaying = isPlayingOrAsked();

    if (wasPlaying)
        recordOn.store (false);

    playRequest.store (wasPlaying ? 0 : 1);
}

void Transport::record()
{
    const bool wasPlaying = isPlayingOrAsked();
    recordOn.store (true);

    if (! wasPlaying)
        recordStartPending.store (true);
}

void Transport::stopRecording()
{
    recordOn.store (false);
}

void Transport::locate (double newPpq)
{
    // Infinity is as unusable a position as NaN: both locate to the start.
    seekRequest.store (std::isfinite (newPpq) && newPpq > 0.0 ? newPpq : 0.0);
}

void Transport::setLoop (bool on, double start, double end)
{
    if (! std::isfinite (start) || ! std::isfinite (end))
        return;

    const double newStart = juce::jlimit (0.0, maxLoopStart, start);
    const double newEnd = juce::jlimit (newStart + shortestLoop, maxLoopEnd, end);

    loopStart.store (newStart);
    loopEnd.store (newEnd);
    loopOn.store (on);
}

void Transport::setMetronome (bool on, float volume)
{
    if (std::isfinite (volume))
        metronomeVolume.store (juce::jlimit (0.0f, 1.0f, volume));

    metronomeOn.store (on);
}

RecordOptions Transport::recordOptions() const
{
    RecordOptions options;
    options.precount = precount.load();
    options.preroll = preroll.load();
    options.postroll = postroll.load();
    options.autopunch = autopunch.load();
    options.precountBars = precountBars.load();
    options.prerollBars = prerollBars.load();
    options.postrollBars = postrollBars.load();
    return options;
}

void Transport::setRecordOptions (const RecordOptions& options)
{
    precount.store (options.precount);
    preroll.store (options.preroll);
    postroll.store (options.postroll);
    autopunch.store (options.autopunch);
    precountBars.store (RecordOptions::clampBars (options.precountBars));
    prerollBars.store (RecordOptions::clampBars (options.prerollBars));
    postrollBars.store (RecordOptions::clampBars (options.postrollBars));
}

//==============================================================================
void Transport::setTempoMap (const TempoMap& map)
{
    if (map.equals (songChannel))
        return;

    songChannel = map;

    // Allocate before the lock and free after it: the audio thread holds the
    // lock for a whole advance and must never wait on the heap.
    auto fresh = std::make_unique<TempoMap> (map);

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (liveSongChannel, fresh);
        songChannelVersion.fetch_add (1);
    }

    fresh.reset();
}

TransportState Transport::getState() const
{
    TransportState state;
    state.playing = playing.load();
    state.ppq = position.load();

    const auto bar = songChannel.barAt (state.ppq);
    state.bpm = songChannel.tempoAt (state.ppq);
    state.numerator = bar.numerator;
    state.denominator = bar.denominator;

    state.loop = loopOn.load();
    state.loopStart = loopStart.load();
    state.loopEnd = loopEnd.load();
    state.metronome = metronomeOn.load();
    state.metronomeVolume = metronomeVolume.load();
    state.recording = recordOn.load();
    state.capturing = capturing.load();
    state.counting = counting.load();
    state.countBeats = countBeats.load();

    state.seconds = songChannel.ppqToSeconds (state.ppq);
    state.bar = bar.index;
    state.barStart = bar.start;
    state.barLength = 4.0 * bar.numerator / bar.denominator;
    state.previousBarStart = bar.index > 0 ? songChannel.barToPpq (bar.index - 1) : 0.0;
    return state;
}
