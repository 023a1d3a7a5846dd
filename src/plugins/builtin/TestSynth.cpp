#include "plugins/builtin/TestSynth.h"

#include "dsp/synth/WaveBank.h"
#include "plugins/builtin/ParamRows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace builtin_rows;

namespace
{
const juce::StringArray oscWaves { "Classic", "Sine", "Triangle", "Saw", "Square", "Pulse", "Pulse 25", "Pulse 10", "Double Saw",
                                   "Organ", "Vox", "Glass", "Sync", "FM", "Fold", "Crush", "Metal", "Grit" };
const juce::StringArray lfoWaves { "Sine", "Triangle", "Square", "Random", "Pulse 25", "Pulse 10", "Double Saw", "Organ",
                                   "Vox", "Glass", "Sync", "FM", "Fold", "Crush", "Metal", "Grit" };
const juce::StringArray filterNames { "Off", "Low Pass", "High Pass", "Band Pass", "LP 24", "HP 24", "BP 24", "Notch", "Peak",
                                      "Low Shelf", "High Shelf", "Dirty LP", "Ladder", "Formant", "Comb +", "Comb -",
                                      "Phaser", "Acid" };
const juce::StringArray noteNames { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/2 D", "1/4 D", "1/8 D",
                                    "1/4 T", "1/8 T", "1/16 T" };
const juce::StringArray delayNoteNames { "1/32", "1/16 T", "1/16", "1/8 T", "1/16 D", "1/8", "1/4 T", "1/8 D", "1/4", "1/2 T",
                                         "1/4 D", "1/2", "1/2 D", "1/1" };
const juce::StringArray vowels { "A", "E", "O", "U", "I" };
const juce::StringArray offOn { "Off", "On" };
const juce::StringArray idioms { "Free Running", "Latin", "Folk", "Gospel", "Metal", "Disco", "80s Pop", "Oriental 1",
                                 "Oriental 2", "Reggae 1", "Trance", "House", "Astrada", "Reggae 2", "Doobie", "Oriental 3",
                                 "Georgia 3/4", "Reggae 3/4", "Ballad 3/4", "Dance", "Rock" };
const char* const routeTargetNames[13] = { "Osc 2 Wave", "Osc 2 Detune", "Pulse Width", "Osc 2 Level", "Sub",
                                           "Cutoff", "Resonance", "Env Amount", "Key Track", "Attack",
                                           "Unison Detune", "Width", "Velocity" };
constexpr int routeTargetIds[13] = { 4, 7, 11, 8, 9, 13, 14, 15, 16, 21, 63, 64, 25 };
constexpr int filterKinds[14] = { 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

BuiltinPlugin::ParamSpec percent (int id, const char* name, double defaultValue)
{
    return row (id, name, 0, 100, defaultValue, "%", 0);
}

BuiltinPlugin::ParamSpec steppedRow (int id, const char* name, double min, double max, double defaultValue, const char* unit = "")
{
    return stepped (row (id, name, min, max, defaultValue, unit, 0));
}

BuiltinPlugin::ParamSpec hidden (BuiltinPlugin::ParamSpec spec)
{
    spec.hidden = true;
    return spec;
}

std::vector<BuiltinPlugin::ParamSpec> synthSpecs()
{
    std::vector<BuiltinPlugin::ParamSpec> s {
        choice (1, "Osc 1 Wave", oscWaves, 0),
        steppedRow (2, "Osc 1 Octave", -2, 2, 0),
        percent (3, "Osc 1 Level", 100),
        choice (4, "Osc 2 Wave", oscWaves, 3),
        steppedRow (5, "Osc 2 Octave", -2, 2, 0),
        steppedRow (6, "Osc 2 Semi", -12, 12, 0, "st"),
        row (7, "Osc 2 Detune", 0, 50, 7, "ct", 0),
        percent (8, "Osc 2 Level", 0),
        percent (9, "Sub", 0),
        percent (10, "Noise", 0),
        row (11, "Pulse Width", 5, 95, 50, "%", 0),
        choice (12, "Filter", filterNames, 0),
        row (13, "Cutoff", 20, 20000, 8000, "Hz", 0),
        percent (14, "Resonance", 20),
        row (15, "Env Amount", -100, 100, 0, "%", 0),
        percent (16, "Key Track", 0),
        row (17, "F Attack", 1, 5000, 5, "ms", 0),
        row (18, "F Decay", 1, 5000, 400, "ms", 0),
        percent (19, "F Sustain", 0),
        row (20, "F Release", 1, 5000, 300, "ms", 0),
        row (21, "Attack", 1, 5000, 1, "ms", 0),
        row (22, "Decay", 1, 5000, 350, "ms", 0),
        percent (23, "Sustain", 45),
        row (24, "Release", 1, 5000, 180, "ms", 0),
        percent (25, "Velocity", 100),
        choice (26, "LFO Wave", lfoWaves, 0),
        row (27, "LFO Rate", 0.05, 20, 5, "Hz", 2),
        row (28, "Vibrato", 0, 100, 0, "ct", 0),
        percent (29, "LFO Filter", 0),
        percent (30, "Tremolo", 0),
        row (31, "Glide", 0, 2000, 0, "ms", 0),
        choice (32, "Mode", { "Poly", "Mono", "Legato", "Acid" }, 0),
        steppedRow (33, "Bend Range", 0, 24, 2, "st"),
        percent (34, "Drive", 0),
        percent (35, "Chorus", 0),
        row (36, "Output", -24, 6, -6, "dB", 1),
        percent (37, "Chorus Rate", 25),
        percent (38, "Chorus Depth", 60),
        row (39, "Phaser Rate", 0.05, 4, 0.5, "Hz", 2),
        percent (40, "Phaser Depth", 80),
        row (41, "Phaser Feedback", 0, 90, 50, "%", 0),
        percent (42, "Phaser Mix", 0),
        percent (43, "Wah Sensitivity", 50),
        row (44, "Wah Frequency", 80, 1500, 400, "Hz", 0),
        percent (45, "Wah Resonance", 60),
        row (46, "Wah Rate", 0.05, 8, 1, "Hz", 2),
        percent (47, "Wah Depth", 0),
        percent (48, "Wah Mix", 0),
        hidden (choice (49, "Vowel", vowels, 0)),
        hidden (row (50, "Vowel Rate", 0.05, 8, 0.5, "Hz", 2)),
        hidden (percent (51, "Vowel Depth", 50)),
        percent (52, "Vowel Resonance", 50),
        percent (53, "Vowel Mix", 0),
        row (54, "Delay Time", 10, 2400, 375, "ms", 0),
        row (55, "Delay Feedback", 0, 95, 45, "%", 0),
        row (56, "Delay Tone", 500, 20000, 5000, "Hz", 0),
        percent (57, "Delay Mix", 0),
        percent (58, "Reverb Size", 50),
        percent (59, "Reverb Damping", 50),
        row (60, "Reverb Pre-Delay", 0, 200, 20, "ms", 0),
        percent (61, "Reverb Mix", 0),
        steppedRow (62, "Unison", 1, 7, 1),
        row (63, "Unison Detune", 0, 100, 20, "ct", 0),
        percent (64, "Width", 60),
        row (65, "Slide", 1, 500, 45, "ms", 0),
        percent (66, "Accent", 0),
        choice (67, "Arp", offOn, 0),
        steppedRow (68, "Arp Seed", 0, 999999, 973),
        choice (69, "Arp Idiom", idioms, 0),
        percent (70, "Arp Originality", 75),
        steppedRow (71, "Arp Bars", 1, 8, 4),
        steppedRow (72, "Arp Octaves", 1, 4, 1),
        percent (73, "Arp Complexity", 80),
        percent (74, "Arp Rests", 12),
        percent (75, "Arp 1/16", 100),
        percent (76, "Arp 1/8", 100),
        percent (77, "Arp 1/4", 35),
        choice (78, "Arp Sort", offOn, 1),
        percent (79, "Arp Gate Min", 45),
        percent (80, "Arp Gate Max", 90),
        choice (81, "Arp Run", { "Chord", "Free", "Song" }, 1),
        choice (82, "Arp Hold", offOn, 0),
        row (83, "Key Shot", -100, 100, 0, "%", 0),
        choice (84, "LFO 1 Sync", offOn, 0),
        choice (85, "LFO 1 Note", noteNames, 4),
        percent (86, "LFO 1 Depth", 50),
        choice (87, "LFO 2 Wave", lfoWaves, 1),
        row (88, "LFO 2 Rate", 0.05, 20, 0.5, "Hz", 2),
        choice (89, "LFO 2 Sync", offOn, 0),
        choice (90, "LFO 2 Note", noteNames, 2),
        percent (91, "LFO 2 Depth", 50),
    };
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 13; ++k)
            s.push_back (choice (92 + 13 * l + k, ("LFO " + juce::String (l + 1) + " > " + routeTargetNames[k]).toRawUTF8(),
                                 offOn, 0));
    constexpr int columnDefaults[8] = { 0, 1, 2, 3, 4, 3, 2, 1 };
    for (int c = 0; c < 8; ++c)
        s.push_back (choice (118 + c, ("Vowel Column " + juce::String (c + 1)).toRawUTF8(), vowels, columnDefaults[c]));
    s.push_back (choice (126, "Vowel Note", noteNames, 4));
    s.push_back (choice (127, "Vowel Mode", { "Morph", "Jump" }, 1));
    s.push_back (percent (128, "Vowel Gate", 100));
    for (int j = 0; j < 16; ++j)
        s.push_back (choice (129 + j, ("Vowel Gate " + juce::String (j + 1)).toRawUTF8(), offOn, 1));
    s.push_back (choice (145, "Drive Type", { "Warm", "Hard", "Fold", "Fuzz" }, 0));
    s.push_back (choice (146, "Drive Raw", offOn, 1));
    s.push_back (row (147, "Amp Shape", -20, 20, 6, "", 1));
    s.push_back (choice (148, "Delay Sync", offOn, 0));
    s.push_back (choice (149, "Delay Note", delayNoteNames, 7));
    s.push_back (row (150, "Vibration Rate", 0.5, 12, 5, "Hz", 2));
    s.push_back (percent (151, "Low Velocity", 0));
    return s;
}

int roundedIndex (double x, int low, int high) noexcept
{
    return std::clamp ((int) std::lround (x), low, high);
}
} // namespace

