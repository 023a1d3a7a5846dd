#include "plugins/builtin/TestSynth.h"
#include "plugins/host/PluginFactory.h"
#include "support/AllocationCounter.h"

#include <clap/events.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Rendered
{
    std::vector<float> left, right;
};

std::unique_ptr<TestSynth> makeSynth (std::initializer_list<std::pair<int, double>> values = {})
{
    auto synth = std::make_unique<TestSynth>();
    synth->seedRandom (1);
    for (const auto& [id, value] : values)
        synth->setValueById (id, value);
    synth->prepare (rate, 512);
    return synth;
}

// Renders blocks of 512 with the events placed at their sample times.
Rendered render (TestSynth& synth, int samples, const std::vector<std::pair<int, juce::MidiMessage>>& events = {},
                 const clap_event_transport* transport = nullptr)
{
    Rendered out { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
    for (int start = 0; start < samples; start += 512)
    {
        const int n = std::min (512, samples - start);
        juce::MidiBuffer midi;
        for (const auto& [time, message] : events)
            if (time >= start && time < start + n)
                midi.addEvent (message, time - start);
        synth.process (nullptr, nullptr, out.left.data() + start, out.right.data() + start, n, midi, transport);
    }
    return out;
}

juce::MidiMessage on (int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity);
}

juce::MidiMessage off (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

// The frequency of a signal from its rising zero crossings, interpolated.
double zeroCrossingFrequency (const std::vector<float>& x, size_t from)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// The frequency of a steady tone near a reference, from the phase its
// reference bin moves between two windowed stretches 24000 samples apart
// (unambiguous within ±1 Hz).
double phaseFrequency (const std::vector<float>& x, size_t from, double reference)
{
    constexpr size_t length = 4800, gap = 24000;
    auto bin = [&] (size_t start)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < length; ++n)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) n / (double) length);
            sum += (double) x[start + n] * w * std::polar (1.0, -2.0 * std::numbers::pi * reference * (double) (start + n) / rate);
        }
        return sum;
    };
    const double moved = std::arg (bin (from + gap) * std::conj (bin (from)));
    return reference + moved / (2.0 * std::numbers::pi * (double) gap / rate);
}

float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

double cents (double f, double reference)
{
    return 1200.0 * std::log2 (f / reference);
}
} // namespace

TEST (TestSynth, FactoryMakesTheDefaultSynth)
{
    juce::String error;
    auto plugin = createBuiltinPlugin ("velmor.builtin.testsynth", error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* synth = dynamic_cast<TestSynth*> (plugin.get());
    ASSERT_NE (synth, nullptr);

    const auto info = synth->info();
    EXPECT_EQ (info.name, "Marnox");
    EXPECT_EQ (info.version, "2.0");
    EXPECT_EQ (synth->role(), PluginRole::instrument);
    EXPECT_EQ (synth->numInputs(), 0);
    EXPECT_STREQ (synth->panelName(), "testsynth");
    EXPECT_EQ (synth->params().size(), (size_t) TestSynth::parameterCount);
    EXPECT_EQ (synth->curveNames(), juce::StringArray { "synth.wave" });
}

TEST (TestSynth, EveryParameterComesBackFromTheState)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<double> spread (0.0, 1.0);
    TestSynth synth;
    const auto params = synth.params();
    for (int i = 0; i < (int) params.size(); ++i)
        synth.setParam (i, params[(size_t) i].min + spread (random) * (params[(size_t) i].max - params[(size_t) i].min));

    juce::MemoryBlock state;
    ASSERT_TRUE (synth.getState (state));
    TestSynth again;
    ASSERT_TRUE (again.setState (state));
    for (int i = 0; i < (int) params.size(); ++i)
        EXPECT_NEAR (again.paramValue (i), synth.paramValue (i), 1e-9 * std::max (1.0, std::abs (synth.paramValue (i))))
            << params[(size_t) i].name;
}

TEST (TestSynth, SettingsFollowTheParameters)
{
    auto synth = makeSynth ({ { 5, 1 }, { 6, -3 }, { 7, 10 }, { 13, 1000 }, { 15, -50 }, { 151, 100 }, { 12, 12 }, { 36, 0 },
                              { 34, 1 }, { 145, 0 } });
    render (*synth, 64);
    const auto& p = synth->parameters();
    EXPECT_DOUBLE_EQ (p.osc2Semitones, 12.0 - 3.0 + 0.1);
    EXPECT_DOUBLE_EQ (p.cutoff, 1000.0);
    EXPECT_DOUBLE_EQ (p.envAmount, -2.5);
    EXPECT_NEAR (p.velocityCurve, 0.4f, 1e-6f);
    EXPECT_EQ (p.filterKind, 11);
    EXPECT_NEAR (synth->outputGain(), 25.0f / 7.0f, 1e-5f);
    EXPECT_NEAR (p.drivePreGain, 1.0037f, 1e-4f);
    EXPECT_NEAR (p.driveMix, 0.05f, 1e-6f);

    auto fold = makeSynth ({ { 34, 100 }, { 145, 2 } });
    render (*fold, 64);
    EXPECT_NEAR (fold->parameters().drivePreGain, 41.0f, 1e-4f);
    EXPECT_NEAR (fold->parameters().driveNorm, 1.0f, 1e-5f);
    EXPECT_NEAR (fold->parameters().driveTrim, 0.75f, 1e-6f);
}

