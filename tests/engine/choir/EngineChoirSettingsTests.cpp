#include "engine/choir/Choir.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testing_support::compact;
using testing_support::parse;

TEST (ChoirSettings, AnythingButAnObjectGivesANewChoirTracksFourVoices)
{
    for (const auto& json : { juce::var(), juce::var (3), juce::var ("choir"), parse ("[1, 2]") })
    {
        const auto settings = ChoirSettings::fromVar (json);
        ASSERT_EQ (settings.voiceCount, 4);

        struct Expected
        {
            bool female;
            int interval, octave;
            float pan;
        };

        const Expected expected[] { { true, 2, 1, -0.6f }, { true, 0, 1, 0.6f }, { false, 2, 0, -0.25f },
                                    { false, -3, 0, 0.25f } };

        for (int i = 0; i < 4; ++i)
        {
            const auto& voice = settings.voices[(size_t) i];
            EXPECT_EQ (voice.female, expected[i].female) << i;
            EXPECT_EQ (voice.interval, expected[i].interval) << i;
            EXPECT_EQ (voice.octave, expected[i].octave) << i;
            EXPECT_FLOAT_EQ (voice.pan, expected[i].pan) << i;
            EXPECT_EQ (voice.mode, ChoirSettings::scaleMode) << i;
            EXPECT_EQ (voice.level, 0.0f) << i;
        }

        EXPECT_FLOAT_EQ (settings.spread, 0.8f);
        EXPECT_EQ (settings.chordTrack, 0);
    }
}

TEST (ChoirSettings, AnObjectWithoutKeysHasTheDefaultsAndNoVoices)
{
    const auto settings = ChoirSettings::fromVar (parse ("{}"));
    EXPECT_EQ (settings, ChoirSettings{});
    EXPECT_EQ (settings.voiceCount, 0);
    EXPECT_FLOAT_EQ (settings.spread, 0.8f);
    EXPECT_FLOAT_EQ (settings.timing, 0.5f);
    EXPECT_FLOAT_EQ (settings.pitch, 0.4f);
    EXPECT_FLOAT_EQ (settings.vibrato, 0.2f);
    EXPECT_FLOAT_EQ (settings.hall, 0.25f);

    EXPECT_EQ (compact (settings.toVar()),
               testing_support::compactJson (R"({"leadFemale": false, "lead": 0.0, "choir": 0.0, "spread": 0.8,
                   "timing": 0.5, "pitch": 0.4, "vibrato": 0.2, "hall": 0.25, "chordTrack": 0})"));
}

TEST (ChoirSettings, RoundTripKeepsEverySettingAndTheKeyOrder)
{
    ChoirSettings settings;
    settings.leadFemale = true;
    settings.lead = -6.5f;
    settings.choir = 3.0f;
    settings.spread = 0.25f;
    settings.timing = 1.0f;
    settings.pitch = 0.0f;
    settings.vibrato = 0.75f;
    settings.hall = 0.5f;
    settings.chordTrack = 12;
    settings.voiceCount = 3;
    settings.voices[0] = { true, -0.5f, ChoirSettings::chordMode, -4, -2, -36.0f, -1.0f, true, false };
    settings.voices[1] = { false, 1.0f, ChoirSettings::semitonesMode, 24, 2, 6.0f, 1.0f, false, true };
    settings.voices[2] = { false, 0.0f, ChoirSettings::scaleMode, 7, 0, -3.5f, 0.5f, false, false };

    const auto json = settings.toVar();
    EXPECT_EQ (ChoirSettings::fromVar (json), settings);

    // Through text as the song file stores it.
    EXPECT_EQ (ChoirSettings::fromVar (parse (juce::JSON::toString (json))), settings);

    auto* object = json.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "leadFemale,lead,choir,spread,timing,pitch,vibrato,hall,chordTrack,voices");

    EXPECT_EQ (compact (json["voices"][1]),
               testing_support::compactJson (R"({"female": false, "character": 1.0, "mode": "semitones",
                   "interval": 24, "octave": 2, "level": 6.0, "pan": 1.0, "mute": false, "solo": true})"));
    EXPECT_EQ (json["voices"][0]["mode"].toString(), "chord");
    EXPECT_EQ (json["voices"][2]["mode"].toString(), "scale");
}

