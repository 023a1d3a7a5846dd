#include "engine/playback/MidiSequence.h"

#include <algorithm>
#include <cmath>

// Building a sequence: which clips play, how clips with note operators are
// gathered into chains of back-to-back copies (so a note can count its
// passes), the notes' seeds, and the maps through which a new sequence takes
// over the playing state of the one it replaces. The events themselves are
// laid out in MidiSequenceEvents.cpp.

namespace
{
bool clipPlays (const MidiClip& clip)
{
    return ! clip.isAudio() && ! clip.muted;
}

bool notePlays (const MidiClip& clip, const MidiNote& note)
{
    return ! note.muted && note.pitch >= 0 && note.pitch <= 127
        && note.start >= clip.offset && note.start < clip.offset + clip.length;
}

bool hasOperatorNote (const MidiClip& clip)
{
    return std::any_of (clip.notes.begin(), clip.notes.end(), [&clip] (const MidiNote& note)
    {
        return notePlays (clip, note) && ! note.operators.isDefault();
    });
}

// A clip continues a chain when it is the next identical copy: it starts
// where the chain's latest clip ends and holds the same content.
bool continuesChain (const MidiClip& latest, const MidiClip& clip)
{
    return std::abs (latest.start + latest.length - clip.start) < 1.0e-6
        && clip.offset == latest.offset
        && clip.length == latest.length
        && clip.seed == latest.seed
        && clip.notes == latest.notes;
}

struct ChainPlan
{
    std::vector<int> chainOf;     // per clip index: its chain, -1 without operators
    std::vector<int> positionOf;  // per clip index: its place in the chain
    int numChains = 0;
};

ChainPlan planChains (const std::vector<MidiClip>& clips)
{
    const auto numClips = clips.size();
    ChainPlan plan;
    plan.chainOf.assign (numClips, -1);
    plan.positionOf.assign (numClips, 0);

    std::vector<int> withOperators;
    for (size_t i = 0; i < numClips; ++i)
        if (clipPlays (clips[i]) && hasOperatorNote (clips[i]))
            withOperators.push_back (static_cast<int> (i));

    std::stable_sort (withOperators.begin(), withOperators.end(), [&clips] (int a, int b)
    {
        return clips[(size_t) a].start < clips[(size_t) b].start;
    });

    std::vector<int> latestOfChain;

    for (const int index : withOperators)
    {
        const auto& clip = clips[(size_t) index];
        bool joined = false;

        for (size_t chain = 0; chain < latestOfChain.size(); ++chain)
        {
            const int latest = latestOfChain[chain];

            if (continuesChain (clips[(size_t) latest], clip))
            {
                plan.chainOf[(size_t) index] = static_cast<int> (chain);
                plan.positionOf[(size_t) index] = plan.positionOf[(size_t) latest] + 1;
                latestOfChain[chain] = index;
                joined = true;
                break;
            }
        }

        if (! joined)
        {
            plan.chainOf[(size_t) index] = static_cast<int> (latestOfChain.size());
            latestOfChain.push_back (index);
        }
    }

    plan.numChains = static_cast<int> (latestOfChain.size());
    return plan;
}

struct EventBefore
{
    bool operator() (const MidiSequence::Event& a, const MidiSequence::Event& b) const noexcept
    {
        if (a.time != b.time)
            return a.time < b.time;

        return a.order < b.order;
    }
};
} // namespace