// Each wave at A4 sounds at 440 Hz.
TEST (TestSynth, EveryWavePlaysA4At440Hz)
{
    for (int wave = 0; wave < 18; ++wave)
    {
        SCOPED_TRACE (wave);
        auto synth = makeSynth ({ { 1, (double) wave }, { 23, 100 } });
        const auto out = render (*synth, 48000, { { 0, on (69) } });
        EXPECT_NEAR (cents (phaseFrequency (out.left, 14400, 440.0), 440.0), 0.0, 0.1);
    }
}

TEST (TestSynth, OscillatorTwoDetuneAndBendRange)
{
    auto detuned = makeSynth ({ { 3, 0 }, { 8, 100 }, { 4, 1 }, { 6, 7 }, { 7, 25 }, { 23, 100 } });
    const auto a = render (*detuned, 48000, { { 0, on (60) } });
    const double expected = 440.0 * std::pow (2.0, (60.0 + 7.25 - 69.0) / 12.0);
    EXPECT_NEAR (cents (phaseFrequency (a.left, 4800, expected), expected), 0.0, 0.1);

    auto bent = makeSynth ({ { 1, 1 }, { 33, 12 }, { 23, 100 } });
    const auto b = render (*bent, 48000, { { 0, on (57) }, { 0, juce::MidiMessage::pitchWheel (1, 16383) } });
    // A3 bent up by the largest wheel value, 12 × 8191/8192 semitones.
    EXPECT_NEAR (cents (phaseFrequency (b.left, 4800, 440.0), 440.0), -1200.0 / 8192.0, 0.1);
}

TEST (TestSynth, DefaultNoteLevelAndEnvelopeTimes)
{
    auto synth = makeSynth ({ { 1, 1 }, { 22, 100 }, { 23, 50 }, { 24, 100 }, { 147, 0 } });
    const auto out = render (*synth, 24000, { { 0, on (69, 127) }, { 9600, off (69) } });
    // Full velocity at 0 dB output would peak at 0.5; the default output is -6 dB.
    const float sustainPeak = peak (out.left, 7200, 9600);
    EXPECT_NEAR (sustainPeak, 0.5f * 0.5f * (float) std::pow (10.0, -6.0 / 20.0), 0.002f);
    // A straight release of 100 ms: halfway after 50 ms, silent after 100 ms.
    EXPECT_NEAR (peak (out.left, 9600 + 2300, 9600 + 2500) / sustainPeak, 0.5f, 0.03f);
    EXPECT_EQ (peak (out.left, 9600 + 4900, 24000), 0.0f);
    EXPECT_FALSE (synth->voice (0).isSounding());
}

TEST (TestSynth, SeventeenthNoteTakesTheOldestVoice)
{
    auto synth = makeSynth();
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (int i = 0; i < 17; ++i)
        events.push_back ({ i * 10, on (40 + i) });
    render (*synth, 1024, events);
    EXPECT_EQ (synth->voice (0).note, 56);
    for (int i = 1; i < TestSynth::voiceCount; ++i)
        EXPECT_EQ (synth->voice (i).note, 40 + i);
    for (int i = 0; i < 17; ++i)
        EXPECT_TRUE (synth->isNoteHeld (40 + i));
    EXPECT_FALSE (synth->isNoteHeld (128));
    EXPECT_FALSE (synth->isNoteHeld (-1));
}

// The mono modes as MIDI in against what voice 0 does.
TEST (TestSynth, MonoLegatoAndAcid)
{
    struct Case
    {
        int mode;
        bool overlap;
        bool retriggered;  // the second note started the voice again
        bool sliding;
    };
    const Case cases[] = {
        { 1, true, true, false },   // Mono retriggers
        { 2, true, false, false },  // Legato glides on
        { 2, false, true, false },  // separated notes retrigger
        { 3, true, false, true },   // Acid slides
        { 3, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " overlap " << c.overlap);
        auto synth = makeSynth ({ { 32, (double) c.mode }, { 31, 50 }, { 21, 200 }, { 24, 1 } });
        std::vector<std::pair<int, juce::MidiMessage>> events { { 0, on (60) } };
        if (! c.overlap)
            events.push_back ({ 1000, off (60) });
        events.push_back ({ 4800, on (64) });
        render (*synth, 4800 + 64, events);
        const auto& v = synth->voice (0);
        EXPECT_EQ (v.note, 64);
        // A restart brings the Classic wave's fading partials back.
        EXPECT_EQ (v.classicLevel > 0.9, c.retriggered);
        EXPECT_EQ (v.sliding, c.sliding);
        EXPECT_FALSE (synth->voice (1).isSounding());
    }

    // Mono: C then E, releasing E goes back to C without a new attack.
    auto mono = makeSynth ({ { 32, 1 } });
    render (*mono, 9600, { { 0, on (60) }, { 2400, on (64) }, { 7200, off (64) } });
    EXPECT_EQ (mono->voice (0).note, 60);
    EXPECT_TRUE (mono->voice (0).gate);
    EXPECT_NE (mono->voice (0).ampEnvelope.stage, TestSynth::Envelope::attackStage);
    EXPECT_LT (mono->voice (0).classicLevel, 0.9);
}

