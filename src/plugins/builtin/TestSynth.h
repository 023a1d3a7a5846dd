#pragma once

#include "dsp/modulation/ChorusCore.h"
#include "dsp/modulation/PhaserCore.h"
#include "dsp/modulation/WahCore.h"
#include "dsp/reverb/ReverbCore.h"
#include "dsp/synth/SynthFilter.h"
#include "plugins/builtin/BuiltinPlugin.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class WaveBank;

// The program's own default instrument, shown as "Marnox"
// ("velmor.builtin.testsynth"): sixteen voices of two oscillators (six
// analytic waves and twelve band-limited wavetables), sub, noise, unison up
// to seven, per-note drive, the multimode filter with its envelope and key
// tracking, an amp envelope with a curve, two LFOs with a modulation matrix,
// vibrato and tremolo, key shot, glide, slide and accent.
//
// Threads: prepare, the parameter update and every block run on the audio
// side. The message thread sets parameter values through the base, presses
// the panel's keys (handed over through a lock-free queue drained at the
// start of the next block), moves the wheels (atomic exchange) and reads the
// readouts, the held-note table and the scope without locking.
class TestSynth : public BuiltinPlugin
{
public:
    static constexpr int voiceCount = 16, maxUnison = 7, parameterCount = 151, scopeLength = 4096;

    // The engine's parameter block.
    struct Params
    {
        int wave1 = 0, wave2 = 3, filterType = 0, lfo1Wave = 0, mode = 0;
        double osc1Semitones = 0.0, osc2Semitones = 0.07;
        float level1 = 1.0f, level2 = 0.0f, subLevel = 0.0f, noiseLevel = 0.0f, pulseWidth = 0.5f;
        double cutoff = 8000.0, resonance = 0.2, envAmount = 0.0, keyTrack = 0.0;
        std::array<float, 4> filterEnv { 0.005f, 0.4f, 0.0f, 0.3f };
        std::array<float, 4> ampEnv { 0.001f, 0.35f, 0.45f, 0.18f };
        float velocityAmount = 1.0f, velocityCurve = 1.0f;
        double lfo1Rate = 5.0, vibratoCents = 0.0, lfoFilter = 0.0, tremolo = 0.0, glide = 0.0, bendRange = 2.0;
        int filterKind = -1;
        int unisonCount = 1;
        bool unisonStereo = false;
        float unisonGain = 1.0f, unisonMaxRatio = 1.0f;
        std::array<float, maxUnison> unisonRatio {}, unisonLeft {}, unisonRight {};
        double slide = 0.045, accent = 0.0, keyShot = 0.0;
        float ampShape = 6.0f;
        int driveType = 0;
        bool driveRaw = true;
        float drivePreGain = 1.0f, driveNorm = 1.0f, driveMix = 0.0f, driveTrim = 1.0f;

        // The stereo spread of the unison voices from detune (cents) and width (0..1).
        void setUnisonSpread (double detuneCents, double width) noexcept;
        // The drive constants from the amount (0..1) and driveType.
        void setDrive (double amount) noexcept;
    };

    class Envelope
    {
    public:
        enum Stage
        {
            idle,
            attackStage,
            decayStage,
            sustainStage,
            releaseStage
        };

        void setSampleRate (double rate) noexcept;
        void setTimes (float attackSeconds, float decaySeconds, float sustain, float releaseSeconds) noexcept;
        void setCurve (float newCurve) noexcept { curve = newCurve; }
        void noteOn() noexcept;
        void release() noexcept;
        float next() noexcept;
        // Idle at level 0.
        void silence() noexcept;
        // Keeps the remaining decay or release time while the curve changes.
        void reanchor() noexcept;

        float shape (double x) const noexcept;

        float attack = 0.001f, decay = 0.35f, sustainLevel = 0.45f, releaseTime = 0.18f;
        int stage = idle;
        double sampleRate = 48000.0;
        double phase = 0.0, increment = 0.0;
        float level = 0.0f, attackCoefficient = -1.0f, startLevel = 0.0f, curve = 6.0f;

    private:
        void enterDecay() noexcept;
        void recomputeAttack() noexcept;
    };

    class Voice
    {
    public:
        Voice();

        void prepare (double rate);
        void silence() noexcept;
        void start (int note, float velocity, double glideFrom, const Params& p, uint64_t order, juce::Random& random) noexcept;
        void release() noexcept;
        void applyEnvelopeSettings (const Params& p) noexcept;
        // Adds count samples (at most 32) to left and right (right may equal left).
        void render (float* left, float* right, int count, const Params& p, double bendSemitones, double lfo1,
                     double vibratoCents, juce::Random& random) noexcept;

        bool isSounding() const noexcept { return ampEnvelope.stage != Envelope::idle; }

