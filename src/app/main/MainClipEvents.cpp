#include "app/main/MainComponent.h"

#include "app/main/ClipPayloads.h"
#include "app/main/PagePayload.h"
#include "app/main/PageEvents.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"
#include "plugins/host/PluginFactory.h"
#include "plugins/host/PluginFormats.h"
#include "plugins/library/BrowserLibrary.h"
#include "services/settings/Preferences.h"
#include "song/SongFile.h"

#include <cmath>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace velmor
{
namespace
{
using namespace PagePayload;

// A number as the page sent it, not-a-number included (the edits that must
// refuse a non-finite value see it); the fallback when missing or not a number.
double rawNumber (const juce::var& payload, const char* key, double fallback)
{
    if (! has (payload, key))
        return fallback;
    const auto& value = payload[key];
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return (double) value;
    return fallback;
}

// The low 32 bits of a number taken as a 64-bit integer (clamped first).
juce::uint32 low32Bits (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::uint32) (juce::uint64) (juce::int64) value;
    const double number = SongFile::numberOr (value, 0.0);
    const double limit = 9.2e18;
    return (juce::uint32) (juce::uint64) (juce::int64) std::trunc (juce::jlimit (-limit, limit, number));
}

juce::String stepName (const juce::String& op)
{
    static const std::pair<const char*, const char*> names[] = { { "move", "Move" },     { "copy", "Copy" },
                                                                  { "range", "Resize" },  { "split", "Split" },
                                                                  { "delete", "Delete" }, { "add", "Add" },
                                                                  { "audio", "Adjust" },  { "mute", "Mute" } };
    for (const auto& [name, step] : names)
        if (op == name)
            return step;
    return "Edit";
}

std::vector<LanePoint> lanePointsFromVar (const juce::var& list)
{
    std::vector<LanePoint> points;
    if (const auto* elements = list.getArray())
        for (const auto& element : *elements)
            if (const auto* pair = element.getArray(); pair != nullptr && pair->size() >= 2)
                points.push_back ({ SongFile::numberOr ((*pair)[0], 0.0), SongFile::numberOr ((*pair)[1], 0.0) });
    return points;
}

// The clip that "add" describes, or nothing when its offset isn't a number.
std::optional<MidiClip> clipFromEdit (AudioEngine& engine, const juce::var& edit)
{
    MidiClip clip;
    clip.start = number (edit, "start", 0.0);
    clip.length = number (edit, "length", 0.0);
    clip.offset = rawNumber (edit, "offset", 0.0);
    if (! std::isfinite (clip.offset))
        return std::nullopt;

    clip.notes = notesFromVar (edit["notes"]);
    clip.pitchBend = controlPointsFromVar (edit["pitchBend"], -8192, 8191);
    clip.aftertouch = controlPointsFromVar (edit["aftertouch"], 0, 127);
    clip.audioFile = text (edit, "audioFile");
    clip.audioOffset = number (edit, "audioOffset", 0.0);
    clip.audioLength = number (edit, "audioLength", 0.0);
    clip.muted = flag (edit, "muted", false);
    clip.seed = has (edit, "seed") ? low32Bits (edit["seed"]) : 0;
    clip.envelopes = envelopesFromVar (edit["envelopes"], clip.isAudio());

    if (clip.isAudio())
    {
        clip.gain = juce::jlimit (-60.0, 12.0, number (edit, "gain", 0.0));
        clip.fadeIn = std::max (0.0, number (edit, "fadeIn", 0.0));
        clip.fadeOut = std::max (0.0, number (edit, "fadeOut", 0.0));
        if (const int uid = integer (edit, "effectUid", 0); uid > 0)
            clip.effect = engine.currentClipEffect (uid);
        clip.silence = SilenceSettings::fromVar (edit["silence"]);

        const auto sourceFile = text (edit, "sourceFile");
        const double sourceLength = number (edit, "sourceLength", 0.0);
        if (sourceFile.isNotEmpty() && sourceLength > 0.0)
        {
            clip.sourceFile = sourceFile;
            clip.sourceOffset = std::max (0.0, number (edit, "sourceOffset", 0.0));
            clip.sourceLength = sourceLength;
            clip.sourceTempo = juce::jlimit (0.0, 400.0, number (edit, "sourceTempo", 0.0));
            clip.pitch = juce::jlimit (-24.0, 24.0, number (edit, "pitch", 0.0));
            clip.reversed = flag (edit, "reversed", false);
            clip.followTempo = flag (edit, "followTempo", false) && clip.sourceTempo > 0.0;
            clip.warp = SongFile::readWarp (edit["warp"]);
        }
    }

    return clip;
}
} // namespace