TEST (TestSynth, VelocityAccentAndLowVelocity)
{
    auto level = [] (std::initializer_list<std::pair<int, double>> values, int velocity)
    {
        auto synth = makeSynth (values);
        render (*synth, 64, { { 0, on (60, velocity) } });
        return synth->voice (0).amplitude;
    };
    EXPECT_FLOAT_EQ (level ({ { 25, 0 } }, 10), level ({ { 25, 0 } }, 127));
    EXPECT_NEAR (level ({ { 151, 100 } }, 32) / 0.14f, std::pow (32.0f / 127.0f, 0.4f), 1e-5f);
    EXPECT_NEAR (level ({ { 66, 50 } }, 115) / level ({ { 66, 0 } }, 115), 1.4f, 1e-5f);
    EXPECT_FLOAT_EQ (level ({ { 66, 50 } }, 114), level ({ { 66, 0 } }, 114));
}

TEST (TestSynth, SustainPedalAndAllNotesControllers)
{
    auto synth = makeSynth();
    render (*synth, 2048,
            { { 0, on (60) }, { 0, juce::MidiMessage::controllerEvent (1, 64, 127) }, { 100, off (60) } });
    EXPECT_TRUE (synth->voice (0).gate);
    render (*synth, 512, { { 0, juce::MidiMessage::controllerEvent (1, 64, 0) } });
    EXPECT_FALSE (synth->voice (0).gate);
    EXPECT_EQ (synth->voice (0).ampEnvelope.stage, TestSynth::Envelope::releaseStage);

    render (*synth, 512, { { 0, on (62) }, { 0, on (65) }, { 10, juce::MidiMessage::controllerEvent (1, 120, 0) } });
    for (int i = 0; i < TestSynth::voiceCount; ++i)
        EXPECT_FALSE (synth->voice (i).isSounding());
    EXPECT_FALSE (synth->isNoteHeld (62));

    render (*synth, 512, { { 0, on (62) }, { 10, juce::MidiMessage::controllerEvent (1, 123, 0) } });
    EXPECT_EQ (synth->voice (0).ampEnvelope.stage, TestSynth::Envelope::releaseStage);
}

TEST (TestSynth, PanelKeysWheelsAndReadouts)
{
    auto synth = makeSynth();
    synth->playNote (64, 0.8f);
    synth->setWheel (0, -2.0f);
    synth->setWheel (1, 0.5f);
    render (*synth, 512);
    EXPECT_TRUE (synth->isNoteHeld (64));
    EXPECT_EQ (synth->voice (0).note, 64);
    EXPECT_FLOAT_EQ (synth->readMeter ("bend"), -1.0f);
    EXPECT_FLOAT_EQ (synth->readMeter ("mod wheel"), 64.0f / 127.0f);
    EXPECT_GT (synth->readMeter ("key shot"), 0.9f);

    synth->setWheel (0, 1.0f);
    synth->playNote (64, 0.0f);
    render (*synth, 512);
    EXPECT_FALSE (synth->isNoteHeld (64));
    EXPECT_FLOAT_EQ (synth->readMeter ("bend"), 8191.0f / 8192.0f);
}

TEST (TestSynth, ScopeGivesTheOldestSamplesDoubled)
{
    auto synth = makeSynth();
    const auto out = render (*synth, 8192, { { 0, on (60) } });
    std::vector<float> curve (512, -5.0f);
    synth->readCurve ("synth.wave", curve.data(), 512);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ (curve[i], out.left[8192 - 4096 + i] * 2.0f) << i;
    synth->readCurve ("other", curve.data(), 512);
    EXPECT_EQ (peak (curve, 0, 512), 0.0f);
}

TEST (TestSynth, OneOutputHearsBothSidesFolded)
{
    const std::initializer_list<std::pair<int, double>> wide { { 62, 5 }, { 63, 60 }, { 64, 100 }, { 1, 3 } };
    auto stereo = makeSynth (wide);
    auto mono = makeSynth (wide);
    const auto both = render (*stereo, 2048, { { 0, on (60) } });

    std::vector<float> single (2048);
    juce::MidiBuffer midi;
    midi.addEvent (on (60), 0);
    for (int start = 0; start < 2048; start += 512)
    {
        mono->process (nullptr, nullptr, single.data() + start, nullptr, 512, midi, nullptr);
        midi.clear();
    }
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR (single[i], (both.left[i] + both.right[i]) * 0.5f, 1e-6f) << i;
    EXPECT_GT (peak (single, 0, 2048), 0.01f);

    // No left buffer or no samples: nothing happens.
    float untouched = 3.0f;
    mono->process (nullptr, nullptr, nullptr, &untouched, 1, midi, nullptr);
    mono->process (nullptr, nullptr, &untouched, &untouched, 0, midi, nullptr);
    EXPECT_EQ (untouched, 3.0f);
}