//==============================================================================
TestSynth::TestSynth()
    : BuiltinPlugin (PluginInfo { "velmor.builtin.testsynth", "Marnox", "Velmor", "2.0", { "instrument", "synthesizer", "stereo" } },
                     synthSpecs()),
      scope (new std::atomic<float>[scopeLength]),
      arpEvents (new ArpEvent[maxArpEvents]),
      pendingOffs (new PendingOff[maxPendingOffs]),
      generated (new ArpGenerator::Generated[maxGenerated])
{
    for (int i = 0; i < scopeLength; ++i)
        scope[(size_t) i].store (0.0f);
    for (auto& h : held)
        h.store (false);
    for (size_t k = 0; k < targets.size(); ++k)
        targets[k] = { routeTargetIds[k], specAt (indexOfId (routeTargetIds[k])) };
    paramBlock.setUnisonSpread (20.0, 0.6);
    paramBlock.setDrive (0.0);
    liveParams = paramBlock;
}

TestSynth::~TestSynth() = default;

const WaveBank& TestSynth::waveBank()
{
    return WaveBank::instance();
}

double TestSynth::noteBeats (double index) noexcept
{
    static constexpr double beats[14] = { 16, 8, 4, 2, 1, 0.5, 0.25, 0.125, 3, 1.5, 0.75, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0 };
    return beats[roundedIndex (index, 0, 13)];
}

