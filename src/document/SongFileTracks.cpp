#include "document/SongDocument.h"

#include "engine/AudioEngine.h"
#include "song/AutomationLane.h"
#include "song/MidiClip.h"
#include "song/ParameterSets.h"

#include <cmath>
#include <limits>

namespace
{
using SongFile::numberOr;

int toInt (double value)
{
    return SongFile::truncatedInt (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

int positionOf (const AudioEngine& engine, int trackId)
{
    const auto& tracks = engine.tracks();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i]->id == trackId)
            return (int) i;
    return -1;
}

int insertPositionIn (const InsertChain& chain, int insertId)
{
    for (size_t i = 0; i < chain.slots.size(); ++i)
        if (chain.slots[i] != nullptr && chain.slots[i]->id == insertId)
            return (int) i;
    return -1;
}

const InsertChain* chainOf (const AudioEngine& engine, int channel)
{
    if (channel == 0)
        return &engine.mainInserts();
    const auto* track = engine.findTrack (channel);
    return track != nullptr ? &track->inserts : nullptr;
}

std::vector<int> currentInsertIds (const AudioEngine& engine, int channel)
{
    std::vector<int> ids;
    if (const auto* chain = chainOf (engine, channel))
        for (const auto& slot : chain->slots)
            ids.push_back (slot != nullptr && slot->plugin != nullptr ? slot->id : 0);
    return ids;
}

// The ids of the inserts a track's file object holds, in "inserts" order:
// what the song's first pass read, else the chain as it stands.
std::vector<int> insertIdsOf (const AudioEngine& engine, int channel, const SongFile::InsertIds* insertIds)
{
    if (insertIds != nullptr)
    {
        const auto found = insertIds->find (channel);
        if (found != insertIds->end())
            return found->second;
    }
    return currentInsertIds (engine, channel);
}

// "track:" + id written as "track:" + position; entries whose track is gone are left out.
juce::var routingIdsToPositions (const AudioEngine& engine, const juce::StringArray& ids)
{
    juce::Array<juce::var> list;

    for (const auto& entry : ids)
    {
        if (entry.startsWith ("track:"))
        {
            const int position = positionOf (engine, entry.substring (6).trim().getIntValue());
            if (position >= 0)
                list.add ("track:" + juce::String (position));
        }
        else
        {
            list.add (entry);
        }
    }

    return list;
}

// The decimal integer at the start of the text after "track:" (blanks and a
// sign allowed; 0 when there is none), without overflow.
int leadingInt (const juce::String& text)
{
    auto t = text.trimStart();
    bool negative = false;
    if (t.startsWithChar ('-') || t.startsWithChar ('+'))
    {
        negative = t.startsWithChar ('-');
        t = t.substring (1);
    }

    juce::int64 value = 0;
    for (auto c : t)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            return negative ? -1 : std::numeric_limits<int>::max();
    }
    return (int) (negative ? -value : value);
}

bool validPosition (int position, const std::vector<int>& list)
{
    return position >= 0 && position < (int) list.size();
}

juce::String colourText (uint32_t colour)
{
    return juce::String::toHexString ((juce::int64) colour).toLowerCase().paddedLeft ('0', 8);
}

bool readColour (const juce::var& value, uint32_t& colour)
{
    if (! value.isString())
        return false;
    const auto text = value.toString();
    if (text.length() != 8 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return false;
    colour = (uint32_t) text.getHexValue64();
    return true;
}

int stripRowOf (const char* name)
{
    return AnalogBoard::rowIndex (AnalogBoard::stripTable(), AnalogBoard::stripRows, name);
}

juce::String reasonClipRefused (const Track& track, const MidiClip& clip)
{
    if (clip.isAudio() != track.isAudioTrack())
        return clip.isAudio() ? "an audio clip doesn't fit this kind of track." : "a MIDI clip doesn't fit an audio track.";
    if (clip.isAudio() && ! (std::isfinite (clip.audioLength) && clip.audioLength > 0.0))
        return "its audio length isn't positive.";
    if (! (std::isfinite (clip.length) && clip.length > 0.0))
        return "its length isn't positive.";
    return "the track refused it.";
}
} // namespace