TEST (TestSynth, LfoRatesFreeAndSynced)
{
    auto lfoCycles = [] (std::initializer_list<std::pair<int, double>> values, const clap_event_transport* transport)
    {
        auto synth = makeSynth (values);
        int changes = 0;
        float previous = 1.0f;
        for (int block = 0; block < 48000 / 32 * 4; ++block)
        {
            std::vector<float> l (32), r (32);
            juce::MidiBuffer midi;
            synth->process (nullptr, nullptr, l.data(), r.data(), 32, midi, transport);
            const float value = synth->readMeter ("lfo 1");
            if ((value > 0.0f) != (previous > 0.0f))
                ++changes;
            previous = value;
        }
        return changes / 2.0 / 4.0;  // cycles per second over four seconds
    };
    clap_event_transport transport {};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
    transport.tempo = 120.0;
    EXPECT_NEAR (lfoCycles ({ { 26, 2 }, { 27, 3 } }, nullptr), 3.0, 0.25);
    EXPECT_NEAR (lfoCycles ({ { 26, 2 }, { 84, 1 }, { 85, 4 } }, &transport), 2.0, 0.25);
    EXPECT_NEAR (lfoCycles ({ { 26, 2 }, { 84, 1 }, { 85, 4 } }, nullptr), 2.0, 0.25);
    transport.tempo = 60.0;
    EXPECT_NEAR (lfoCycles ({ { 26, 2 }, { 84, 1 }, { 85, 4 } }, &transport), 1.0, 0.25);
}

TEST (TestSynth, MatrixRoutes)
{
    struct Case
    {
        int switchId, depthId, depth;
        bool moves;
    };
    // Cutoff (target 5) from LFO 1 and LFO 2; a route at depth 0 is inactive.
    const Case cases[] = { { 92 + 5, 86, 100, true }, { 105 + 5, 91, 100, true }, { 92 + 5, 86, 0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.switchId);
        auto synth = makeSynth ({ { c.switchId, 1 }, { c.depthId, (double) c.depth }, { 26, 2 }, { 87, 2 } });
        render (*synth, 64);
        const double live = synth->liveParameters().cutoff;
        if (c.moves)
            // A full-scale square at full depth: ±5 of the 10 octaves around 8 kHz, clamped at 20 kHz.
            EXPECT_NEAR (live, std::min (20000.0, 20.0 * std::pow (1000.0, std::log (8000.0 / 20.0) / std::log (1000.0) + 0.5)), 1.0);
        else
            EXPECT_DOUBLE_EQ (live, 8000.0);
    }

    auto wave = makeSynth ({ { 92, 1 }, { 86, 37 }, { 26, 0 }, { 27, 7 } });
    for (int i = 0; i < 20; ++i)
    {
        render (*wave, 96);
        const int w = wave->liveParameters().wave2;
        EXPECT_GE (w, 0);
        EXPECT_LE (w, 17);
    }
}

TEST (TestSynth, ModWheelVibratoAndTremolo)
{
    // The modulation wheel at 1 gives ±50 cents on the vibration oscillator.
    auto synth = makeSynth ({ { 1, 1 }, { 150, 0.5 }, { 23, 100 } });
    synth->setWheel (1, 1.0f);
    const auto out = render (*synth, 96000, { { 0, on (69) } });
    double low = 1e9, high = 0.0;
    for (size_t from = 4800; from + 2400 < out.left.size(); from += 2400)
    {
        std::vector<float> part (out.left.begin() + (long) from, out.left.begin() + (long) from + 2400);
        const double f = zeroCrossingFrequency (part, 0);
        low = std::min (low, f);
        high = std::max (high, f);
    }
    EXPECT_NEAR (cents (high, 440.0), 50.0, 5.0);
    EXPECT_NEAR (cents (low, 440.0), -50.0, 5.0);

    // Tremolo 100 %: the level swings between silence and full.
    auto tremolo = makeSynth ({ { 1, 1 }, { 30, 100 }, { 150, 2 }, { 23, 100 } });
    const auto t = render (*tremolo, 48000, { { 0, on (69) } });
    float quiet = 1.0f, loud = 0.0f;
    for (size_t from = 4800; from + 480 < t.left.size(); from += 480)
    {
        quiet = std::min (quiet, peak (t.left, from, from + 480));
        loud = std::max (loud, peak (t.left, from, from + 480));
    }
    EXPECT_LT (quiet, loud * 0.05f);
}

