#include "song/MidiNote.h"

#include "support/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

namespace
{
using testing_support::parse;
using testing_support::compact;
using testing_support::compactJson;
using Occurrence = MidiNote::Occurrence;


// Both sides through the same printer so ints and doubles show as written.


std::string describe (const MidiNote::Operators& o)
{
    return juce::String::formatted ("c=%d vs=%d rn=%d rr=%g rc=%d rv=%d oc=%d rl=%d rm=%d", o.chance,
                                    o.velocitySpread, o.repeatCount, o.repeatRate, o.repeatCurve,
                                    o.repeatVelocity, static_cast<int> (o.occurrence), o.recurrenceLength,
                                    o.recurrenceMask)
        .toStdString();
}

std::string describe (const MidiNote& n)
{
    return juce::String::formatted ("pitch=%d start=%g length=%g velocity=%.9g muted=%d ", n.pitch, n.start,
                                    n.length, static_cast<double> (n.velocity), n.muted ? 1 : 0)
               .toStdString()
         + describe (n.operators);
}

MidiNote::Operators ops (std::function<void (MidiNote::Operators&)> change)
{
    MidiNote::Operators o;
    change (o);
    return o;
}
} // namespace

TEST (MidiNote, ReadsNoteArrays)
{
    struct Case
    {
        const char* json;
        std::optional<MidiNote> expected; // none: refused
    };

    auto note = [] (int pitch, double start, double length, double velocity127, bool muted = false,
                    MidiNote::Operators operators = {})
    {
        MidiNote n;
        n.pitch = pitch;
        n.start = start;
        n.length = length;
        n.velocity = static_cast<float> (velocity127 / 127.0);
        n.muted = muted;
        n.operators = operators;
        return n;
    };

    const std::vector<Case> cases {
        { "[60, 1.5, 0.5, 100]", note (60, 1.5, 0.5, 100) },
        { "[60, 1.5, 0.5]", std::nullopt },
        { "\"60\"", std::nullopt },
        { "{\"pitch\": 60}", std::nullopt },
        { "null", std::nullopt },
        // A pitch that isn't a number stays in the clip and never plays.
        { "[\"x\", 0, 1, 100]", note (-1, 0, 1, 100) },
        { "[60.5, 0, 1, 100]", note (60, 0, 1, 100) },
        { "[61.5, 0, 1, 100]", note (62, 0, 1, 100) },
        { "[1e300, 0, 1, 100]", note (std::numeric_limits<int>::max(), 0, 1, 100) },
        { "[60, null, \"q\", {}]", note (60, 0, 0.25, 100) },
        // Velocity is not clamped on reading.
        { "[60, 0, 1, 254]", note (60, 0, 1, 254) },
        { "[60, 0, 1, 100, 1]", note (60, 0, 1, 100, true) },
        { "[60, 0, 1, 100, 0.4]", note (60, 0, 1, 100, false) },
        { "[60, 0, 1, 100, true]", note (60, 0, 1, 100, true) },
        { "[60, 0, 1, 100, \"1\"]", note (60, 0, 1, 100, false) },
        { "[60, 0, 1, 100, 0, {\"c\": 50}]", note (60, 0, 1, 100, false, ops ([] (auto& o) { o.chance = 50; })) },
        { "[60, 0, 1, 100, 0, 7]", note (60, 0, 1, 100) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);

        // A refused element leaves the note exactly as it was.
        MidiNote n;
        n.pitch = 12;
        n.muted = true;
        const auto before = n;

        const bool taken = MidiNote::fromVar (parse (c.json), n);
        EXPECT_EQ (taken, c.expected.has_value());
        EXPECT_EQ (describe (n), describe (c.expected.value_or (before)));
    }
}