//==============================================================================
uint64_t MidiSequence::splitmix64 (uint64_t x) noexcept
{
    uint64_t z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t MidiSequence::noteSeed (double noteStart, int pitch, uint32_t clipSeed) noexcept
{
    // Ticks of 1/3840 quarter note; kept inside the 64-bit range so a wild
    // position still gives a defined seed.
    double ticks = noteStart * 3840.0;
    if (std::isnan (ticks))
        ticks = 0.0;
    ticks = std::clamp (ticks, -9.0e18, 9.0e18);

    const auto position = static_cast<uint64_t> (std::llround (ticks));
    const auto key = static_cast<uint64_t> (static_cast<int64_t> (pitch)) << 40;
    const auto clipPart = static_cast<uint64_t> (clipSeed) * 16777619ull;

    return splitmix64 (splitmix64 (position ^ key) ^ clipPart);
}

//==============================================================================
std::unique_ptr<MidiSequence> MidiSequence::build (const std::vector<MidiClip>& clips,
                                                   int recordingClip,
                                                   const MidiSequence* previous)
{
    auto sequence = std::make_unique<MidiSequence>();
    auto& s = *sequence;

    const auto plan = planChains (clips);

    // A first guess at the sizes; repeats and sampled envelopes may add more.
    size_t expectedEvents = 0;
    size_t expectedEntries = 0;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = clips[i];
        if (! clipPlays (clip))
            continue;

        expectedEvents += 2 * clip.notes.size() + clip.pitchBend.size() + clip.aftertouch.size() + 2;
        for (const auto& envelope : clip.envelopes)
            expectedEvents += envelope.points.size() + 2;
        if (plan.chainOf[i] >= 0)
            expectedEntries += clip.notes.size();
    }
    s.events.reserve (expectedEvents);
    s.notes.reserve (expectedEntries);

    for (size_t index = 0; index < clips.size(); ++index)
    {
        const auto& clip = clips[index];
        if (! clipPlays (clip))
            continue;

        const int chain = plan.chainOf[index];

        for (const auto& note : clip.notes)
        {
            if (! notePlays (clip, note))
                continue;

            int entry = -1;

            if (chain >= 0)
            {
                NoteEntry e;
                e.operators = note.operators;
                e.chain = chain;
                e.clip = static_cast<int32_t> (index);
                e.chainPosition = plan.positionOf[index];
                e.seed = noteSeed (note.start, note.pitch, clip.seed);
                e.pitch = note.pitch;
                entry = static_cast<int> (s.notes.size());
                s.notes.push_back (e);
            }

            addNote (s, clip, note, entry);
        }

        const bool recording = recordingClip != 0 && clip.id == recordingClip;

        if (! recording)
        {
            addControlLane (s, clip, clip.pitchBend, 0xE0);
            addControlLane (s, clip, clip.aftertouch, 0xD0);
        }

        for (const auto& envelope : clip.envelopes)
            addControllerEnvelope (s, clip, envelope);
    }

    std::stable_sort (s.events.begin(), s.events.end(), EventBefore {});

    for (const auto& event : s.events)
    {
        if (event.status == 0xE0)
            s.pitchBends.push_back (event);
        else if (event.status == 0xD0)
            s.pressures.push_back (event);
        else if (event.status == 0xB0)
            s.controllers.push_back (event);
    }

    s.chainStates.assign ((size_t) plan.numChains, ChainState {});
    s.noteStates.assign (s.notes.size(), NoteState {});

    s.clipIds.reserve (clips.size());
    for (const auto& clip : clips)
        s.clipIds.push_back (clip.id);

    if (previous != nullptr)
        s.fillMaps (*previous, plan.numChains);

    return sequence;
}

//==============================================================================
void MidiSequence::fillMaps (const MidiSequence& previous, int numChains)
{
    // The previous entries by (clip id, seed); a stable sort keeps the first
    // entry of equal keys in front, which is the one a match takes.
    struct Key
    {
        int clipId;
        uint64_t seed;
        int index;
    };

    const auto keyLess = [] (const Key& a, const Key& b)
    {
        return a.clipId != b.clipId ? a.clipId < b.clipId : a.seed < b.seed;
    };

    std::vector<Key> previousKeys;
    previousKeys.reserve (previous.notes.size());

    for (size_t j = 0; j < previous.notes.size(); ++j)
    {
        const auto clip = previous.notes[j].clip;
        if (clip >= 0 && (size_t) clip < previous.clipIds.size())
            previousKeys.push_back ({ previous.clipIds[(size_t) clip], previous.notes[j].seed, (int) j });
    }

    std::stable_sort (previousKeys.begin(), previousKeys.end(), keyLess);

    noteMap.assign (notes.size(), -1);
    chainMap.assign ((size_t) numChains, -1);

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const Key wanted { clipIds[(size_t) notes[i].clip], notes[i].seed, 0 };
        const auto found = std::lower_bound (previousKeys.begin(), previousKeys.end(), wanted, keyLess);

        if (found == previousKeys.end() || found->clipId != wanted.clipId || found->seed != wanted.seed)
            continue;

        noteMap[i] = found->index;

        auto& chain = chainMap[(size_t) notes[i].chain];
        if (chain < 0)
            chain = previous.notes[(size_t) found->index].chain;
    }

    // The previous clips' indices here, the first clip of an id winning.
    std::vector<std::pair<int, int>> byId;
    byId.reserve (clipIds.size());
    for (size_t i = 0; i < clipIds.size(); ++i)
        byId.emplace_back (clipIds[i], (int) i);

    std::stable_sort (byId.begin(), byId.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    clipMap.assign (previous.clipIds.size(), -1);

    for (size_t j = 0; j < previous.clipIds.size(); ++j)
    {
        const int id = previous.clipIds[j];
        const auto found = std::lower_bound (byId.begin(), byId.end(), id,
                                             [] (const auto& entry, int value) { return entry.first < value; });

        if (found != byId.end() && found->first == id)
            clipMap[j] = found->second;
    }
}

void MidiSequence::takeStateFrom (const MidiSequence& old)
{
    // Runs under the engine's spin lock: copies only, into lists already sized.
    const auto numNotes = std::min (noteStates.size(), noteMap.size());

    for (size_t i = 0; i < numNotes; ++i)
    {
        const int from = noteMap[i];
        if (from >= 0 && (size_t) from < old.noteStates.size())
            noteStates[i] = old.noteStates[(size_t) from];
    }

    const auto numChains = std::min (chainStates.size(), chainMap.size());

    for (size_t c = 0; c < numChains; ++c)
    {
        const int from = chainMap[c];
        if (from < 0 || (size_t) from >= old.chainStates.size())
            continue;

        auto& state = chainStates[c];
        state = old.chainStates[(size_t) from];
        state.clip = state.clip >= 0 && (size_t) state.clip < clipMap.size() ? clipMap[(size_t) state.clip] : -1;
    }
}