// The heaviest patch: sixteen voices of seven unison, oversampled drive, the
// costly filters, every route moving and all six effects on; many blocks
// allocate nothing.
TEST (TestSynth, HeaviestPatchAllocatesNothing)
{
    std::initializer_list<std::pair<int, double>> heavy { { 62, 7 }, { 8, 100 }, { 4, 16 }, { 9, 50 }, { 10, 50 },
                                                          { 34, 80 }, { 146, 0 }, { 12, 17 }, { 86, 100 }, { 91, 100 },
                                                          { 30, 50 }, { 28, 30 }, { 83, 50 }, { 66, 80 },
                                                          { 35, 50 }, { 42, 50 }, { 48, 50 }, { 47, 50 }, { 53, 50 },
                                                          { 57, 50 }, { 61, 50 }, { 130, 0 } };
    auto synth = makeSynth (heavy);
    for (int id = 92; id <= 117; ++id)
        synth->setValueById (id, 1);
    std::vector<float> l (4096), r (4096);
    juce::MidiBuffer midi;
    for (int n = 0; n < 16; ++n)
        midi.addEvent (on (40 + n, 120), n);
    synth->process (nullptr, nullptr, l.data(), r.data(), 512, midi, nullptr);

    int hint = -1;
    testing_support::AllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        juce::MidiBuffer events;
        events.addEvent (on (60 + block % 12, 127), block % 64);
        events.addEvent (off (60 + (block + 6) % 12), 100);
        if (block % 10 == 0)
        {
            synth->setParamFromAutomation (12, hint, 11 + block % 7);
            synth->playNote (72, block % 20 == 0 ? 1.0f : 0.0f);
            synth->setWheel (block % 2, 0.3f);
        }
        synth->process (nullptr, nullptr, l.data(), block % 3 == 0 ? nullptr : r.data(), 64 + (block * 37) % 448, events,
                        nullptr);
    }
    EXPECT_EQ (counter.count(), 0);
    EXPECT_GT (peak (l, 0, 64), 0.0f);
}

//==============================================================================
namespace
{
using Arp = TestSynth::ArpGenerator;

std::vector<TestSynth::ArpNote> phraseOf (const Arp& arp)
{
    std::vector<TestSynth::ArpNote> notes;
    for (int i = 0; i < arp.phraseCount(); ++i)
        notes.push_back (arp.phraseNote (i));
    return notes;
}

bool samePhrase (const std::vector<TestSynth::ArpNote>& a, const std::vector<TestSynth::ArpNote>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].slot != b[i].slot)
            return false;
    return true;
}
} // namespace

TEST (TestSynthArp, SplitMix64MatchesTheReferenceStream)
{
    // The reference generator seeded with 1234567.
    const uint64_t expected[] = { 6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull,
                                  4593380528125082431ull, 16408922859458223821ull };
    uint64_t state = 1234567;
    for (auto value : expected)
    {
        state += Arp::gamma;
        EXPECT_EQ (Arp::mix (state), value);
    }
    Arp::Stream stream { 1234567 };
    EXPECT_EQ (stream.next(), (double) (expected[0] >> 11) * 0x1.0p-53);
}

TEST (TestSynthArp, TheSeedAndSettingsMakeThePhrase)
{
    Arp a, b;
    ASSERT_GT (a.phraseCount(), 0);
    EXPECT_TRUE (samePhrase (phraseOf (a), phraseOf (b)));
    EXPECT_DOUBLE_EQ (a.phraseLength(), 16.0);

    // Sort, run and hold never remake it; the seed does.
    b.sort = false;
    b.run = 2;
    b.setHold (true, 4.0, 0.0);
    b.refresh();
    EXPECT_TRUE (samePhrase (phraseOf (a), phraseOf (b)));
    b.seed = 974;
    b.refresh();
    EXPECT_FALSE (samePhrase (phraseOf (a), phraseOf (b)));

    for (int idiom = 1; idiom <= 20; ++idiom)
    {
        SCOPED_TRACE (idiom);
        Arp styled;
        styled.idiom = idiom;
        styled.generatePhrase();
        Arp again;
        again.idiom = idiom;
        again.generatePhrase();
        EXPECT_TRUE (samePhrase (phraseOf (styled), phraseOf (again)));
        for (const auto& note : phraseOf (styled))
        {
            EXPECT_GE (note.start, 0.0f);
            EXPECT_LE (note.start + note.length, 16.0f + 1e-4f);
            EXPECT_GE (note.length, 0.02f);
            EXPECT_GE (note.slot, 0);
            EXPECT_LT (note.slot, styled.slots());
        }
    }
}

TEST (TestSynthArp, IdiomsThatDoNotFitAreIgnored)
{
    Arp free;
    struct Case
    {
        int idiom;
        float originality;
    };
    // "Georgia 3/4" in a 4/4 bar, and any idiom at originality 0.
    for (const auto& c : { Case { 16, 0.75f }, Case { 1, 0.0f } })
    {
        Arp styled;
        styled.idiom = c.idiom;
        styled.originality = c.originality;
        styled.generatePhrase();
        Arp plain;
        plain.originality = c.originality;
        plain.generatePhrase();
        EXPECT_TRUE (samePhrase (phraseOf (styled), phraseOf (plain))) << c.idiom;
    }
    Arp latin;
    latin.idiom = 1;
    latin.generatePhrase();
    EXPECT_FALSE (samePhrase (phraseOf (latin), phraseOf (free)));
}