        double sampleRate = 48000.0;
        Envelope ampEnvelope, filterEnvelope;
        float filterEnvLevel = 0.0f;
        int note = -1, targetNote = 60;
        bool gate = false, sliding = false, accented = false;
        uint64_t startOrder = 0;
        double pitch = 60.0;
        std::array<double, maxUnison> phase1 {}, phase2 {};
        double subPhase = 0.0, classicLevel = 0.0, classicDecay = 0.0;
        float amplitude = 0.0f, accentEnv = 0.0f, keyShotEnv = 0.0f;

    private:
        void renderSubBlock (float* left, float* right, int n, const Params& p, double bendSemitones, double lfo1,
                             double vibratoCents, juce::Random& random) noexcept;
        float driveChannel (int channel, float s, const Params& p) noexcept;

        double simpleG = 0.0, simpleK = 2.0, simpleA1 = 1.0, simpleA2 = 0.0, simpleA3 = 0.0;
        std::array<double, 2> simpleS1 {}, simpleS2 {};
        std::array<SynthFilter, 2> filters;
        struct AllPass
        {
            float x1 = 0.0f, y1 = 0.0f;
        };
        // Per channel: chains A and B, up and down, three sections each.
        std::array<std::array<std::array<AllPass, 3>, 4>, 2> drive {};
        std::array<float, 2> dcX1 {}, dcY1 {};
        float dcCoefficient = 0.999f;
    };

    // One note of the arpeggiator's phrase, in beats from the phrase start.
    struct ArpNote
    {
        float start = 0.0f, length = 0.0f;
        int16_t slot = 0;
    };

    // A style record: onset probability per sixteenth step (-1 never), the
    // repeat flags and the melodic cycle.
    struct ArpIdiom
    {
        const char* name;
        int steps, bars, beats;
        float onset[32];
        uint8_t repeat[32];
        int cycleLength, cycleInterval;
    };
    static const ArpIdiom& arpIdiom (int index) noexcept;  // 1..20

    // The seeded phrase generator and the timeline that places it against
    // the song or a free clock. Audio thread; nothing allocates after construction.
    class ArpGenerator
    {
    public:
        static constexpr int maxHeld = 128, maxNotes = 512, barNotes = 128, sequenceLength = 64;
        static constexpr uint64_t gamma = 0x9E3779B97F4A7C15ull;

        struct Key
        {
            int note = 0;
            float velocity = 0.0f;
        };
        struct Generated
        {
            int note = 0;
            float velocity = 0.0f;
            double start = 0.0, length = 0.0;
        };

        // The whole 64-bit SplitMix64 output for a state.
        static uint64_t mix (uint64_t z) noexcept;
        // A stream: each draw adds gamma and returns the top 53 bits of mix as 0..1.
        struct Stream
        {
            uint64_t state = 0;
            double next() noexcept
            {
                state += gamma;
                return (double) (mix (state) >> 11) * 0x1.0p-53;
            }
        };

        ArpGenerator();

        int seed = 973, bars = 4, octaves = 1, octaveSpan = 12;
        float weight16 = 1.0f, weight8 = 1.0f, weight4 = 0.35f, rests = 0.12f, gateMin = 0.45f, gateMax = 0.9f;
        float complexity = 0.8f;
        int idiom = 0;
        float originality = 0.75f, barLength = 4.0f;
        bool sort = true;
        int run = 1;
        float loopStart = 0.0f, loopEnd = 16.0f;

        int phraseBars() const noexcept;
        void generatePhrase() noexcept;
        uint64_t settingsHash() const noexcept;
        // Regenerates when the settings changed since the last phrase.
        void refresh() noexcept;
        void addHeldNote (int note, float velocity, double beat) noexcept;
        void removeHeldNote (int note) noexcept;
        void setHold (bool on, double barLengthBeats, double beat) noexcept;
        // Appends the notes starting in [fromBeat, toBeat) to out (count grows up to capacity).
        void renderNotes (double fromBeat, double toBeat, Generated* out, int& count, int capacity) noexcept;
        void reset() noexcept;
        bool noteForSlot (int slot, int& note, float& velocity) const noexcept;
        // The present loop window in phrase beats.
        void window (double& start, double& end) const noexcept;
        // A song-position jump: re-anchors the phrase at the beat.
        void jumpTo (double beat) noexcept;

        int phraseCount() const noexcept { return noteCount; }
        const ArpNote& phraseNote (int index) const noexcept { return notes[(size_t) index]; }
        double phraseLength() const noexcept { return length; }
        int slots() const noexcept { return slotCount; }
        int chordSize() const noexcept { return chordCount; }
        bool isPlaying() const noexcept { return playing; }

        bool playing = false, freeStarted = false;
        double chordStart = 0.0, startFrom = 0.0, origin = 0.0, lastPhrasePosition = 0.0, lastRendered = -1e30;
        bool holding = false;
        double holdStart = 0.0;