namespace SongFile
{
juce::var writeTrack (const AudioEngine& engine, Track& track, const juce::String& songFile, bool withIds)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    auto* o = object.get();
    const bool instrumentOrAudio = track.isInstrumentTrack() || track.isAudioTrack();
    const auto insertIds = currentInsertIds (engine, track.id);

    o->setProperty ("kind", Track::kindName (track.kind));
    o->setProperty ("autoMode", automationModeName ((int) track.autoMode.load()));
    if (withIds)
        o->setProperty ("id", track.id);
    o->setProperty ("automation", writeAutomation (track.automation, insertIds, withIds));
    o->setProperty ("input", track.input);

    if (track.isAudioTrack())
    {
        o->setProperty ("mono", track.mono.load());

        if (const auto choir = engine.choirSettingsOf (track.id))
        {
            auto json = choir->toVar();
            if (auto* c = json.getDynamicObject())
                c->setProperty ("chordTrack", choir->chordTrack != 0 ? positionOf (engine, choir->chordTrack) : -1);
            o->setProperty ("choir", json);
        }
    }

    if (track.isFrozen())
    {
        o->setProperty ("frozen", storedPath (track.frozenFile, songFile));
        o->setProperty ("frozenDry", track.frozenDry);
    }

    o->setProperty ("output", track.output);
    o->setProperty ("name", track.name);
    o->setProperty ("nameIsAutomatic", track.nameIsAutomatic);
    o->setProperty ("colour", colourText (track.colour));
    const auto volume = track.volume.load();
    const auto pan = track.pan.load();
    o->setProperty ("volume", std::isfinite (volume) ? (double) volume : 0.0);
    o->setProperty ("pan", std::isfinite (pan) ? (double) pan : 0.0);
    o->setProperty ("mute", track.mute.load());
    o->setProperty ("solo", track.solo.load());
    o->setProperty ("polarity", track.polarity.load());

    if (track.drumMap.isObject())
        o->setProperty ("drumMap", track.drumMap.clone());

    if (const auto kept = writeKept (track.kept, songFile); kept.size() > 0)
        o->setProperty ("kept", kept);

    o->setProperty ("monitor", track.monitor.load());
    o->setProperty ("monitorDecided", track.monitorDecided);
    o->setProperty ("recordArm", track.recordArm.load());
    o->setProperty ("instrument", track.instrument != nullptr ? writePlugin (*track.instrument) : juce::var());

    if (track.instrument != nullptr && track.instrumentOff.load())
        o->setProperty ("instrumentOff", true);

    o->setProperty ("inserts", writeInserts (track.inserts, withIds));

    if (! track.midiFx.slots.empty())
        o->setProperty ("midiFx", engine.midiFxState (track.id));

    juce::Array<juce::var> sends;

    for (const auto& send : track.sends)
    {
        auto s = juce::DynamicObject::Ptr (new juce::DynamicObject());
        s->setProperty ("sidechain", send.sidechain);
        s->setProperty ("level", std::isfinite (send.level) ? (double) send.level : 0.0);
        s->setProperty ("on", send.on);

        if (withIds)
        {
            s->setProperty ("targetId", send.target);
            s->setProperty ("slot", (juce::int64) send.slot);
        }

        bool keep = true;

        if (send.sidechain && send.target == 0)
        {
            const int position = insertPositionIn (engine.mainInserts(), (int) send.slot);
            if (position >= 0)
            {
                s->setProperty ("main", true);
                s->setProperty ("insert", position);
            }
            else
            {
                keep = withIds;
            }
        }
        else
        {
            const int position = positionOf (engine, send.target);

            if (position < 0)
            {
                keep = withIds;
            }
            else
            {
                s->setProperty ("track", position);

                if (send.sidechain)
                {
                    if (send.slot == 0)
                        s->setProperty ("insert", -1);
                    else if (const auto* target = engine.findTrack (send.target))
                    {
                        const int insert = insertPositionIn (target->inserts, (int) send.slot);
                        if (insert >= 0)
                            s->setProperty ("insert", insert);
                        else
                            keep = withIds;
                    }
                }
            }
        }

        if (keep)
            sends.add (juce::var (s.get()));
    }