TEST (TestSynthArp, SlotsMapOntoTheChordAndItsOctaves)
{
    Arp one;
    one.addHeldNote (62, 0.5f, 0.0);
    for (int slot = 0; slot < one.slots(); ++slot)
    {
        int note = -1;
        float velocity = 0.0f;
        ASSERT_TRUE (one.noteForSlot (slot, note, velocity));
        EXPECT_EQ (note, 62);
        EXPECT_FLOAT_EQ (velocity, 0.5f);
    }

    Arp two;
    two.octaves = 2;
    two.generatePhrase();
    for (int n : { 67, 60, 64 })
        two.addHeldNote (n, 0.8f, 0.0);
    std::vector<int> seen;
    for (int slot = 0; slot < two.slots(); ++slot)
    {
        int note = -1;
        float velocity = 0.0f;
        two.noteForSlot (slot, note, velocity);
        if (seen.empty() || seen.back() != note)
            seen.push_back (note);
    }
    EXPECT_EQ (seen, (std::vector<int> { 60, 64, 67, 72, 76, 79 }));

    Arp none;
    int note = -1;
    float velocity = 0.0f;
    EXPECT_FALSE (none.noteForSlot (0, note, velocity));
}

// The synth plays only notes of the held chord, each starting where the
// phrase puts it against the song's beat, and stops when the keys are up.
TEST (TestSynthArp, SynthPlaysTheChordOnTheSongsBeat)
{
    auto synth = makeSynth ({ { 67, 1 }, { 81, 2 }, { 24, 1 } });
    clap_event_transport transport {};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_HAS_BEATS_TIMELINE
                      | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    transport.tempo = 120.0;
    transport.tsig_num = 4;
    transport.tsig_denom = 4;

    // The phrase the synth will play (same settings as the synth's defaults).
    Arp reference;
    for (int n : { 60, 64, 67 })
        reference.addHeldNote (n, 100.0f / 127.0f, 0.0);
    reference.run = 2;
    std::vector<Arp::Generated> expected (1024);
    int expectedCount = 0;
    reference.renderNotes (0.0, 8.0, expected.data(), expectedCount, 1024);
    ASSERT_GT (expectedCount, 4);

    // One-sample blocks over four beats: a voice starting shows the onset.
    std::vector<std::pair<int, int>> onsets;  // sample, note
    uint64_t newest = 0;
    const int samples = 4 * 24000;
    for (int s = 0; s < samples; ++s)
    {
        transport.song_pos_beats = (clap_beattime) std::llround ((double) s / 24000.0 * (double) CLAP_BEATTIME_FACTOR);
        juce::MidiBuffer midi;
        if (s == 0)
            for (int n : { 60, 64, 67 })
                midi.addEvent (on (n), 0);
        float l = 0.0f, r = 0.0f;
        synth->process (nullptr, nullptr, &l, &r, 1, midi, &transport);
        for (int v = 0; v < TestSynth::voiceCount; ++v)
            if (synth->voice (v).startOrder > newest && synth->voice (v).isSounding())
            {
                newest = synth->voice (v).startOrder;
                onsets.push_back ({ s, synth->voice (v).note });
            }
    }
    std::vector<std::pair<int, int>> wanted;
    for (int i = 0; i < expectedCount; ++i)
        if (expected[(size_t) i].start < 4.0)
            wanted.push_back ({ (int) std::ceil (expected[(size_t) i].start * 24000.0 - 1e-6), expected[(size_t) i].note });
    ASSERT_EQ (onsets.size(), wanted.size());
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        EXPECT_NEAR (onsets[i].first, wanted[i].first, 1) << i;
        EXPECT_EQ (onsets[i].second, wanted[i].second) << i;
    }

    // Releasing every key stops the arpeggio.
    juce::MidiBuffer up;
    for (int n : { 60, 64, 67 })
        up.addEvent (off (n), 0);
    std::vector<float> l (48000), r (48000);
    synth->process (nullptr, nullptr, l.data(), r.data(), 512, up, &transport);
    const auto last = newest;
    juce::MidiBuffer none;
    for (int block = 0; block < 40; ++block)
        synth->process (nullptr, nullptr, l.data(), r.data(), 1024, none, &transport);
    for (int v = 0; v < TestSynth::voiceCount; ++v)
        EXPECT_LE (synth->voice (v).startOrder, last);
}

