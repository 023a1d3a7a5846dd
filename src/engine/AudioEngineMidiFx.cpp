#include "engine/AudioEngine.h"

#include "plugins/midifx/MidiFxTrackNotes.h"
#include "song/SongFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

// MIDI FX on instrument tracks. The audio thread runs a track's chain while
// it renders the track under trackLock, so the list changes only under it;
// devices are made before the lock and destroyed after it, and every list
// that takes entries under it has its room reserved beforehand.

namespace
{
// A saved id: a whole number (halves to even), 0 when missing or not a number.
int savedId (const juce::var& value)
{
    const double number = SongFile::numberOr (value, 0.0);
    return (int) std::nearbyint (std::clamp (number, -1.0, (double) INT_MAX - 1.0));
}

// A saved on switch: on unless it is a switch that is off.
bool savedOn (const juce::var& value)
{
    return value.isBool() ? (bool) value : true;
}

bool nearlyEqual (float a, float b)
{
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

int AudioEngine::addMidiFx (int trackId, const juce::String& type, int position, const juce::var& state,
                            const MidiFxMaker& make)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || ! track->isInstrumentTrack() || (int) track->midiFx.slots.size() >= MidiFx::Chain::maxSlots
        || make == nullptr)
        return 0;

    auto slot = std::make_unique<MidiFx::Slot>();
    slot->device = make (type, state);

    if (slot->device == nullptr)
        return 0;

    const int wanted = savedId (state["id"]);
    slot->id = wanted >= 1 && ! midiFxIdInUse (wanted) ? wanted : nextMidiFxId;
    nextMidiFxId = std::max (nextMidiFxId, slot->id + 1);
    slot->on = savedOn (state["on"]);
    slot->wasOn = slot->on.load();

    const int id = slot->id;
    bool added = false;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);

        // A refused slot comes back so that its device is destroyed after the lock.
        if ((int) track->midiFx.slots.size() < MidiFx::Chain::maxSlots)
            added = track->midiFx.insert (std::move (slot), position);
    }

    if (! added)
        return 0;

    markTrackChanged (*track);
    return id;
}

bool AudioEngine::removeMidiFx (int trackId, int deviceId)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return false;

    std::unique_ptr<MidiFx::Slot> removed;
    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        removed = track->midiFx.remove (deviceId);
    }

    if (removed == nullptr)
        return false;

    markTrackChanged (*track);
    return true;
}

bool AudioEngine::moveMidiFx (int trackId, int deviceId, int position)
{
    auto* track = findTrack (trackId);

    if (track == nullptr)
        return false;

    const int from = track->midiFx.indexOf (deviceId);

    if (from < 0)
        return false;

    const int to = std::clamp (position, 0, (int) track->midiFx.slots.size() - 1);

    if (to == from)
        return true;

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        track->midiFx.move (deviceId, to);
    }

    markTrackChanged (*track);
    return true;
}

bool AudioEngine::setMidiFxOn (int trackId, int deviceId, bool on)
{
    auto* slot = findMidiFx (trackId, deviceId);

    if (slot == nullptr)
        return false;

    if (slot->on.exchange (on) != on)
        markTrackChanged (trackId);

    return true;
}

float AudioEngine::setMidiFxParam (int trackId, int deviceId, int index, float value)
{
    auto* slot = findMidiFx (trackId, deviceId);

    if (slot == nullptr)
        return 0.0f;

    const float old = slot->device->param (index);
    const float stored = slot->device->setParam (index, value);

    if (! nearlyEqual (old, stored))
        markTrackChanged (trackId);

    return stored;
}

void AudioEngine::setMidiFxList (int trackId, const juce::var& list, const MidiFxMaker& make)
{
    auto* track = findTrack (trackId);

    if (track == nullptr || ! track->isInstrumentTrack())
        return;

    auto& chain = track->midiFx;
    constexpr int maxSlots = MidiFx::Chain::maxSlots;

    std::vector<int> order;
    order.reserve (maxSlots);
    MidiFx::Chain::SlotList made;
    made.reserve (maxSlots);
    MidiFx::Chain::SlotList leaving;
    leaving.reserve (2 * maxSlots);

    const auto inOrder = [&order] (int id) { return std::find (order.begin(), order.end(), id) != order.end(); };
    const auto madeUses = [&made] (int id)
    {
        return std::any_of (made.begin(), made.end(), [id] (const auto& slot) { return slot->id == id; });
    };

    if (const auto* elements = list.getArray())
    {
        for (const auto& element : *elements)
        {
            if ((int) order.size() >= maxSlots)
                break;

            const int id = savedId (element["id"]);

            // A device the chain holds stays as it plays, only placed.
            if (id >= 1 && chain.find (id) != nullptr)
            {
                if (! inOrder (id))
                    order.push_back (id);

                continue;
            }

            auto device = make != nullptr ? make (element["type"].toString(), element) : nullptr;

            if (device == nullptr)
                continue;

            auto slot = std::make_unique<MidiFx::Slot>();
            slot->device = std::move (device);
            slot->id = id >= 1 && ! midiFxIdInUse (id) && ! madeUses (id) ? id : nextMidiFxId;
            nextMidiFxId = std::max (nextMidiFxId, slot->id + 1);
            slot->on = savedOn (element["on"]);
            slot->wasOn = slot->on.load();

            order.push_back (slot->id);
            made.push_back (std::move (slot));
        }
    }

    {
        const juce::SpinLock::ScopedLockType lock (trackSpinLock);
        chain.setOrder (order, made, leaving);
    }

    // What neither list gave to the chain goes now, after the lock.
    made.clear();
    leaving.clear();
    markTrackChanged (*track);
}