double TestSynth::delayNoteBeats (double index) noexcept
{
    static constexpr double beats[14] = { 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.375, 0.5, 2.0 / 3.0, 0.75, 1, 4.0 / 3.0, 1.5, 2, 3, 4 };
    return beats[roundedIndex (index, 0, 13)];
}

//==============================================================================
void TestSynth::prepareKernel (double rate, int maxBlockSize)
{
    waveBank();
    for (auto& v : voices)
        v.prepare (rate);

    arp.reset();
    pendingCount = 0;
    arpWasOn = arpOn;
    freeBeat = 0.0;

    spare.assign ((size_t) std::max (64, maxBlockSize), 0.0f);
    work.ensureSize (6152);
    for (int i = 0; i < scopeLength; ++i)
        scope[(size_t) i].store (0.0f, std::memory_order_relaxed);

    chorus.prepare (rate);
    phaser.prepare (rate);
    wah.reset();
    vowel.prepare (rate);
    echo.prepare (rate);
    reverb.prepare (rate, false);
    phaserWasActive = wahWasActive = vowelWasActive = delayWasActive = reverbWasActive = false;

    vibrationPhase = 0.0;
    lfoPhase = {};
    liveParams = paramBlock;
    sustain = false;
}

void TestSynth::updateParameters()
{
    auto v = [this] (int id) { return valueById (id); };
    Params p;
    p.wave1 = roundedIndex (v (1), 0, 17);
    p.wave2 = roundedIndex (v (4), 0, 17);
    p.filterType = roundedIndex (v (12), 0, 17);
    p.lfo1Wave = roundedIndex (v (26), 0, 15);
    p.mode = roundedIndex (v (32), 0, 3);
    p.osc1Semitones = 12.0 * v (2);
    p.osc2Semitones = 12.0 * v (5) + v (6) + v (7) / 100.0;
    p.level1 = (float) (v (3) / 100.0);
    p.level2 = (float) (v (8) / 100.0);
    p.subLevel = (float) (v (9) / 100.0);
    p.noiseLevel = (float) (v (10) / 100.0 * 0.5);
    p.pulseWidth = (float) (v (11) / 100.0);
    p.cutoff = v (13);
    p.resonance = v (14) / 100.0;
    p.envAmount = v (15) * 5.0 / 100.0;
    p.keyTrack = v (16) / 100.0;
    p.filterEnv = { (float) (v (17) / 1000.0), (float) (v (18) / 1000.0), (float) (v (19) / 100.0), (float) (v (20) / 1000.0) };
    p.ampEnv = { (float) (v (21) / 1000.0), (float) (v (22) / 1000.0), (float) (v (23) / 100.0), (float) (v (24) / 1000.0) };
    p.velocityAmount = (float) (v (25) / 100.0);
    p.velocityCurve = (float) std::pow (2.5, -v (151) / 100.0);
    p.lfo1Rate = v (27);
    p.vibratoCents = v (28);
    p.lfoFilter = v (29) * 2.0 / 100.0;
    p.tremolo = v (30) / 100.0;
    p.glide = v (31) / 1000.0;
    p.bendRange = v (33);
    p.filterKind = p.filterType >= 4 ? filterKinds[p.filterType - 4] : -1;
    p.unisonCount = roundedIndex (v (62), 1, maxUnison);
    p.unisonStereo = p.unisonCount > 1 && v (64) > 0.0;
    unisonDetune = v (63);
    unisonWidth = v (64) / 100.0;
    p.setUnisonSpread (unisonDetune, unisonWidth);
    p.slide = v (65) / 1000.0;
    p.accent = v (66) / 100.0;
    p.keyShot = v (83) / 100.0 * std::log2 (1000.0);
    p.ampShape = (float) v (147);
    p.driveType = roundedIndex (v (145), 0, 3);
    p.driveRaw = v (146) > 0.5;
    p.setDrive (v (34) / 100.0);
    paramBlock = p;

    lfo2Wave = roundedIndex (v (87), 0, 15);
    lfo2Rate = v (88);
    lfo1Sync = v (84) > 0.5;
    lfo2Sync = v (89) > 0.5;
    lfo1NoteBeats = noteBeats (v (85));
    lfo2NoteBeats = noteBeats (v (90));
    lfo1Depth = v (86) / 100.0;
    lfo2Depth = v (91) / 100.0;
    anyRoute = false;
    for (int l = 0; l < 2; ++l)
        for (int k = 0; k < 13; ++k)
        {
            const bool active = v (92 + 13 * l + k) > 0.5 && (l == 0 ? lfo1Depth : lfo2Depth) > 0.0;
            routes[(size_t) (13 * l + k)] = active;
            anyRoute = anyRoute || active;
        }
    vibrationRate = v (150);

    const double outDb = v (36);
    outGain = outDb <= -100.0 ? 0.0f : (float) (std::pow (10.0, outDb / 20.0) * (25.0 / 7.0));

    liveParams = paramBlock;
    for (auto& voice : voices)
        if (voice.isSounding())
            voice.applyEnvelopeSettings (liveParams);

    fx.chorusRate = (float) (v (37) / 100.0);
    fx.chorusDepth = (float) (v (38) / 100.0);
    fx.chorusMix = (float) (v (35) / 100.0);
    fx.phaserRate = (float) ((v (39) - 0.05) / 3.95);
    fx.phaserDepth = (float) (v (40) / 100.0);
    fx.phaserFeedback = (float) (v (41) / 100.0);
    fx.phaserMix = (float) (v (42) / 100.0);
    fx.wahSensitivity = (float) (v (43) / 100.0);
    fx.wahFrequency = (float) v (44);
    fx.wahResonance = (float) (v (45) / 100.0);
    fx.wahRate = (float) v (46);
    fx.wahDepth = (float) (v (47) / 100.0);
    fx.wahMix = (float) (v (48) / 100.0);
    fx.vowelResonance = (float) (v (52) / 100.0);
    fx.vowelMix = (float) (v (53) / 100.0);
    fx.gateAmount = (float) (v (128) / 100.0);
    for (int c = 0; c < 8; ++c)
        fx.columns[(size_t) c] = roundedIndex (v (118 + c), 0, 4);
    fx.jump = v (127) > 0.5;
    fx.stepBeats = noteBeats (v (126));
    fx.gateBits = 0;
    for (int j = 0; j < 16; ++j)
        if (v (129 + j) > 0.5)
            fx.gateBits |= 1u << j;
    fx.delayTime = (float) (v (54) / 1000.0);
    fx.delayFeedback = (float) (v (55) / 100.0);
    fx.delayTone = (float) v (56);
    fx.delayMix = (float) (v (57) / 100.0);
    fx.delaySync = v (148) > 0.5;
    fx.delayNote = delayNoteBeats (v (149));
    fx.reverbSize = (float) (v (58) / 100.0);
    fx.reverbDamping = (float) (v (59) / 100.0);
    fx.reverbMix = (float) (v (61) / 100.0);
    fx.reverbPreDelay = (float) (v (60) / 200.0);

    arpOn = v (67) > 0.5;
    arpHold = v (82) > 0.5;
    arp.seed = roundedIndex (v (68), 0, 999999);
    arp.bars = roundedIndex (v (71), 1, 8);
    arp.octaves = roundedIndex (v (72), 1, 4);
    arp.weight16 = (float) (v (75) / 100.0);
    arp.weight8 = (float) (v (76) / 100.0);
    arp.weight4 = (float) (v (77) / 100.0);
    arp.rests = (float) (v (74) / 100.0);
    arp.gateMin = (float) (std::min (v (79), v (80)) / 100.0);
    arp.gateMax = (float) (std::max (v (79), v (80)) / 100.0);
    arp.complexity = (float) (v (73) / 100.0);
    arp.idiom = roundedIndex (v (69), 0, 20);
    arp.originality = (float) (v (70) / 100.0);
    arp.sort = v (78) > 0.5;
    arp.run = roundedIndex (v (81), 0, 2);
}