TEST (MidiNote, WritesNoteArrays)
{
    struct Case
    {
        const char* name;
        MidiNote note;
        const char* expected;
    };

    auto note = [] (float velocity, bool muted = false, MidiNote::Operators operators = {})
    {
        MidiNote n;
        n.pitch = 60;
        n.start = 1.5;
        n.length = 0.5;
        n.velocity = velocity;
        n.muted = muted;
        n.operators = operators;
        return n;
    };

    const std::vector<Case> cases {
        { "plain", note (100.0f / 127.0f), "[60, 1.5, 0.5, 100]" },
        { "silent velocity", note (0.0f), "[60, 1.5, 0.5, 1]" },
        { "loud velocity", note (1.2f), "[60, 1.5, 0.5, 127]" },
        { "NaN velocity", note (std::numeric_limits<float>::quiet_NaN()), "[60, 1.5, 0.5, 1]" },
        { "muted", note (100.0f / 127.0f, true), "[60, 1.5, 0.5, 100, 1]" },
        { "with operators", note (100.0f / 127.0f, false, ops ([] (auto& o) { o.chance = 50; })),
          "[60, 1.5, 0.5, 100, 0, {\"c\": 50}]" },
        // Operators that only differ where they don't count are the default.
        { "uncounted curve", note (100.0f / 127.0f, false, ops ([] (auto& o) { o.repeatCurve = 30; })),
          "[60, 1.5, 0.5, 100]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (compact (c.note.toVar()), compactJson (c.expected));
    }

    MidiNote broken;
    broken.start = std::numeric_limits<double>::infinity();
    broken.length = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (compact (broken.toVar()), compactJson ("[60, 0.0, 0.25, 102]"));
}

TEST (MidiNote, ReadsAndWritesOperators)
{
    struct Case
    {
        const char* json;
        MidiNote::Operators expected;
        const char* written;
    };

    const std::vector<Case> cases {
        { "{}", {}, "{}" },
        { "[1, 2]", {}, "{}" },
        { "{\"c\": 150}", {}, "{}" },
        { "{\"c\": 49.5}", ops ([] (auto& o) { o.chance = 50; }), "{\"c\": 50}" },
        { "{\"c\": 50.5}", ops ([] (auto& o) { o.chance = 50; }), "{\"c\": 50}" },
        { "{\"c\": -3}", ops ([] (auto& o) { o.chance = 0; }), "{\"c\": 0}" },
        { "{\"c\": \"50\"}", {}, "{}" },
        { "{\"vs\": 101}", ops ([] (auto& o) { o.velocitySpread = 100; }), "{\"vs\": 100}" },
        { "{\"rn\": 1, \"rr\": 0.5}", ops ([] (auto& o) { o.repeatRate = 0.5; }), "{\"rr\": 0.5}" },
        { "{\"rn\": 4, \"rr\": 0.5}", ops ([] (auto& o) { o.repeatCount = 4; }), "{\"rn\": 4}" },
        { "{\"rn\": 1000}", ops ([] (auto& o) { o.repeatCount = 64; }), "{\"rn\": 64}" },
        { "{\"rr\": 0.005}", {}, "{}" },
        { "{\"rr\": 20}", {}, "{}" },
        { "{\"rr\": 0.0078125}", ops ([] (auto& o) { o.repeatRate = 1.0 / 128.0; }), "{\"rr\": 0.0078125}" },
        { "{\"rr\": 16}", ops ([] (auto& o) { o.repeatRate = 16.0; }), "{\"rr\": 16.0}" },
        // The curve is kept but only written with repeats.
        { "{\"rc\": 30}", ops ([] (auto& o) { o.repeatCurve = 30; }), "{}" },
        { "{\"rn\": 4, \"rc\": 300, \"rv\": -20}",
          ops ([] (auto& o) { o.repeatCount = 4; o.repeatCurve = 100; o.repeatVelocity = -20; }),
          "{\"rn\": 4, \"rc\": 100, \"rv\": -20}" },
        { "{\"oc\": \"noPrevKey\"}", ops ([] (auto& o) { o.occurrence = Occurrence::noPrevKey; }),
          "{\"oc\": \"noPrevKey\"}" },
        { "{\"oc\": \"First\"}", {}, "{}" },
        { "{\"oc\": 1}", {}, "{}" },
        { "{\"rl\": 4, \"rm\": 255}", ops ([] (auto& o) { o.recurrenceLength = 4; o.recurrenceMask = 15; }),
          "{\"rl\": 4, \"rm\": 15}" },
        { "{\"rl\": 4}", ops ([] (auto& o) { o.recurrenceLength = 4; o.recurrenceMask = 15; }),
          "{\"rl\": 4, \"rm\": 15}" },
        { "{\"rl\": 1, \"rm\": 3}", {}, "{}" },
        { "{\"rl\": 12, \"rm\": 1000}", ops ([] (auto& o) { o.recurrenceLength = 8; o.recurrenceMask = 255; }),
          "{\"rl\": 8, \"rm\": 255}" },
        { "{\"rm\": 3, \"oc\": \"prev\", \"vs\": 10, \"c\": 90}",
          ops ([] (auto& o) { o.chance = 90; o.velocitySpread = 10; o.occurrence = Occurrence::prev; }),
          "{\"c\": 90, \"vs\": 10, \"oc\": \"prev\"}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto read = MidiNote::Operators::fromVar (parse (c.json));
        EXPECT_EQ (describe (read), describe (c.expected));
        EXPECT_EQ (compact (read.toVar()), compactJson (c.written));
    }
}

TEST (MidiNote, OccurrenceNamesRoundTrip)
{
    for (int code = 0; code <= 6; ++code)
    {
        MidiNote::Operators o;
        o.occurrence = static_cast<Occurrence> (code);
        EXPECT_EQ (static_cast<int> (MidiNote::Operators::fromVar (o.toVar()).occurrence), code);
    }

    EXPECT_EQ (MidiNote::occurrenceName (Occurrence::notFirst), "notFirst");
    EXPECT_EQ (MidiNote::occurrenceName (Occurrence::always), "");
}

TEST (MidiNote, OperatorEquality)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        MidiNote::Operators left, right;
        bool equal;
    };

    const std::vector<Case> cases {
        { "defaults", {}, {}, true },
        { "chance", ops ([] (auto& o) { o.chance = 50; }), {}, false },
        { "NaN rate", ops ([=] (auto& o) { o.repeatRate = nan; }), ops ([=] (auto& o) { o.repeatRate = nan; }), false },
        { "curve without repeats", ops ([] (auto& o) { o.repeatCurve = 30; o.repeatVelocity = 5; }), {}, true },
        { "curve with repeats", ops ([] (auto& o) { o.repeatCount = 4; o.repeatCurve = 30; }),
          ops ([] (auto& o) { o.repeatCount = 4; }), false },
        { "repeat velocity with rate", ops ([] (auto& o) { o.repeatRate = 0.5; o.repeatVelocity = 30; }),
          ops ([] (auto& o) { o.repeatRate = 0.5; }), false },
        { "occurrence", ops ([] (auto& o) { o.occurrence = Occurrence::first; }), {}, false },
        { "short cycle counts as none", ops ([] (auto& o) { o.recurrenceLength = 1; o.recurrenceMask = 3; }), {}, true },
        { "mask bits outside the cycle", ops ([] (auto& o) { o.recurrenceLength = 4; o.recurrenceMask = 255; }),
          ops ([] (auto& o) { o.recurrenceLength = 4; o.recurrenceMask = 15; }), true },
        { "mask bits inside the cycle", ops ([] (auto& o) { o.recurrenceLength = 4; o.recurrenceMask = 14; }),
          ops ([] (auto& o) { o.recurrenceLength = 4; o.recurrenceMask = 15; }), false },
        { "cycle lengths", ops ([] (auto& o) { o.recurrenceLength = 3; }), ops ([] (auto& o) { o.recurrenceLength = 4; }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.left == c.right, c.equal);
    }

    EXPECT_TRUE (ops ([] (auto& o) { o.repeatCurve = 30; }).isDefault());
    EXPECT_FALSE (ops ([] (auto& o) { o.recurrenceLength = 2; }).isDefault());
}

TEST (MidiNote, NoteEqualityAndRoundTrip)
{
    MidiNote a;
    a.pitch = 64;
    a.start = 3.25;
    a.length = 0.75;
    a.velocity = 90.0f / 127.0f;
    a.operators = ops ([] (auto& o)
                       {
                           o.chance = 70;
                           o.velocitySpread = 12;
                           o.repeatCount = 3;
                           o.repeatCurve = -40;
                           o.repeatVelocity = 25;
                           o.occurrence = Occurrence::prevKey;
                           o.recurrenceLength = 3;
                           o.recurrenceMask = 5;
                       });

    MidiNote b;
    ASSERT_TRUE (MidiNote::fromVar (a.toVar(), b));
    EXPECT_TRUE (a == b) << describe (b);

    auto c = a;
    c.muted = true;
    EXPECT_FALSE (a == c);

    c = a;
    c.velocity = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (c == c);
}
