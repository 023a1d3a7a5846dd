#include "services/session/SessionPlayers.h"

#include "engine/AudioEngine.h"

namespace
{
bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text.contains (word))
            return true;
    return false;
}

double pointsFor (const BrowserLibrary::Entry& entry, PlayerRole role)
{
    const auto name = entry.name.toLowerCase();
    double points = 0.0;

    if (role == PlayerRole::drums)
    {
        if (entry.category == "Drums")
            points += 5.0;
        if (entry.features.contains ("drum", false) || entry.features.contains ("drum-machine", false))
            points += 4.0;
        if (containsAny (name, { "drum", "kit", "beat", "808", "909", "percussion", "battery", "groove agent",
                                 "addictive" }))
            points += 3.0;
    }
    else if (role == PlayerRole::bass)
    {
        if (name.contains ("bass") && ! name.contains ("drum"))
            points += 5.0;
    }
    else if (containsAny (name, { "piano", "keys", "rhodes", "e-piano", "epiano", "wurli", "organ", "clav", "grand",
                                  "upright" }))
    {
        points += 5.0;
    }
    return points;
}

bool usableInstrument (const BrowserLibrary& library, const BrowserLibrary::Entry& entry)
{
    return entry.kind == "instrument" && ! entry.missing && library.isTrusted (entry.file);
}
} // namespace

std::optional<BrowserLibrary::Entry> findInstrumentFor (const BrowserLibrary& library, PlayerRole role)
{
    const BrowserLibrary::Entry* best = nullptr;
    double bestTotal = 0.0;

    for (const auto& entry : library.getEntries())
    {
        if (! usableInstrument (library, entry))
            continue;
        const auto points = pointsFor (entry, role);
        if (! (points > 0.0))
            continue;

        const double total = points + (entry.favorite ? 1.0 : 0.0) + 0.05 * juce::jlimit (0, 20, entry.uses);
        if (best == nullptr || total > bestTotal)
        {
            best = &entry;
            bestTotal = total;
        }
    }

    if (best == nullptr)
        return std::nullopt;
    return *best;
}

namespace SessionPlayers
{
bool roleFromName (const juce::String& text, PlayerRole& role)
{
    const auto word = text.trim().toLowerCase();
    if (word == "drums" || word == "drum" || word == "drummer")
        role = PlayerRole::drums;
    else if (word == "bass" || word == "bassist")
        role = PlayerRole::bass;
    else if (word == "keys" || word == "piano" || word == "keyboard")
        role = PlayerRole::keys;
    else
        return false;
    return true;
}

SessionStyle styleFromName (const juce::String& text)
{
    const auto word = text.toLowerCase().removeCharacters (" -");
    if (word == "rock")
        return SessionStyle::rock;
    if (word == "ballad")
        return SessionStyle::ballad;
    if (word == "funk")
        return SessionStyle::funk;
    if (word == "house" || word == "edm")
        return SessionStyle::house;
    if (word == "hiphop" || word == "rap")
        return SessionStyle::hiphop;
    return SessionStyle::pop;
}

juce::String styleName (SessionStyle style)
{
    switch (style)
    {
        case SessionStyle::rock: return "rock";
        case SessionStyle::ballad: return "ballad";
        case SessionStyle::funk: return "funk";
        case SessionStyle::house: return "house";
        case SessionStyle::hiphop: return "hiphop";
        case SessionStyle::pop:
        default: return "pop";
    }
}

juce::String roleName (PlayerRole role)
{
    return role == PlayerRole::drums ? "drums" : (role == PlayerRole::bass ? "bass" : "keys");
}

juce::String trackName (PlayerRole role)
{
    return role == PlayerRole::drums ? "Drums" : (role == PlayerRole::bass ? "Bass" : "Keys");
}

juce::String add (AudioEngine& engine, BrowserLibrary& library, const Request& request, std::vector<int>& newTrackIds,
                  juce::StringArray& notes)
{
    newTrackIds.clear();
    if (request.players.empty())
        return "Choose at least one player.";

    const auto& tempoMap = engine.transport().getTempoMap();
    const double d = tempoMap.barToPpq (juce::jmax (1, request.startBar) - 1);
    const auto bar = tempoMap.barAt (d);
    const int numerator = juce::jmax (1, bar.numerator);
    const int denominator = juce::jmax (1, bar.denominator);

    std::vector<ChordEvent> events;
    if (auto problem = make (request.chords, d, numerator * 4.0 / denominator, numerator, request.times, events);
        problem.isNotEmpty())
        return problem;
    if (events.empty())
        return "Type the chords to play: C | Am | F | G, say.";

    const double end = events.back().start + events.back().length;
    const auto seed = request.seed != 0 ? request.seed : (juce::uint32) juce::Random::getSystemRandom().nextInt();

    for (const auto role : request.players)
    {
        const auto roleSeed = seed + (juce::uint32) role * 7919u;
        auto part = writePart (role, request.style, events, d, end, numerator, denominator, request.intensity, roleSeed);

        const int trackId = engine.addTrack (TrackKind::instrument, 0);

        std::optional<BrowserLibrary::Entry> chosen;
        if (auto wanted = request.instruments.find (role); wanted == request.instruments.end())
        {
            chosen = findInstrumentFor (library, role);
        }
        else if (wanted->second.first != "none")
        {
            for (const auto& entry : library.getEntries())
                if (entry.file == wanted->second.first && entry.id == wanted->second.second
                    && usableInstrument (library, entry))
                {
                    chosen = entry;
                    break;
                }
            if (! chosen)
                notes.add ("The instrument chosen for the " + roleName (role) + " isn't available now, so it plays Marnox.");
        }

        if (chosen)
        {
            int slot = 0;
            const auto error = engine.loadPlugin (trackId, chosen->file, chosen->id, -1, 0, slot, nullptr, 0);
            if (error.isNotEmpty())
                notes.add (chosen->name + " didn't load for the " + roleName (role) + ", so it plays Marnox: " + error);
            else
                library.markUsed (chosen->file, chosen->id);
        }

        engine.renameTrack (trackId, trackName (role));

        for (auto& note : part)
            note.start = juce::jmax (0.0, note.start - d);
        std::stable_sort (part.begin(), part.end(), [] (const MidiNote& a, const MidiNote& b) { return a.start < b.start; });

        MidiClip clip;
        clip.start = d;
        clip.length = end - d;
        clip.offset = 0.0;
        clip.notes = std::move (part);
        engine.addClip (trackId, std::move (clip), false);

        newTrackIds.push_back (trackId);
    }

    return {};
}
} // namespace SessionPlayers