MidiFx::Slot* AudioEngine::findMidiFx (int trackId, int deviceId) const
{
    const auto* track = findTrack (trackId);
    return track != nullptr ? track->midiFx.find (deviceId) : nullptr;
}

bool AudioEngine::midiFxIdInUse (int id) const
{
    return std::any_of (trackList.begin(), trackList.end(),
                        [id] (const auto& track) { return track->midiFx.find (id) != nullptr; });
}

int AudioEngine::replaceMidiFxDevices (const MidiFxReplacer& replace)
{
    if (replace == nullptr)
        return 0;

    size_t entries = 0;
    for (const auto& track : trackList)
        entries += track->midiFx.slots.size();

    std::vector<std::unique_ptr<MidiFx::Device>> replaced;
    replaced.reserve (entries);

    // The ids first: the replacer runs outside the lock and may take its time.
    std::vector<std::pair<int, std::vector<int>>> chains;
    for (const auto& track : trackList)
    {
        std::vector<int> ids;
        for (const auto& slot : track->midiFx.slots)
            ids.push_back (slot->id);

        chains.emplace_back (track->id, std::move (ids));
    }

    int count = 0;

    for (const auto& [trackId, ids] : chains)
    {
        bool swapped = false;

        for (const int id : ids)
        {
            auto* slot = findMidiFx (trackId, id);

            if (slot == nullptr)
                continue;

            auto device = replace (*slot->device);

            if (device == nullptr)
                continue;

            // The track or the entry may have gone while the replacer ran.
            auto* track = findTrack (trackId);
            {
                const juce::SpinLock::ScopedLockType lock (trackSpinLock);

                if (track != nullptr && track->midiFx.find (id) != nullptr && replaced.size() < entries)
                    replaced.push_back (track->midiFx.replaceDevice (id, std::move (device)));
            }

            if (device == nullptr)
            {
                ++count;
                swapped = true;
            }

            device.reset();
        }

        if (swapped)
            markTrackChanged (trackId);
    }

    replaced.clear();
    return count;
}

bool AudioEngine::takeMagentaAnswer (int trackId, int deviceId, const MidiFx::MagentaPhrase& answer)
{
    auto* slot = findMidiFx (trackId, deviceId);
    auto* device = slot != nullptr ? dynamic_cast<MidiFx::MagentaDevice*> (slot->device.get()) : nullptr;

    if (device == nullptr)
        return false;

    auto phrase = answer;
    phrase.count = std::clamp (phrase.count, 0, MidiFx::MagentaPhrase::maxNotes);
    std::stable_sort (phrase.notes.begin(), phrase.notes.begin() + phrase.count,
                      [] (const auto& a, const auto& b) { return a.start < b.start; });

    return device->pushAnswer (phrase);
}

void AudioEngine::takeMagentaRequests (std::vector<MagentaRequest>& list)
{
    for (const auto& track : trackList)
    {
        for (const auto& slot : track->midiFx.slots)
        {
            auto* device = dynamic_cast<MidiFx::MagentaDevice*> (slot->device.get());

            if (device == nullptr)
                continue;

            MagentaRequest request;
            while (device->popRequest (request.phrase))
            {
                request.trackId = track->id;
                request.deviceId = slot->id;
                request.tool = device->toolName;
                request.mode = (int) std::nearbyint (device->param (1));
                request.temperature = device->param (2);
                request.inKey = device->param (3) > 0.5f;
                list.push_back (request);
            }
        }
    }
}

void AudioEngine::applyMidiTool (const std::vector<const MidiFx::Device*>& devices)
{
    auto& notes = MidiFx::trackNotes();
    notes.clearClipNotes();

    for (const auto* device : devices)
    {
        const int followed = device != nullptr ? device->followedTrack() : 0;
        const auto* track = followed >= 1 ? findTrack (followed) : nullptr;

        if (track == nullptr)
            continue;

        // What the track's unmuted MIDI clips play, in song quarter notes, cut at each clip's end.
        std::vector<MidiFx::ClipNote> sounding;
        for (const auto& clip : track->clips)
        {
            if (clip.isAudio() || clip.muted)
                continue;

            const double clipEnd = clip.start + clip.length;

            for (const auto& note : clip.notes)
            {
                if (note.muted || note.start < clip.offset || note.start >= clip.offset + clip.length)
                    continue;

                const double start = note.start + clip.start - clip.offset;
                sounding.push_back ({ note.pitch, start, std::min (clipEnd, start + note.length) });
            }
        }

        notes.setClipNotes (followed, std::move (sounding));
    }
}