//==============================================================================
void TestSynth::process (const float*, const float*, float* outL, float* outR, int numSamples, juce::MidiBuffer& midi,
                         const clap_event_transport* transport)
{
    if (outL == nullptr || numSamples <= 0)
        return;
    juce::FloatVectorOperations::clear (outL, numSamples);
    if (outR != nullptr && outR != outL)
        juce::FloatVectorOperations::clear (outR, numSamples);

    if (! isPrepared())
        return;

    blockTransport = transport;
    if (takeNeedsUpdate())
        updateParameters();

    // A host with one output: the spare buffer serves as the right side, or
    // the voices render mono into the left one.
    const bool hostMono = outR == nullptr || outR == outL;
    float* right = outR;
    bool spareRight = false;
    if (hostMono)
    {
        if ((int) spare.size() >= numSamples)
        {
            right = spare.data();
            juce::FloatVectorOperations::clear (right, numSamples);
            spareRight = true;
        }
        else
        {
            right = outL;
        }
    }

    work.clear();
    work.addEvents (midi, 0, -1, 0);
    takeKeyboardEvents (work);
    if (const float x = pendingBend.exchange (-100.0f); x != -100.0f)
    {
        const int value = std::clamp ((int) std::nearbyint (x * (x < 0.0f ? 8192.0f : 8191.0f)) + 8192, 0, 16383);
        work.addEvent (juce::MidiMessage::pitchWheel (1, value), 0);
    }
    if (const float x = pendingModWheel.exchange (-100.0f); x != -100.0f)
        work.addEvent (juce::MidiMessage::controllerEvent (1, 1, (int) std::nearbyint (127.0f * x)), 0);

    if (arpOn != arpWasOn)
    {
        switchArp();
        arpWasOn = arpOn;
    }

    int position = arpOn ? numSamples : 0;
    if (arpOn)
        processArpBlock (outL, right, numSamples, work);
    else
        for (const auto metadata : work)
        {
            const int time = std::clamp (metadata.samplePosition, 0, numSamples);
            if (time > position)
            {
                renderVoices (outL, right, position, time - position);
                position = time;
            }
            handleMessage (metadata.getMessage());
        }
    if (position < numSamples)
        renderVoices (outL, right, position, numSamples - position);

    // The step clock of the vowel filter and the gate: the song's place when
    // it plays, else its own, moving at the tempo.
    stepIncrement = blockTempo() / 60.0 / currentSampleRate() / fx.stepBeats;
    if (transport != nullptr && (transport->flags & CLAP_TRANSPORT_IS_PLAYING) != 0
        && (transport->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
        stepPosition = (double) transport->song_pos_beats / (double) CLAP_BEATTIME_FACTOR / fx.stepBeats;
    else
        stepPosition = freeStepPosition;
    freeStepPosition = std::fmod (stepPosition + numSamples * stepIncrement, 8.0);
    if (freeStepPosition < 0.0)
        freeStepPosition += 8.0;
    vowelStepReadout.store ((float) freeStepPosition, std::memory_order_relaxed);

    const bool active = effectsActive();
    if (hostMono && ! spareRight)
    {
        // Left serves as both: the effects run chunk by chunk on a copy in the spare buffer.
        for (int start = 0; active && start < numSamples; start += (int) spare.size())
        {
            const int m = std::min ((int) spare.size(), numSamples - start);
            std::copy (outL + start, outL + start + m, spare.begin());
            processEffects (outL + start, spare.data(), m);
            for (int i = 0; i < m; ++i)
                outL[start + i] = (outL[start + i] + spare[(size_t) i]) * 0.5f;
        }
    }
    else
    {
        if (active)
            processEffects (outL, right, numSamples);
        if (hostMono)
            for (int i = 0; i < numSamples; ++i)
                outL[i] = (outL[i] + right[i]) * 0.5f;
    }

    if (std::abs (outGain - 1.0f) > 1e-6f)
    {
        juce::FloatVectorOperations::multiply (outL, outGain, numSamples);
        if (! hostMono)
            juce::FloatVectorOperations::multiply (outR, outGain, numSamples);
    }

    int write = scopeWrite.load (std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        scope[(size_t) write].store (outL[i], std::memory_order_relaxed);
        write = (write + 1) & (scopeLength - 1);
    }
    scopeWrite.store (write, std::memory_order_relaxed);

    measureOutput (outL, hostMono ? outL : outR, numSamples);
    blockTransport = nullptr;
}

void TestSynth::takeKeyboardEvents (juce::MidiBuffer& into) noexcept
{
    const auto region = keyFifo.read (keyFifo.getNumReady());
    auto take = [&] (int start, int size)
    {
        for (int i = start; i < start + size; ++i)
        {
            const auto& e = keyEvents[(size_t) i];
            if (e.velocity > 0.0f)
                into.addEvent (juce::MidiMessage::noteOn (1, e.note, e.velocity), 0);
            else
                into.addEvent (juce::MidiMessage::noteOff (1, e.note), 0);
        }
    };
    take (region.startIndex1, region.blockSize1);
    take (region.startIndex2, region.blockSize2);
}

//==============================================================================
void TestSynth::handleMessage (const juce::MidiMessage& m) noexcept
{
    if (m.isNoteOn())
    {
        noteOn (m.getNoteNumber(), m.getVelocity() / 127.0f);
    }
    else if (m.isNoteOff())
    {
        noteOff (m.getNoteNumber());
    }
    else if (m.isPitchWheel())
    {
        bend = (float) (m.getPitchWheelValue() - 8192) / 8192.0f;
        bendReadout.store (bend);
    }
    else if (m.isController())
    {
        const int number = m.getControllerNumber(), value = m.getControllerValue();
        if (number == 1)
        {
            modWheel = (float) value / 127.0f;
            modWheelReadout.store (modWheel);
        }
        else if (number == 64)
        {
            const bool down = value > 63;
            if (sustain && ! down)
                for (auto& v : voices)
                    if (v.gate && v.isSounding() && (v.note < 0 || ! held[(size_t) (v.note & 127)].load (std::memory_order_relaxed)))
                        v.release();
            sustain = down;
        }
        else if (number == 120 || number == 123)
        {
            for (auto& v : voices)
            {
                if (number == 120)
                    v.silence();
                else
                    v.release();
            }
            for (auto& h : held)
                h.store (false, std::memory_order_relaxed);
            arp.reset();
            pendingCount = 0;
        }
    }
}

int TestSynth::highestHeldNote() const noexcept
{
    for (int n = 127; n >= 0; --n)
        if (held[(size_t) n].load (std::memory_order_relaxed))
            return n;
    return -1;
}

void TestSynth::noteOn (int note, float velocity) noexcept
{
    held[(size_t) (note & 127)].store (true, std::memory_order_relaxed);
    if (paramBlock.velocityCurve < 0.9999f)
        velocity = std::pow (std::clamp (velocity, 0.0f, 1.0f), paramBlock.velocityCurve);
    ++noteCounter;

    const int mode = paramBlock.mode;
    Voice* target = nullptr;
    double glideFrom = -1.0;
    if (mode == 0)
    {
        for (auto& v : voices)
            if (! v.isSounding())
            {
                target = &v;
                break;
            }
        if (target == nullptr)
        {
            target = &voices[0];
            for (auto& v : voices)
                if (v.startOrder < target->startOrder)
                    target = &v;
        }
        glideFrom = liveParams.glide > 0.0 ? lastNote : -1.0;
    }
    else
    {
        target = &voices[0];
        if (target->isSounding() && target->gate)
        {
            if (mode == 2 || mode == 3)
            {
                target->note = target->targetNote = note;
                target->gate = true;
                target->sliding = mode == 3;
                target->startOrder = noteCounter;
                lastNote = note;
                return;
            }
            glideFrom = target->pitch;
        }
        else if (mode == 3)
        {
            glideFrom = -1.0;
        }
        else
        {
            glideFrom = target->isSounding() ? target->pitch : lastNote;
        }
    }

    target->start (note, velocity, glideFrom, liveParams, noteCounter, random);
    lastNote = note;
}

void TestSynth::noteOff (int note) noexcept
{
    held[(size_t) (note & 127)].store (false, std::memory_order_relaxed);

    if (paramBlock.mode != 0)
    {
        auto& v = voices[0];
        if (v.note != note)
            return;
        if (const int highest = highestHeldNote(); highest >= 0)
        {
            v.note = v.targetNote = highest;
            v.gate = true;
            v.sliding = paramBlock.mode == 3;
            v.startOrder = ++noteCounter;
            return;
        }
    }
    if (sustain)
        return;
    for (auto& v : voices)
        if (v.isSounding() && v.gate && v.note == note)
            v.release();
}

void TestSynth::releaseAll() noexcept
{
    for (auto& v : voices)
        v.release();
}

//==============================================================================
double TestSynth::lfoValue (int wave, double phase, double heldValue) noexcept
{
    switch (wave)
    {
        case 0:
            return std::sin (2.0 * std::numbers::pi * phase);
        case 1:
            return 1.0 - 4.0 * std::abs (phase - 0.5);
        case 2:
            return phase < 0.5 ? 1.0 : -1.0;
        case 3:
            return heldValue;
        default:
        {
            const auto* table = waveBank().table (std::min (wave, 15), 3);
            const double x = WaveBank::tableLength * phase;
            const int whole = (int) x;
            const int j = whole & (WaveBank::tableLength - 1);
            const double y = table[j] + (table[j + 1] - table[j]) * (x - whole);
            return std::clamp (y / 0.9, -1.0, 1.0);
        }
    }
}

void TestSynth::renderVoices (float* left, float* right, int start, int count) noexcept
{
    const double rate = currentSampleRate();
    const double tempoBpm = (blockTransport != nullptr && (blockTransport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0
                             && blockTransport->tempo > 1.0)
                                ? blockTransport->tempo
                                : 120.0;
    while (count > 0)
    {
        const int n = std::min (32, count);
        float* l = left + start;
        float* r = right + start;

        // The LFOs at their present phases, then their phases move on.
        const double waves[2] = { (double) paramBlock.lfo1Wave, (double) lfo2Wave };
        double values[2];
        for (size_t k = 0; k < 2; ++k)
        {
            values[k] = lfoValue ((int) waves[k], lfoPhase[k], lfoHeld[k]);
            lfoReadout[k].store ((float) values[k], std::memory_order_relaxed);
            const bool sync = k == 0 ? lfo1Sync : lfo2Sync;
            const double lfoRate = sync ? tempoBpm / 60.0 / (k == 0 ? lfo1NoteBeats : lfo2NoteBeats)
                                        : (k == 0 ? paramBlock.lfo1Rate : lfo2Rate);
            lfoPhase[k] += n * lfoRate / rate;
            if (lfoPhase[k] >= 1.0)
            {
                lfoPhase[k] -= std::floor (lfoPhase[k]);
                lfoHeld[k] = 2.0 * ((double) (uint32_t) random.nextInt() * (1.0 / 4294967296.0)) - 1.0;
            }
        }
        applyMatrix (values[0], values[1]);

        const double v = std::sin (2.0 * std::numbers::pi * vibrationPhase);
        vibrationPhase += n * vibrationRate / rate;
        vibrationPhase -= std::floor (vibrationPhase);

        const double vibrato = (modWheel * 50.0 + liveParams.vibratoCents) * v;
        const double bendSemitones = liveParams.bendRange * bend;

        const Voice* newest = nullptr;
        for (auto& voice : voices)
            if (voice.isSounding())
            {
                voice.render (l, r, n, liveParams, bendSemitones, values[0], vibrato, random);
                if (voice.isSounding() && (newest == nullptr || voice.startOrder > newest->startOrder))
                    newest = &voice;
            }
        keyShotReadout.store (newest != nullptr ? newest->keyShotEnv : 0.0f, std::memory_order_relaxed);

        if (liveParams.tremolo > 0.0)
        {
            const auto gain = (float) (1.0 - (1.0 - v) * liveParams.tremolo * 0.5);
            juce::FloatVectorOperations::multiply (l, gain, n);
            if (r != l)
                juce::FloatVectorOperations::multiply (r, gain, n);
        }

        start += n;
        count -= n;
    }
}

void TestSynth::applyMatrix (double l1, double l2) noexcept
{
    liveParams = paramBlock;
    if (! anyRoute)
        return;

    bool spreadMoved = false, attackMoved = false;
    double detune = unisonDetune, width = unisonWidth;
    for (size_t k = 0; k < targets.size(); ++k)
    {
        const double offset = (routes[k] ? lfo1Depth * 0.5 * l1 : 0.0) + (routes[13 + k] ? lfo2Depth * 0.5 * l2 : 0.0);
        if (std::abs (offset) < 1e-6 || targets[k].spec == nullptr)
            continue;

        const auto& spec = *targets[k].spec;
        const double present = valueById (targets[k].id);
        double value;
        if (spec.isLogScale())
        {
            const double position = std::log (std::max (present, spec.min) / spec.min) / std::log (spec.max / spec.min);
            value = spec.min * std::pow (spec.max / spec.min, std::clamp (position + offset, 0.0, 1.0));
        }
        else
        {
            const double position = (present - spec.min) / (spec.max - spec.min);
            value = spec.min + std::clamp (position + offset, 0.0, 1.0) * (spec.max - spec.min);
        }
        if (spec.stepped)
            value = std::round (value);

        switch (targets[k].id)
        {
            case 4: liveParams.wave2 = roundedIndex (value, 0, 17); break;
            case 7: liveParams.osc2Semitones = value / 100.0 + valueById (6) + 12.0 * valueById (5); break;
            case 11: liveParams.pulseWidth = (float) (value / 100.0); break;
            case 8: liveParams.level2 = (float) (value / 100.0); break;
            case 9: liveParams.subLevel = (float) (value / 100.0); break;
            case 13: liveParams.cutoff = value; break;
            case 14: liveParams.resonance = value / 100.0; break;
            case 15: liveParams.envAmount = value * 5.0 / 100.0; break;
            case 16: liveParams.keyTrack = value / 100.0; break;
            case 21:
                liveParams.ampEnv[0] = (float) (value / 1000.0);
                attackMoved = true;
                break;
            case 63:
                detune = value;
                spreadMoved = true;
                break;
            case 64:
                width = value / 100.0;
                spreadMoved = true;
                break;
            case 25: liveParams.velocityAmount = (float) (value / 100.0); break;
            default: break;
        }
    }

    if (spreadMoved)
    {
        liveParams.setUnisonSpread (detune, width);
        liveParams.unisonStereo = liveParams.unisonCount >= 2 && width > 0.0;
    }
    if (attackMoved)
        for (auto& voice : voices)
            if (voice.isSounding())
                voice.applyEnvelopeSettings (liveParams);
}

//==============================================================================
void TestSynth::playNote (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    const auto region = keyFifo.write (1);
    if (region.blockSize1 > 0)
        keyEvents[(size_t) region.startIndex1] = { note, velocity };
}

bool TestSynth::isNoteHeld (int note) const
{
    return note >= 0 && note < 128 && held[(size_t) note].load (std::memory_order_relaxed);
}

void TestSynth::setWheel (int which, float value)
{
    if (which != 0)
        pendingModWheel.exchange (std::clamp (value, 0.0f, 1.0f));
    else
        pendingBend.exchange (std::clamp (value, -1.0f, 1.0f));
}

float TestSynth::readMeter (const juce::String& name) const
{
    if (name == "lfo 1")
        return lfoReadout[0].load (std::memory_order_relaxed);
    if (name == "lfo 2")
        return lfoReadout[1].load (std::memory_order_relaxed);
    if (name == "vowel step")
        return vowelStepReadout.load (std::memory_order_relaxed);
    if (name == "bend")
        return bendReadout.load (std::memory_order_relaxed);
    if (name == "mod wheel")
        return modWheelReadout.load (std::memory_order_relaxed);
    if (name == "key shot")
        return keyShotReadout.load (std::memory_order_relaxed);
    return BuiltinPlugin::readMeter (name);
}

juce::StringArray TestSynth::meterNames() const
{
    auto names = BuiltinPlugin::meterNames();
    names.addArray ({ "lfo 1", "lfo 2", "vowel step", "bend", "mod wheel", "key shot" });
    return names;
}

void TestSynth::readCurve (const juce::String& name, float* out, int n) const
{
    if (out == nullptr || n <= 0)
        return;
    if (name != "synth.wave")
    {
        std::fill (out, out + n, 0.0f);
        return;
    }
    const int count = std::min (n, (int) scopeLength);
    int read = scopeWrite.load (std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
    {
        out[i] = scope[(size_t) read].load (std::memory_order_relaxed) * 2.0f;
        read = (read + 1) & (scopeLength - 1);
    }
}

juce::StringArray TestSynth::curveNames() const
{
    return { "synth.wave" };
}