    o->setProperty ("sends", sends);
    o->setProperty ("height", track.height);

    if (instrumentOrAudio)
    {
        auto board = AnalogBoard::toVar (track.board.settings, false);
        board.getDynamicObject()->removeProperty ("deqKey");
        if (board.getDynamicObject()->getProperties().size() > 0)
            o->setProperty ("board", board);

        const int keyTrack = track.board.keyTrack();
        if (keyTrack != 0 && keyTrack != track.id)
            if (const int position = positionOf (engine, keyTrack); position >= 0)
                o->setProperty ("boardKey", position);

        const auto liveValues = AnalogBoard::toVar (track.liveShowChannel.values, false);
        const bool channelOn = track.liveChannel.load();
        if (channelOn || liveValues.getDynamicObject()->getProperties().size() > 0)
        {
            auto live = juce::DynamicObject::Ptr (new juce::DynamicObject());
            live->setProperty ("channel", channelOn);
            live->setProperty ("values", liveValues);
            o->setProperty ("live", juce::var (live.get()));
        }
    }

    if (const int bus = engine.busOf (track.id); bus != 0)
        if (const int position = positionOf (engine, bus); position >= 0)
            o->setProperty ("bus", position);

    o->setProperty ("midiInputs", routingIdsToPositions (engine, track.midiInputs));

    if (track.isAudioTrack())
        o->setProperty ("sources", routingIdsToPositions (engine, engine.trackInputIds (track.id)));

    juce::Array<juce::var> clips;
    for (const auto& clip : track.clips)
    {
        auto c = writeClip (clip, songFile);
        if (withIds)
            c.getDynamicObject()->setProperty ("id", clip.id);
        clips.add (c);
    }
    o->setProperty ("clips", clips);

    return juce::var (object.get());
}