    private:
        struct Walker
        {
            int position = 0, direction = 1;
            bool lastWasLeap = false;
        };
        struct Bar
        {
            std::array<ArpNote, barNotes> notes {};
            int count = 0;
        };
        using Sequence = std::array<int, sequenceLength>;

        void makeSequence (Sequence& out, Walker& walker, Stream& melody, const ArpIdiom* applied) const noexcept;
        void makeRhythm (Bar& out, const Sequence& sequence, Stream& rhythm, const ArpIdiom* applied, double b) const noexcept;
        void rebuildChord() noexcept;

        std::array<Key, maxHeld> held {}, chord {};
        int heldCount = 0, chordCount = 0;
        std::array<ArpNote, maxNotes> notes {};
        // Working space of the generator.
        std::array<Sequence, 3> sequences {};
        std::array<Bar, 3> variations {};
        Sequence freshSequence {};
        Bar freshBar {};
        int noteCount = 0, barCount = 1, slotCount = 4;
        double length = 4.0, phraseBarLength = 4.0;
        uint64_t lastHash = 0;
    };

    // Three formants, each two state-variable band passes in series, moved
    // along the eight vowel columns by the step clock.
    class VowelFilter
    {
    public:
        void prepare (double rate) noexcept;
        void clear() noexcept;
        void setVowels (int from, int to, float fraction, float resonance) noexcept;
        void process (float* left, float* right, int count, double stepPosition, double stepIncrement,
                      const std::array<int, 8>& columns, bool jump, float resonance, float mix) noexcept;

        double sampleRate = 48000.0;
        struct Section
        {
            float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, k = 2.0f, s1 = 0.0f, s2 = 0.0f;
        };
        std::array<std::array<Section, 6>, 2> sections {};
        std::array<float, 3> gains { 1.0f, 1.0f, 1.0f };
        float mixSmoothed = 0.0f;
        int countdown = 0;
    };

    // A ping-pong delay: the input enters the left line, each echo crosses to
    // the other side through a damping low pass and a tanh.
    class EchoDelay
    {
    public:
        void prepare (double rate);
        void clear() noexcept;
        void process (float* left, float* right, int count, double delaySamples, float feedback, float mix,
                      float toneHz) noexcept;

    private:
        std::vector<float> line1, line2;
        int writeIndex = 0;
        float sampleRate = 48000.0f, smoothing = 0.0f, currentDelay = 0.0f;
        bool firstBlock = true;
        float damp1 = 0.0f, damp2 = 0.0f;
    };

    TestSynth();
    ~TestSynth() override;

    // The one bank of the program, built on first use.
    static const WaveBank& waveBank();
    static float polyBlep (double t, double dt) noexcept;
    static float oscillatorWave (int wave, double phase, double increment, float pulseWidth, double classicLevel,
                                 int bankLevel, bool firstOscillator = true) noexcept;
    static float driveShape (float x, const Params& p) noexcept;
    static double lfoValue (int wave, double phase, double heldValue) noexcept;
    // The note lengths in beats of the LFO and vowel note choices, and of "Delay Note".
    static double noteBeats (double index) noexcept;
    static double delayNoteBeats (double index) noexcept;

    //==============================================================================
    int role() const override { return PluginRole::instrument; }
    int numInputs() const override { return 0; }
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples, juce::MidiBuffer& midi,
                  const clap_event_transport* transport) override;

    const char* panelName() const override { return "testsynth"; }
    float readMeter (const juce::String& name) const override;
    juce::StringArray meterNames() const override;
    void readCurve (const juce::String& name, float* out, int n) const override;
    juce::StringArray curveNames() const override;
    void playNote (int note, float velocity) override;
    bool isNoteHeld (int note) const override;
    void setWheel (int which, float value) override;

    // Tests only: reseeds the shared random (the voices' phases, noise, LFO draws).
    void seedRandom (int64_t seed) noexcept { random.setSeed (seed); }

    const Params& parameters() const noexcept { return paramBlock; }
    const Params& liveParameters() const noexcept { return liveParams; }
    const Voice& voice (int index) const noexcept { return voices[(size_t) index]; }
    const ArpGenerator& arpeggiator() const noexcept { return arp; }
    float outputGain() const noexcept { return outGain; }
    float gateLevel() const noexcept { return gateGain; }

protected:
    void prepareKernel (double sampleRate, int maxBlockSize) override;
    void updateParameters() override;
    void processStereo (float*, float*, int) override {}