//==============================================================================
// An effect at mix 0 leaves the voices untouched, bit for bit, also after it
// ran; it is cleared once, so turned up again it starts from silence.
TEST (TestSynthEffects, AnEffectAtMixZeroIsOffAndClearedOnce)
{
    for (int mixId : { 35, 42, 48, 53, 57, 61 })
    {
        SCOPED_TRACE (mixId);
        auto plain = makeSynth ({ { 54, 100 }, { 55, 90 } });
        auto used = makeSynth ({ { 54, 100 }, { 55, 90 }, { mixId, 80 } });
        const std::vector<std::pair<int, juce::MidiMessage>> notes { { 0, on (60) }, { 4000, off (60) }, { 24000, on (64) } };
        render (*plain, 12288, notes);
        render (*used, 12288, notes);
        used->setValueById (mixId, 0);
        std::vector<std::pair<int, juce::MidiMessage>> later { { 24000 - 12288, on (64) } };
        const auto a = render (*plain, 24576, later);
        const auto b = render (*used, 24576, later);
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            ASSERT_EQ (a.left[i], b.left[i]) << i;
            ASSERT_EQ (a.right[i], b.right[i]) << i;
        }
    }

    // A delay full of echoes, turned off and on again: silence until something plays.
    auto delay = makeSynth ({ { 57, 100 }, { 55, 90 }, { 54, 100 }, { 24, 1 } });
    render (*delay, 9600, { { 0, on (60) }, { 2000, off (60) } });
    delay->setValueById (57, 0);
    render (*delay, 512);
    delay->setValueById (57, 100);
    const auto after = render (*delay, 9600);
    EXPECT_EQ (peak (after.left, 0, 9600), 0.0f);
}

TEST (TestSynthEffects, TheGateFollowsTheStepClock)
{
    // "Vowel Note" 1/16 at 120 bpm: a column is 6000 samples, a gate step 3000.
    auto synth = makeSynth ({ { 1, 1 }, { 23, 100 }, { 126, 6 }, { 128, 100 }, { 129, 0 } });
    const auto out = render (*synth, 96000 + 12000, { { 0, on (69) } });
    for (size_t pass : { (size_t) 48000, (size_t) 96000 })
    {
        SCOPED_TRACE (pass);
        EXPECT_LT (peak (out.left, pass + 1200, pass + 2900), 1e-4f);
        EXPECT_GT (peak (out.left, pass + 3500, pass + 5900), 0.05f);
        // Fading in over about 2 ms after the step ends.
        EXPECT_GT (peak (out.left, pass + 3000 + 240, pass + 3000 + 300), 0.5f * peak (out.left, pass + 4000, pass + 5000));
    }
    EXPECT_GE (synth->readMeter ("vowel step"), 0.0f);
    EXPECT_LT (synth->readMeter ("vowel step"), 8.0f);
}

TEST (TestSynthEffects, SyncedDelayEchoesAtTheNoteLength)
{
    // "1/8 D" at 120 bpm: 0.375 s, 18000 samples.
    auto synth = makeSynth ({ { 1, 1 }, { 21, 1 }, { 22, 1 }, { 23, 100 }, { 24, 1 }, { 57, 100 }, { 55, 0 }, { 148, 1 },
                              { 149, 7 }, { 56, 20000 } });
    const auto out = render (*synth, 30000, { { 0, on (69) }, { 480, off (69) } });
    EXPECT_LT (peak (out.left, 1000, 17900), 1e-6f);
    EXPECT_GT (peak (out.left, 18000, 18500), 0.05f);
    // The first echo is on the left, its crossing on the right comes one delay later.
    EXPECT_LT (peak (out.right, 1000, 17900), 1e-6f);
}

// Noise through the vowel filter at full mix: the spectrum peaks at the
// vowel's formants.
TEST (TestSynthEffects, VowelFormantsShapeTheSpectrum)
{
    auto bandDb = [] (const std::vector<float>& x, double f)
    {
        // Average power over 4096-sample Hann windows at one frequency.
        double sum = 0.0;
        int windows = 0;
        for (size_t start = 4800; start + 4096 <= x.size(); start += 4096, ++windows)
        {
            std::complex<double> bin;
            for (size_t n = 0; n < 4096; ++n)
            {
                const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) n / 4096.0);
                bin += (double) x[start + n] * w * std::polar (1.0, -2.0 * std::numbers::pi * f * (double) n / rate);
            }
            sum += std::norm (bin);
        }
        return 10.0 * std::log10 (sum / windows + 1e-30);
    };
    struct Case
    {
        int vowel;
        double formant1, formant2, between;
    };
    for (const auto& c : { Case { 0, 730, 1090, 1700 }, Case { 4, 270, 2290, 1200 } })
    {
        SCOPED_TRACE (c.vowel);
        auto synth = makeSynth ({ { 3, 0 }, { 10, 100 }, { 23, 100 }, { 53, 100 }, { 52, 80 } });
        for (int id = 118; id <= 125; ++id)
            synth->setValueById (id, c.vowel);
        const auto out = render (*synth, 48000, { { 0, on (60) } });
        const double between = bandDb (out.left, c.between);
        EXPECT_GT (bandDb (out.left, c.formant1), between + 10.0);
        EXPECT_GT (bandDb (out.left, c.formant2), between + 6.0);
    }
}