int readTrack (AudioEngine& engine, const juce::var& object, juce::StringArray& problems, const juce::String& songFile,
               bool& monitor, bool withIds, std::vector<int>* insertIdsOut)
{
    const auto kindText = object.getProperty ("kind", {}).toString();
    const auto kind = kindText == "audio" ? TrackKind::audio
                    : kindText == "fx"    ? TrackKind::fx
                    : kindText == "bus"   ? TrackKind::bus
                                          : TrackKind::instrument;
    const int wanted = withIds ? truncatedInt (numberOr (object.getProperty ("id", {}), 0.0), 0,
                                               std::numeric_limits<int>::max())
                               : 0;
    const int id = engine.addTrack (kind, wanted);
    auto* track = engine.findTrack (id);

    if (track == nullptr)
        return 0;

    if (track->isAudioTrack())
    {
        const int input = toInt (numberOr (object.getProperty ("input", {}), 0.0));
        engine.setInputChannel (id, input);

        bool mono = false;
        if (object.hasProperty ("mono"))
            mono = (bool) object.getProperty ("mono", false);
        else
        {
            const auto& inputs = engine.ioRouting().inputs();
            mono = input >= 0 && input < (int) inputs.size() && inputs[(size_t) input].right < 0
                && ! inputs[(size_t) input].also.empty();
        }
        engine.setMono (id, mono);

        if (object.getProperty ("choir", {}).isObject())
            engine.setChoir (id, ChoirSettings::fromVar (object.getProperty ("choir", {})));
    }

    engine.setOutput (id, toInt (numberOr (object.getProperty ("output", {}), 0.0)));

    if (object.getProperty ("instrument", {}).isObject())
    {
        readPlugin (engine, id, object.getProperty ("instrument", {}), problems, 0);
        if (track->instrument != nullptr)
            track->instrumentOff.store ((bool) object.getProperty ("instrumentOff", false));
    }

    const auto insertIds = readInserts (engine, id, object.getProperty ("inserts", {}), problems, withIds);
    if (insertIdsOut != nullptr)
        *insertIdsOut = insertIds;

    if (const auto midiFx = object.getProperty ("midiFx", {}); midiFx.isArray())
    {
        engine.setMidiFxList (id, midiFx);
        if ((int) track->midiFx.slots.size() < midiFx.size())
            problems.add ("Some MIDI FX on \"" + object.getProperty ("name", {}).toString()
                          + "\" aren't in this Velmor: they were left out.");
    }

    if (const auto name = object.getProperty ("name", {}).toString(); name.isNotEmpty())
        engine.renameTrack (id, name);
    track->nameIsAutomatic = (bool) object.getProperty ("nameIsAutomatic", false);

    if (uint32_t colour = 0; readColour (object.getProperty ("colour", {}), colour))
        track->colour = colour;

    track->volume.store ((float) juce::jlimit (-144.0, 10.0, numberOr (object.getProperty ("volume", {}), 0.0)));
    track->pan.store ((float) juce::jlimit (-1.0, 1.0, numberOr (object.getProperty ("pan", {}), 0.0)));
    track->mute.store ((bool) object.getProperty ("mute", false));
    track->solo.store ((bool) object.getProperty ("solo", false));
    track->polarity.store ((bool) object.getProperty ("polarity", false));
    track->setDrumMap (object.getProperty ("drumMap", {}));
    track->kept = readKept (object.getProperty ("kept", {}), songFile, &problems);

    monitor = (bool) object.getProperty ("monitor", false);
    track->monitorDecided = object.hasProperty ("monitorDecided") ? (bool) object.getProperty ("monitorDecided", false)
                                                                  : track->instrument != nullptr;
    engine.setRecordArm (id, (bool) object.getProperty ("recordArm", false));

    if (const auto lanes = object.getProperty ("automation", {}); lanes.isArray())
        engine.setAutomation (id, readAutomation (lanes, insertIds, withIds));
    else
        engine.setAutomation (id, {});

    engine.setAutomationMode (id, automationModeFromName (object.getProperty ("autoMode", {}).toString()));

    if (const auto board = object.getProperty ("board", {}); board.isObject())
    {
        AnalogBoard::applyVar (track->board.settings, board, true);
        engine.markTrackChanged (*track);
    }

    if (! track->isFxOrBus())
    {
        if (const auto live = object.getProperty ("live", {}); live.isObject())
        {
            AnalogBoard::applyVar (track->liveShowChannel.values, live.getProperty ("values", {}), true);
            engine.setLiveChannel (id, (bool) live.getProperty ("channel", false));
        }
    }

    if (const auto* clips = object.getProperty ("clips", {}).getArray())
    {
        for (const auto& element : *clips)
        {
            auto clip = readClip (element, songFile);

            if (clip.audioFile.isNotEmpty()
                && ! (clip.audioFile.startsWithChar ('/') && juce::File (clip.audioFile).existsAsFile()))
                problems.add ("An audio file is missing: " + clip.audioFile);

            if (withIds)
                clip.id = truncatedInt (numberOr (element.getProperty ("id", {}), 0.0), 0,
                                        std::numeric_limits<int>::max());

            const auto reason = reasonClipRefused (*track, clip);

            if (engine.addClip (id, std::move (clip), withIds) == 0)
                problems.add ("A clip on \"" + track->name + "\" was left out: " + reason);
        }
    }

    return id;
}