private:
    void handleMessage (const juce::MidiMessage& message) noexcept;
    void noteOn (int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    void releaseAll() noexcept;
    int highestHeldNote() const noexcept;

    void renderVoices (float* left, float* right, int start, int count) noexcept;
    void applyMatrix (double l1, double l2) noexcept;
    void takeKeyboardEvents (juce::MidiBuffer& into) noexcept;
    void processArpBlock (float* left, float* right, int count, juce::MidiBuffer& midi) noexcept;
    void renderArpSegment (int end) noexcept;
    void switchArp() noexcept;
    bool effectsActive() const noexcept;
    void processEffects (float* left, float* right, int count) noexcept;
    double blockTempo() const noexcept;

    Params paramBlock, liveParams;
    std::array<Voice, voiceCount> voices;
    std::array<std::atomic<bool>, 128> held {};
    uint64_t noteCounter = 0;
    double lastNote = -1.0;
    bool sustain = false;
    float bend = 0.0f, modWheel = 0.0f;
    std::atomic<float> pendingBend { -100.0f }, pendingModWheel { -100.0f };

    // The panel's key presses: message thread in, audio thread out.
    struct KeyEvent
    {
        int note = 0;
        float velocity = 0.0f;
    };
    juce::AbstractFifo keyFifo { 256 };
    std::array<KeyEvent, 256> keyEvents {};

    juce::MidiBuffer work;
    juce::Random random;
    std::vector<float> spare;
    std::unique_ptr<std::atomic<float>[]> scope;
    std::atomic<int> scopeWrite { 0 };
    const clap_event_transport* blockTransport = nullptr;
    float outGain = 1.0f;

    // Modulation.
    struct MatrixTarget
    {
        int id = 0;
        const ParamSpec* spec = nullptr;
    };
    std::array<MatrixTarget, 13> targets {};
    std::array<bool, 26> routes {};
    bool anyRoute = false;
    int lfo2Wave = 1;
    double lfo2Rate = 0.5, lfo1NoteBeats = 1.0, lfo2NoteBeats = 4.0, lfo1Depth = 0.5, lfo2Depth = 0.5;
    bool lfo1Sync = false, lfo2Sync = false;
    double vibrationRate = 5.0, vibrationPhase = 0.0;
    std::array<double, 2> lfoPhase {}, lfoHeld {};
    double unisonDetune = 20.0, unisonWidth = 0.6;

    // The arpeggiator and its synth-side scheduling.
    struct ArpEvent
    {
        int position = 0;
        bool on = false;
        int note = 0;
        float velocity = 0.0f;
    };
    struct PendingOff
    {
        int note = 0;
        double endBeat = 0.0;
    };
    static constexpr int maxArpEvents = 2048, maxPendingOffs = 256, maxGenerated = 1024;
    ArpGenerator arp;
    bool arpOn = false, arpWasOn = false, arpHold = false;
    std::unique_ptr<ArpEvent[]> arpEvents;
    std::unique_ptr<PendingOff[]> pendingOffs;
    std::unique_ptr<ArpGenerator::Generated[]> generated;
    int pendingCount = 0;
    double freeBeat = 0.0;
    // The block in progress.
    float *arpLeft = nullptr, *arpRight = nullptr;
    int arpCursor = 0;
    double arpBlockBeat = 0.0, arpBeatsPerSample = 0.0;

    // The effects chain and its settings.
    struct EffectSettings
    {
        float chorusRate = 0.25f, chorusDepth = 0.6f, chorusMix = 0.0f;
        float phaserRate = 0.0f, phaserDepth = 0.8f, phaserFeedback = 0.5f, phaserMix = 0.0f;
        float wahSensitivity = 0.5f, wahFrequency = 400.0f, wahResonance = 0.6f, wahRate = 1.0f, wahDepth = 0.0f,
              wahMix = 0.0f;
        float vowelResonance = 0.5f, vowelMix = 0.0f, gateAmount = 1.0f;
        std::array<int, 8> columns { 0, 1, 2, 3, 4, 3, 2, 1 };
        bool jump = true;
        double stepBeats = 1.0;
        uint32_t gateBits = 0xffff;
        float delayTime = 0.375f, delayFeedback = 0.45f, delayTone = 5000.0f, delayMix = 0.0f;
        bool delaySync = false;
        double delayNote = 0.75;
        float reverbSize = 0.5f, reverbDamping = 0.5f, reverbMix = 0.0f, reverbPreDelay = 0.1f;
    };
    EffectSettings fx;
    ChorusCore chorus;
    PhaserCore phaser;
    WahCore wah;
    VowelFilter vowel;
    EchoDelay echo;
    ReverbCore reverb;
    bool phaserWasActive = false, wahWasActive = false, vowelWasActive = false, delayWasActive = false,
         reverbWasActive = false;
    double stepPosition = 0.0, stepIncrement = 0.0, freeStepPosition = 0.0;
    float gateGain = 1.0f;

    // Readouts.
    std::array<std::atomic<float>, 2> lfoReadout {};
    std::atomic<float> bendReadout { 0.0f }, modWheelReadout { 0.0f }, keyShotReadout { 0.0f }, vowelStepReadout { 0.0f };
};
