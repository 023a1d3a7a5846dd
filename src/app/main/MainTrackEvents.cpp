#include "app/main/MainComponent.h"

#include "app/main/PageEvents.h"
#include "app/main/PagePayload.h"
#include "document/Edits.h"
#include "engine/AudioEngine.h"

#include <algorithm>

namespace velmor
{
using namespace PagePayload;

namespace
{
int indexIn (const std::vector<int>& ids, int id)
{
    const auto found = std::find (ids.begin(), ids.end(), id);
    return found != ids.end() ? (int) (found - ids.begin()) : -1;
}

// Same number of sends, each pair with the same id, level and on.
bool sameSends (const std::vector<Send>& a, const std::vector<Send>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const Send& x, const Send& y) {
        return x.id == y.id && x.level == y.level && x.on == y.on;
    });
}

using Body = std::function<void (MainComponent&, const juce::var&)>;

// The track handlers' page events whose bodies call a handler with a fixed action.
Body tracksAction (const char* action)
{
    return [action] (MainComponent& main, const juce::var& payload) { main.handleTracks (action, payload); };
}
} // namespace

// The page events of the console, the track list, the mixer strip and the
// FX chain: sends and FX channels, adding, removing and selecting tracks,
// track settings, Main's fader, and the plugins on each channel.
PageBridge::Options MainComponent::withTrackEvents (PageBridge::Options options)
{
    options = listen (options, "addFxChannel", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int fxId = engine.addTrack (2, 0);
        main.performEdit ("Add FX Channel",
                          std::make_unique<Edits::TrackAdded> (engine, fxId, indexIn (engine.trackIds(), fxId)), false);

        if (const int from = integer (payload, "from", 0); from != 0)
        {
            const auto before = engine.getSends (from);
            Send send;
            send.sidechain = false;
            send.target = fxId;
            send.slot = 0;
            send.level = 0.0f;
            send.on = true;

            if (engine.addSend (from, send) != 0)
                main.performEdit ({}, std::make_unique<Edits::SendsChanged> (engine, from, before, engine.getSends (from)),
                                  true);
        }

        main.sendTracks ({});
    });

    options = listen (options, "addSend", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int trackId = integer (payload, "trackId", 0);
        const auto before = engine.getSends (trackId);

        Send send;
        send.sidechain = flag (payload, "sidechain", false);
        send.target = integer (payload, "target", 0);
        send.slot = (uint32_t) std::max (0, integer (payload, "slot", 0));
        send.level = 0.0f;
        send.on = true;

        if (engine.addSend (trackId, send) != 0)
        {
            auto after = engine.getSends (trackId);
            // An equal send already there is answered without a new one.
            if (after.size() > before.size())
                main.performEdit (send.sidechain ? "Add Sidechain Send" : "Add Send",
                                  std::make_unique<Edits::SendsChanged> (engine, trackId, before, std::move (after)),
                                  false);
        }

        main.sendTracks ({});
    });

    options = listen (options, "setSend", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int trackId = integer (payload, "trackId", 0);
        const int sendId = integer (payload, "sendId", 0);
        auto before = engine.getSends (trackId);

        if (has (payload, "on"))
            engine.setSendOn (trackId, sendId, flag (payload, "on", false));
        if (has (payload, "level"))
            engine.setSendLevel (trackId, sendId, (float) number (payload, "level", 0.0));

        // A level drag: the engine follows it; the closing event records it.
        if (! flag (payload, "commit", true))
            return;

        if (has (payload, "from"))
            for (auto& send : before)
                if (send.id == sendId)
                    send.level = juce::jlimit (Send::silentDb, Send::maxDb, (float) number (payload, "from", 0.0));

        auto after = engine.getSends (trackId);
        if (! sameSends (before, after))
            main.performEdit ("Change Send",
                              std::make_unique<Edits::SendsChanged> (engine, trackId, std::move (before), std::move (after)),
                              false);

        main.sendTracks ({});
    });

    options = listen (options, "removeSend", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int trackId = integer (payload, "trackId", 0);
        const auto before = engine.getSends (trackId);
        engine.removeSend (trackId, integer (payload, "sendId", 0));

        auto after = engine.getSends (trackId);
        if (after.size() != before.size())
            main.performEdit ("Remove Send", std::make_unique<Edits::SendsChanged> (engine, trackId, before, std::move (after)),
                              false);

        main.sendTracks ({});
    });

    options = listen (options, "addTrack", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const bool audio = text (payload, "kind") == "audio";
        const int trackId = engine.addTrack (audio ? 1 : 0, 0);
        main.performEdit (audio ? "Add Audio Track" : "Add Track",
                          std::make_unique<Edits::TrackAdded> (engine, trackId, indexIn (engine.trackIds(), trackId)),
                          false);

        if (const auto file = text (payload, "file"); file.isNotEmpty())
            main.loadPluginInto (trackId, fileOf (file), text (payload, "pluginId"), -1, 0, true);
        else
            main.sendTracks ({});
    });

    options = listen (options, "removeTrack", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int trackId = integer (payload, "id", 0);
        int index = -1;

        if (auto track = engine.takeTrack (trackId, index))
            main.performEdit ("Remove Track",
                              std::make_unique<Edits::TrackRemoved> (engine, trackId, index, std::move (track)), false);

        main.trackNotes.forget (trackId);
        main.sendTracks ({});
    });

    options = listen (options, "selectTrack", [] (MainComponent& main, const juce::var& payload) {
        const int trackId = integer (payload, "id", 0);
        main.engine.selectTrack (trackId);
        main.followSelectionInputs (trackId);
        main.sendTracks ({});
    });

    options = listen (options, "choirSettings", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int trackId = integer (payload, "id", 0);
        const auto before = engine.choirSettingsOf (trackId);

        if (engine.setChoir (trackId, ChoirSettings::fromVar (value (payload, "settings")))
            && before != engine.choirSettingsOf (trackId))
            main.markChanged();
    });

    options = listen (options, "trackSettings", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        main.markChanged();

        const int trackId = integer (payload, "id", 0);
        const auto before = engine.trackNameOf (trackId);
        main.applyTrackSettings (payload, true);
        const auto after = engine.trackNameOf (trackId);

        if (has (payload, "name") && before != after)
            main.performEdit ("Rename Track", std::make_unique<Edits::TrackRenamed> (engine, trackId, before, after),
                              false);
    });

    options = listen (options, "masterSettings", [] (MainComponent& main, const juce::var& payload) {
        main.markChanged();

        if (has (payload, "volume"))
            main.engine.setMainVolume ((float) juce::jlimit (-72.0, 10.0, number (payload, "volume", 0.0)));

        if (has (payload, "mute"))
        {
            main.engine.setMainMute (flag (payload, "mute", false));
            main.sendTracks ({});
        }
    });

    options = listen (options, "loadPlugin", [] (MainComponent& main, const juce::var& payload) {
        main.markChanged();
        main.loadPluginInto (integer (payload, "trackId", 0), fileOf (text (payload, "file")),
                             text (payload, "pluginId"), integer (payload, "position", -1),
                             integer (payload, "replaceInsertId", 0), false);
    });

    options = listen (options, "clearInstrument", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int trackId = integer (payload, "trackId", 0);
        const auto name = engine.trackNameOf (trackId);

        if (auto taken = engine.replaceInstrument (trackId, nullptr))
            main.performEdit ("Remove Instrument",
                              std::make_unique<Edits::InstrumentChanged> (engine, trackId, std::move (taken), name, name),
                              false);

        main.trackNotes.clearMessage (trackId);
        main.sendTracks ({});
    });

    options = listen (options, "removeInsert", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int trackId = integer (payload, "trackId", 0);
        const int insertId = integer (payload, "insertId", 0);
        int position = -1;

        if (auto taken = engine.removeInsert (trackId, insertId, position))
            main.performEdit ("Remove Insert",
                              std::make_unique<Edits::InsertRemoved> (engine, trackId, insertId, position, std::move (taken)),
                              false);

        main.trackNotes.clearMessage (trackId);
        main.sendTracks ({});
    });

    options = listen (options, "moveInsert", [] (MainComponent& main, const juce::var& payload) {
        auto& engine = main.engine;
        const int trackId = integer (payload, "trackId", 0);
        const int insertId = integer (payload, "insertId", 0);
        const int before = engine.insertPosition (trackId, insertId);

        if (before >= 0)
        {
            engine.moveInsert (trackId, insertId, integer (payload, "position", 0));
            const int after = engine.insertPosition (trackId, insertId);

            if (after != before)
                main.performEdit ("Move Insert",
                                  std::make_unique<Edits::InsertMoved> (engine, trackId, insertId, before, after), false);
        }

        main.sendTracks ({});
    });

    options = listen (options, "transferInsert", [] (MainComponent& main, const juce::var& payload) {
        main.moveInsert (integer (payload, "from", 0), integer (payload, "insertId", 0), integer (payload, "to", 0),
                         integer (payload, "position", -1));
    });

    options = listen (options, "exchangeInstruments", [] (MainComponent& main, const juce::var& payload) {
        main.exchangeInstruments (integer (payload, "from", 0), integer (payload, "to", 0));
    });

    options = listen (options, "bypassInsert", [] (MainComponent& main, const juce::var& payload) {
        main.markChanged();
        main.engine.setInsertBypass (integer (payload, "trackId", 0), integer (payload, "insertId", 0),
                                     flag (payload, "bypass", false));
        main.sendTracks ({});
    });

    options = listen (options, "setParam", [] (MainComponent& main, const juce::var& payload) {
        main.markChanged();
        main.setInsertParam (payload);
    });

    options = listen (options, "addBusChannel", tracksAction ("addBus"));
    options = listen (options, "tracksSettings", tracksAction ("settings"));
    options = listen (options, "removeTracks", tracksAction ("remove"));
    options = listen (options, "duplicateTracks", tracksAction ("duplicate"));
    options = listen (options, "copyTracks", tracksAction ("copy"));
    options = listen (options, "cutTracks", tracksAction ("cut"));
    options = listen (options, "pasteTracks", tracksAction ("paste"));
    options = listen (options, "moveTracks", tracksAction ("move"));
    options = listen (options, "renameTracks", tracksAction ("rename"));
    return options;
}
} // namespace velmor