TEST (ChoirSettings, ValuesAreClampedAndUnusableOnesTakeTheirDefaults)
{
    struct Case
    {
        const char* json;
        ChoirSettings expected;
    };

    auto with = [] (auto change)
    {
        ChoirSettings s;
        change (s);
        return s;
    };

    const Case cases[] {
        { R"({"lead": -90, "choir": 40, "spread": 2, "timing": -1})",
          with ([] (auto& s) { s.lead = -60.0f; s.choir = 12.0f; s.spread = 1.0f; s.timing = 0.0f; }) },
        { R"({"pitch": "loud", "vibrato": null, "hall": true, "leadFemale": 1})",
          with ([] (auto& s) { s.leadFemale = true; }) },
        { R"({"chordTrack": -5})", ChoirSettings{} },
        { R"({"chordTrack": 0.4})", ChoirSettings{} },
        { R"({"chordTrack": 7.5})", with ([] (auto& s) { s.chordTrack = 8; }) },  // half to even
        { R"({"chordTrack": 6.5})", with ([] (auto& s) { s.chordTrack = 6; }) },
        { R"({"chordTrack": 1e12})", with ([] (auto& s) { s.chordTrack = std::numeric_limits<int>::max(); }) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ChoirSettings::fromVar (parse (c.json)), c.expected) << c.json;

    // Non-finite numbers never come from JSON text; a var can still hold them.
    auto* object = new juce::DynamicObject();
    object->setProperty ("lead", std::numeric_limits<double>::quiet_NaN());
    object->setProperty ("hall", std::numeric_limits<double>::infinity());
    EXPECT_EQ (ChoirSettings::fromVar (juce::var (object)), ChoirSettings{});
}

TEST (ChoirSettings, VoiceIntervalsAreClampedByTheirMode)
{
    struct Case
    {
        const char* voice;
        int mode, interval;
    };

    const Case cases[] {
        { R"({"mode": "semitones", "interval": 30})", ChoirSettings::semitonesMode, 24 },
        { R"({"mode": "semitones", "interval": -30})", ChoirSettings::semitonesMode, -24 },
        { R"({"mode": "scale", "interval": 30})", ChoirSettings::scaleMode, 7 },
        { R"({"interval": -9})", ChoirSettings::scaleMode, -7 },
        { R"({"mode": "chord", "interval": 5})", ChoirSettings::chordMode, 4 },
        { R"({"mode": "Chord", "interval": 5})", ChoirSettings::scaleMode, 5 },  // names are exact
        { R"({"mode": 2, "interval": 13})", ChoirSettings::semitonesMode, 13 },
        { R"({"mode": 9, "interval": 13})", ChoirSettings::semitonesMode, 13 },
        { R"({"mode": "semitones", "interval": 2.5})", ChoirSettings::semitonesMode, 2 },
    };

    for (const auto& c : cases)
    {
        const auto settings = ChoirSettings::fromVar (parse (juce::String (R"({"voices": [)") + c.voice + "]}"));
        ASSERT_EQ (settings.voiceCount, 1) << c.voice;
        EXPECT_EQ (settings.voices[0].mode, c.mode) << c.voice;
        EXPECT_EQ (settings.voices[0].interval, c.interval) << c.voice;
    }

    const auto voice = ChoirSettings::fromVar (parse (
        R"({"voices": [{"octave": 5, "level": -80, "pan": -3, "character": 4, "female": true, "solo": true}]})")).voices[0];
    EXPECT_EQ (voice.octave, 2);
    EXPECT_EQ (voice.level, -36.0f);
    EXPECT_EQ (voice.pan, -1.0f);
    EXPECT_EQ (voice.character, 1.0f);
    EXPECT_TRUE (voice.female);
    EXPECT_TRUE (voice.solo);
    EXPECT_FALSE (voice.mute);
}

TEST (ChoirSettings, OnlyObjectEntriesCountAsVoicesAndAtMostSixteen)
{
    juce::String list = R"([1, "voice", null, {"interval": 1}, [{"interval": 9}], {"interval": 2})";
    for (int i = 0; i < 20; ++i)
        list << R"(, {"interval": 3})";
    list << "]";

    const auto settings = ChoirSettings::fromVar (parse (R"({"voices": )" + list + "}"));
    ASSERT_EQ (settings.voiceCount, 16);
    EXPECT_EQ (settings.voices[0].interval, 1);
    EXPECT_EQ (settings.voices[1].interval, 2);
    EXPECT_EQ (settings.voices[15].interval, 3);
}

TEST (ChoirSettings, EqualityLooksAtTheUsedVoicesOnly)
{
    ChoirSettings a, b;
    a.voiceCount = b.voiceCount = 2;
    b.voices[5].interval = 3;  // unused
    EXPECT_EQ (a, b);

    b.voices[1].pan = 0.5f;
    EXPECT_FALSE (a == b);

    b = a;
    b.voiceCount = 3;
    EXPECT_FALSE (a == b);
}

TEST (ChoirSettings, ClampedBringsValuesSetInCodeIntoRange)
{
    ChoirSettings settings;
    settings.lead = std::numeric_limits<float>::quiet_NaN();
    settings.hall = 7.0f;
    settings.voiceCount = 40;
    settings.voices[0].interval = 12;
    settings.voices[1].mode = ChoirSettings::chordMode;
    settings.voices[1].interval = -6;

    const auto clamped = settings.clamped();
    EXPECT_EQ (clamped.lead, 0.0f);
    EXPECT_EQ (clamped.hall, 1.0f);
    EXPECT_EQ (clamped.voiceCount, 16);
    EXPECT_EQ (clamped.voices[0].interval, 7);
    EXPECT_EQ (clamped.voices[1].interval, -4);
}