void readTrackLinks (AudioEngine& engine, int trackId, const juce::var& object, const std::vector<int>& ids,
                     const InsertIds* insertIds, bool withIds)
{
    auto* track = engine.findTrack (trackId);

    if (track == nullptr)
        return;

    track->height = truncatedInt (numberOr (object.getProperty ("height", {}), 0.0), 0, 1000);

    if (const auto choir = object.getProperty ("choir", {}); choir.isObject())
    {
        if (auto settings = engine.choirSettingsOf (trackId))
        {
            const int position = toInt (numberOr (choir.getProperty ("chordTrack", {}), -1.0));
            settings->chordTrack = validPosition (position, ids) ? ids[(size_t) position] : 0;
            engine.setChoir (trackId, *settings);
        }
    }

    if (object.hasProperty ("boardKey"))
    {
        const int position = toInt (numberOr (object.getProperty ("boardKey", {}), -1.0));

        if (validPosition (position, ids) && ! track->isFxOrBus() && ids[(size_t) position] != trackId)
        {
            track->board.settings.set (stripRowOf ("deqKey"), (float) ids[(size_t) position]);
            engine.markTrackChanged (*track);
        }
    }

    if (object.hasProperty ("bus"))
    {
        const int position = toInt (numberOr (object.getProperty ("bus", {}), -1.0));
        if (validPosition (position, ids))
            engine.setBus (trackId, ids[(size_t) position]);
    }

    auto takeEntries = [&] (const juce::var& list, bool sources)
    {
        juce::StringArray taken;
        for (const auto& element : *list.getArray())
        {
            const auto text = element.toString();

            if (text.startsWith ("track:"))
            {
                const int position = leadingInt (text.substring (6));
                if (validPosition (position, ids))
                    taken.add ("track:" + juce::String (ids[(size_t) position]));
            }
            else if (! sources || text.startsWith ("input:"))
            {
                taken.add (text);
            }
        }
        return taken;
    };

    if (const auto inputs = object.getProperty ("midiInputs", {}); inputs.isArray())
        engine.setMidiInputs (trackId, takeEntries (inputs, false));

    if (const auto sources = object.getProperty ("sources", {}); sources.isArray())
        engine.setTrackInput (trackId, takeEntries (sources, true));

    if (const auto* list = object.getProperty ("sends", {}).getArray())
    {
        std::vector<Send> sends;

        for (const auto& element : *list)
        {
            Send send;
            send.id = (int) sends.size() + 1;
            send.sidechain = (bool) element.getProperty ("sidechain", false);
            send.level = (float) numberOr (element.getProperty ("level", {}), 0.0);
            send.on = (bool) element.getProperty ("on", true);
            int target = 0, slot = 0;

            if (withIds && element.hasProperty ("targetId"))
            {
                target = toInt (numberOr (element.getProperty ("targetId", {}), 0.0));
                slot = toInt (numberOr (element.getProperty ("slot", {}), 0.0));
            }
            else
            {
                const int insertPos = toInt (numberOr (element.getProperty ("insert", {}), -2.0));

                if ((bool) element.getProperty ("main", false))
                {
                    const auto mainIds = insertIdsOf (engine, 0, insertIds);
                    if (insertPos < 0 || insertPos >= (int) mainIds.size())
                        continue;
                    slot = mainIds[(size_t) insertPos];
                    if (slot < 1)
                        continue;
                    target = 0;
                }
                else
                {
                    const int position = toInt (numberOr (element.getProperty ("track", {}), -1.0));
                    if (! validPosition (position, ids))
                        continue;
                    target = ids[(size_t) position];

                    if (send.sidechain)
                    {
                        if (insertPos == -1)
                            slot = 0;
                        else if (insertPos >= 0)
                        {
                            const auto targetIds = engine.findTrack (target) != nullptr
                                                       ? insertIdsOf (engine, target, insertIds)
                                                       : std::vector<int>();
                            slot = insertPos < (int) targetIds.size() ? targetIds[(size_t) insertPos] : 0;
                            if (slot < 1)
                                continue;
                        }
                        else
                            continue;
                    }
                }
            }

            send.target = target;
            send.slot = (uint32_t) std::max (slot, 0);
            sends.push_back (send);
        }

        engine.setSends (trackId, std::move (sends));
    }
    else
    {
        engine.setSends (trackId, {});
    }
}
} // namespace SongFile