// A loud high sine through the hard drive: the 2x oversampled path folds
// far less of the fifth and seventh harmonics back below Nyquist than the raw one.
TEST (TestSynth, OversampledDriveAliasesLess)
{
    auto dftDb = [] (const std::vector<float>& x, double f)
    {
        std::complex<double> bin;
        for (size_t n = 4800; n < x.size(); ++n)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) (n - 4800) / (double) (x.size() - 4800));
            bin += (double) x[n] * w * std::polar (1.0, -2.0 * std::numbers::pi * f * (double) n / rate);
        }
        return 20.0 * std::log10 (std::abs (bin) + 1e-30);
    };
    auto aliases = [&] (bool raw)
    {
        auto synth = makeSynth ({ { 1, 1 }, { 23, 100 }, { 34, 100 }, { 145, 1 }, { 146, raw ? 1.0 : 0.0 } });
        const auto out = render (*synth, 24000, { { 0, on (117, 127) } });  // 7040 Hz
        const double f0 = 440.0 * 16.0;
        const double fundamental = dftDb (out.left, f0);
        return std::max (dftDb (out.left, rate - 5.0 * f0), dftDb (out.left, 7.0 * f0 - rate))
               - fundamental;
    };
    const double raw = aliases (true), oversampled = aliases (false);
    EXPECT_GT (raw, -60.0);
    EXPECT_LT (oversampled, raw - 6.0);
}

TEST (TestSynth, UnisonSpreadsTheOuterVoicesByHalfTheDetune)
{
    TestSynth::Params p;
    p.unisonCount = 7;
    p.setUnisonSpread (40.0, 1.0);
    EXPECT_NEAR (1200.0 * std::log2 (p.unisonRatio[0]), -20.0, 1e-3);
    EXPECT_NEAR (1200.0 * std::log2 (p.unisonRatio[6]), 20.0, 1e-3);
    EXPECT_FLOAT_EQ (p.unisonRatio[3], 1.0f);
    EXPECT_NEAR (p.unisonLeft[3], 1.0f, 1e-6f);
    EXPECT_NEAR (p.unisonRight[3], 1.0f, 1e-6f);
    EXPECT_NEAR (p.unisonLeft[6], 0.0f, 1e-6f);  // fully right at width 1
    EXPECT_NEAR (p.unisonGain, 1.0f / std::sqrt (7.0f), 1e-6f);
    EXPECT_NEAR (p.unisonMaxRatio, std::pow (2.0f, 20.0f / 1200.0f), 1e-6f);
}

TEST (TestSynth, GlideMovesFromThePreviousNote)
{
    // Poly with "Glide" 100 ms: the second note starts at the first note's pitch.
    auto synth = makeSynth ({ { 31, 100 } });
    render (*synth, 4800, { { 0, on (60) } });
    render (*synth, 16, { { 0, on (72) } });
    const double early = synth->voice (1).pitch;
    EXPECT_LT (early, 61.0);
    render (*synth, 4800 - 16);  // 100 ms: one time constant
    EXPECT_NEAR (synth->voice (1).pitch, 72.0 - 12.0 * std::exp (-1.0), 0.1);

    auto plain = makeSynth();
    render (*plain, 4800, { { 0, on (60) } });
    render (*plain, 16, { { 0, on (72) } });
    EXPECT_DOUBLE_EQ (plain->voice (1).pitch, 72.0);
}

// With "Arp Hold" on the phrase repeats the bar it was in; a new chord after
// all keys were up restarts the phrase in run mode Chord, Free keeps it going.
TEST (TestSynthArp, HoldRepeatsTheBarAndRunModesPlaceThePhrase)
{
    auto notesIn = [] (Arp& arp, double from, double to)
    {
        std::vector<Arp::Generated> out (1024);
        int count = 0;
        arp.renderNotes (from, to, out.data(), count, 1024);
        out.resize ((size_t) count);
        return out;
    };

    Arp held;
    held.complexity = 0.0f;  // every bar fresh: bars differ
    held.generatePhrase();
    for (int n : { 60, 64, 67 })
        held.addHeldNote (n, 0.7f, 0.0);
    notesIn (held, 0.0, 5.0);
    held.setHold (true, 4.0, 5.0);
    const auto a = notesIn (held, 5.0, 9.0);
    const auto b = notesIn (held, 9.0, 13.0);
    ASSERT_FALSE (a.empty());
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_NEAR (b[i].start, a[i].start + 4.0, 1e-9);
        EXPECT_EQ (b[i].note, a[i].note);
    }

    for (int run : { 0, 1 })
    {
        SCOPED_TRACE (run);
        Arp arp;
        arp.run = run;
        arp.addHeldNote (60, 0.7f, 0.0);
        const auto first = notesIn (arp, 0.0, 3.0);
        arp.removeHeldNote (60);
        arp.addHeldNote (60, 0.7f, 5.0);
        const auto second = notesIn (arp, 5.0, 8.0);
        ASSERT_FALSE (first.empty());
        ASSERT_FALSE (second.empty());
        // Chord: the phrase starts again at the new chord's beat; Free keeps its first origin.
        if (run == 0)
        {
            EXPECT_NEAR (second[0].start - 5.0, first[0].start, 1e-9);
        }
        EXPECT_EQ (arp.origin, run == 0 ? 5.0 : 0.0);
    }
}