//==============================================================================
Preferences& MainComponent::preferences()
{
    if (preferencesRecord == nullptr)
        preferencesRecord = std::make_shared<Preferences> (Preferences::settingsFile());
    return *preferencesRecord;
}

void MainComponent::applyClipEdits (const juce::var& edits, const juce::String& labelText)
{
    const auto* list = edits.getArray();
    if (list == nullptr || list->isEmpty())
        return;

    const auto label = labelText.substring (0, 60);

    std::vector<int> trackIds;
    juce::String firstOp;
    for (const auto& edit : *list)
    {
        const int trackId = integer (edit, "trackId", 0);
        trackIds.push_back (trackId);
        trackIds.push_back (integer (edit, "toTrackId", trackId));
        if (firstOp.isEmpty())
            firstOp = text (edit, "op");
    }
    const int editCount = list->size();

    const auto before = engine.clipsOf (trackIds);
    const bool followAutomation = preferences().trackOption ("automationFollowsEvents");

    std::vector<std::pair<int, int>> touched;
    std::vector<ClipMove> moves;
    juce::String message;
    bool changed = false;

    for (const auto& edit : *list)
    {
        const auto op = text (edit, "op");
        const int trackId = integer (edit, "trackId", 0);
        const int clipId = integer (edit, "clipId", 0);
        const int toTrackId = integer (edit, "toTrackId", trackId);

        std::optional<ClipMove> candidate;
        if (followAutomation && (op == "move" || op == "copy"))
            for (const auto& clip : engine.getClips (trackId))
                if (clip.id == clipId)
                    candidate = ClipMove { trackId, toTrackId, clip.start, clip.start + clip.length, 0.0, op == "copy" };

        bool ok = false;

        if (op == "move")
        {
            ok = engine.moveClip (trackId, clipId, toTrackId, number (edit, "start", -1.0));
            if (ok)
                touched.push_back ({ toTrackId, clipId });
        }
        else if (op == "copy")
        {
            const int copyId = engine.copyClip (trackId, clipId, toTrackId, number (edit, "start", -1.0));
            ok = copyId != 0;
            if (ok)
                touched.push_back ({ toTrackId, copyId });
        }
        else if (op == "range")
        {
            double start = number (edit, "start", -1.0);
            double length = number (edit, "length", 0.0);
            const auto zeroEdge = text (edit, "zeroEdge");
            if (zeroEdge == "start")
            {
                const double snapped = snapToZeroCrossing (trackId, clipId, start);
                length += start - snapped;
                start = snapped;
            }
            else if (zeroEdge == "end")
            {
                length = snapToZeroCrossing (trackId, clipId, start + length) - start;
            }

            ok = length > 0.0 && engine.resizeClip (trackId, clipId, start, length);
            if (ok)
                touched.push_back ({ trackId, clipId });
        }
        else if (op == "split")
        {
            double at = number (edit, "at", -1.0);
            if (flag (edit, "zeroCross", false))
                at = snapToZeroCrossing (trackId, clipId, at);
            ok = engine.splitClip (trackId, clipId, at) != 0;
        }
        else if (op == "delete")
        {
            ok = engine.deleteClip (trackId, clipId);
        }
        else if (op == "audio")
        {
            ok = engine.setClipGainAndFades (trackId, clipId, rawNumber (edit, "gain", 0.0),
                                             rawNumber (edit, "fadeIn", 0.0), rawNumber (edit, "fadeOut", 0.0));
        }
        else if (op == "mute")
        {
            ok = engine.muteClip (trackId, clipId, flag (edit, "muted", true));
        }
        else if (op == "stripSilence")
        {
            juce::String sentence;
            ok = stripSilence (trackId, clipId, SilenceSettings::fromVar (edit["silence"]), sentence);
            if (! ok && sentence.isNotEmpty())
                message = sentence;
        }
        else if (op == "envelope")
        {
            ok = engine.setClipEnvelope (trackId, clipId, text (edit, "key"), lanePointsFromVar (edit["points"]));
        }
        else if (op == "silence")
        {
            ok = engine.setClipSilence (trackId, clipId, SilenceSettings::fromVar (edit["silence"]));
        }
        else if (op == "effect")
        {
            if (flag (edit, "remove", false))
            {
                ok = engine.removeClipEffect (trackId, clipId);
            }
            else
            {
                const auto file = text (edit, "file");
                const auto pluginId = text (edit, "pluginId");
                // Outside plugins load only from files this run trusts.
                juce::String sentence;
                if (! BuiltinPlugins::isBuiltinId (pluginId) && file.isNotEmpty() && ! library().isTrusted (file))
                    sentence = notAllowedMessage (file);
                else
                    sentence = engine.setClipEffect (trackId, clipId, file, pluginId);

                ok = sentence.isEmpty();
                if (! ok)
                    message = sentence;
            }
        }
        else if (op == "notes")
        {
            std::optional<std::array<double, 3>> region;
            if (has (edit, "start") && has (edit, "length"))
                region = std::array<double, 3> { number (edit, "start", 0.0), number (edit, "length", 0.0),
                                                 number (edit, "offset", 0.0) };
            ok = engine.setClipNotes (trackId, clipId, notesFromVar (edit["notes"]), region);
        }
        else if (op == "add")
        {
            if (auto clip = clipFromEdit (engine, edit))
            {
                const int newId = engine.addClip (trackId, std::move (*clip), false);
                ok = newId != 0;
                if (ok)
                    touched.push_back ({ trackId, newId });
            }
        }

        if (! ok)
            continue;

        changed = true;

        if (candidate.has_value() && ! touched.empty())
        {
            const auto [placedTrack, placedClip] = touched.back();
            for (const auto& clip : engine.getClips (placedTrack))
                if (clip.id == placedClip)
                {
                    candidate->shift = clip.start - candidate->start;
                    moves.push_back (*candidate);
                }
        }
    }

    if (! changed)
    {
        if (message.isNotEmpty())
            sendTracks (message);
        return;
    }

    if (preferences().trackOption ("noOverlap"))
        trimOverlaps (touched);

    const auto name = label.isNotEmpty() ? label : stepName (firstOp) + (editCount == 1 ? " Clip" : " Clips");
    performEdit (name, std::make_unique<Edits::ClipsChanged> (engine, before, engine.clipsOf (trackIds)), false);

    if (followAutomation && ! moves.empty())
        moveAutomationWithClips (moves);

    sendTracks ({});
}

