#include "engine/tracks/DrumMap.h"
#include "engine/tracks/Track.h"

#include "support/Json.h"

#include <gtest/gtest.h>

// Drum maps as a track keeps them: only well-formed names and rows, or nothing.

using testing_support::compact;
using testing_support::compactJson;
using testing_support::parse;

TEST (DrumMap, CleaningKeepsOnlyWellFormedNamesAndRows)
{
    const juce::String longName (juce::String::repeatedString ("x", 45));

    struct Case
    {
        const char* what;
        juce::var given;
        juce::String expected;  // JSON, or "void"
    };

    auto* unusual = new juce::DynamicObject();
    const juce::var unusualVar (unusual);
    unusual->setProperty ("names", parse (R"({"36": 1.5, "38": true})"));
    unusual->setProperty ("rows", testing_support::arrayOf ({ 36.9, juce::var(), 127, -1.5, 128 }));

    const Case cases[] = {
        { "names only", parse (R"({"names": {"36": "Kick", "38": "Snare"}})"),
          R"({"names": {"36": "Kick", "38": "Snare"}, "rows": []})" },
        { "bad name keys", parse (R"({"names": {"128": "a", "1000": "b", "-1": "c", "3a": "d", " 4": "e", "40": "Tom"}})"),
          R"({"names": {"40": "Tom"}, "rows": []})" },
        { "a key written anew, a later one replacing", parse (R"({"names": {"007": "Old", "7": "New", "36": ""}})"),
          R"({"names": {"7": "New"}, "rows": []})" },
        { "a long name cut", parse (R"({"names": {"42": ")" + longName + R"("}})"),
          R"({"names": {"42": ")" + longName.substring (0, 40) + R"("}, "rows": []})" },
        { "rows", parse (R"({"rows": [36, 36, 38, 200, "40", true, {"x": 1}, [1]]})"), R"({"names": {}, "rows": [36, 38]})" },
        { "values turned into text and numbers into whole notes", unusualVar,
          R"({"names": {"36": "1.5", "38": "1"}, "rows": [36, 127]})" },
        { "empty parts", parse (R"({"names": {}, "rows": []})"), "void" },
        { "an empty object", parse ("{}"), "void" },
        { "names and rows of the wrong type", parse (R"({"names": [1], "rows": {"36": 1}})"), "void" },
        { "not an object", parse ("[36, 38]"), "void" },
        { "text", juce::var ("drums"), "void" },
        { "nothing", juce::var(), "void" },
    };

    for (const auto& c : cases)
    {
        const auto cleaned = cleanDrumMap (c.given);
        if (c.expected == "void")
            EXPECT_TRUE (cleaned.isVoid()) << c.what << ": " << compact (cleaned);
        else
            EXPECT_EQ (compact (cleaned), compactJson (c.expected)) << c.what;
    }
}

TEST (DrumMap, ATrackHoldsTheCleanedMap)
{
    Track track (1, Track::instrumentKind, 0xff000000);

    track.setDrumMap (parse (R"({"names": {"036": "Kick"}, "rows": [36, 36], "extra": 1})"));
    EXPECT_EQ (compact (track.drumMap), compactJson (R"({"names": {"36": "Kick"}, "rows": [36]})"));

    track.setDrumMap (parse (R"({"names": {}, "rows": []})"));
    EXPECT_TRUE (track.drumMap.isVoid());
}