void MainComponent::commitClipNotes (const juce::var& payload)
{
    std::optional<std::array<double, 3>> placement;
    if (has (payload, "start") && has (payload, "length"))
        placement = std::array<double, 3> { number (payload, "start", 0.0), number (payload, "length", 0.0),
                                            number (payload, "offset", 0.0) };

    const int trackId = integer (payload, "trackId", 0);
    auto before = engine.clipsOf ({ trackId });

    std::optional<std::vector<ControlPoint>> pitchBend, aftertouch;
    if (has (payload, "pitchBend"))
        pitchBend = controlPointsFromVar (payload["pitchBend"], -8192, 8191);
    if (has (payload, "aftertouch"))
        aftertouch = controlPointsFromVar (payload["aftertouch"], 0, 127);

    std::optional<uint32_t> seed;
    if (has (payload, "seed"))
        seed = low32Bits (payload["seed"]);

    auto notes = notesFromVar (payload["notes"]);
    const int clipId = integer (payload, "clipId", 0);

    if (! engine.setClipNotes (trackId, clipId, std::move (notes), placement, std::move (pitchBend),
                               std::move (aftertouch), seed))
        return;

    const auto name = label (payload);
    performEdit (name.isNotEmpty() ? name : juce::String ("Edit Notes"),
                 std::make_unique<Edits::ClipsChanged> (engine, std::move (before), engine.clipsOf ({ trackId })),
                 false);
    sendTracks ({});
}

void MainComponent::deleteClipFromPage (int trackId, int clipId)
{
    auto before = engine.clipsOf ({ trackId });
    if (! engine.deleteClip (trackId, clipId))
        return;

    performEdit ("Delete Clip",
                 std::make_unique<Edits::ClipsChanged> (engine, std::move (before), engine.clipsOf ({ trackId })),
                 false);
    sendTracks ({});
}

//==============================================================================
double MainComponent::snapToZeroCrossing (int trackId, int clipId, double position)
{
    if (! std::isfinite (position))
        return position;

    std::optional<MidiClip> clip;
    for (auto& c : engine.getClips (trackId))
        if (c.id == clipId && c.isAudio())
            clip = std::move (c);
    if (! clip)
        return position;

    juce::String error;
    const auto data = engine.audioMedia().read (clip->audioFile, engine.deviceSampleRate(), error);
    if (data == nullptr || ! (data->sampleRate > 0.0) || data->numChannels() < 1)
        return position;

    const double rate = data->sampleRate;
    const auto& map = engine.transport().getTempoMap();
    const double clipStart = map.ppqToSeconds (clip->start);
    const double seconds = map.ppqToSeconds (position);
    const double index = std::round ((seconds + clip->audioOffset - clipStart) * rate);
    if (! std::isfinite (index))
        return position;

    const auto frames = (juce::int64) data->numFrames();
    const auto here = (juce::int64) juce::jlimit (-1.0e15, 1.0e15, index);
    const auto reach = (juce::int64) (rate * 0.01);

    const auto sumAt = [&data] (juce::int64 frame) {
        double sum = 0.0;
        for (int ch = 0; ch < data->numChannels(); ++ch)
            sum += data->samples.getSample (ch, (int) frame);
        return sum;
    };

    for (juce::int64 i = 0; i <= reach; ++i)
    {
        for (const auto m : { here + i, here - i })
        {
            if (m >= 1 && m < frames)
            {
                const double a = sumAt (m - 1), b = sumAt (m);
                if ((a <= 0.0) != (b <= 0.0))
                    return map.secondsToPpq ((double) m / rate + clipStart - clip->audioOffset);
            }
            if (i == 0)
                break;
        }
    }

    return position;
}

//==============================================================================
// The page events of clip edits, import, fine peaks, the file browser and take events.
PageBridge::Options MainComponent::withClipEvents (PageBridge::Options options)
{
    options = listen (options, "setClipNotes", [] (MainComponent& main, const juce::var& payload) {
        main.commitClipNotes (payload);
    });
    options = listen (options, "clipEdits", [] (MainComponent& main, const juce::var& payload) {
        main.applyClipEdits (payload["edits"], label (payload));
    });
    options = listen (options, "deleteClip", [] (MainComponent& main, const juce::var& payload) {
        main.deleteClipFromPage (integer (payload, "trackId", 0), integer (payload, "clipId", 0));
    });
    options = listen (options, "listFolder", [] (MainComponent& main, const juce::var& payload) {
        main.sendFolderListing (text (payload, "path"));
    });
    options = listen (options, "chooseFilesFolder", [] (MainComponent& main, const juce::var&) { main.chooseFilesFolder(); });
    options = listen (options, "audioFileInfo", [] (MainComponent& main, const juce::var& payload) {
        main.sendAudioFileInfo (text (payload, "path"));
    });
    options = listen (options, "importAudio", [] (MainComponent& main, const juce::var& payload) {
        const auto path = text (payload, "file");
        main.importAudio (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File(),
                          integer (payload, "trackId", 0), number (payload, "start", 0.0));
        main.sendTracks ({});
    });
    options = listen (options, "audioPeaksFine", [] (MainComponent& main, const juce::var& payload) {
        main.sendAudioPeaksFine (text (payload, "file"));
    });
    return options;
}
} // namespace velmor
