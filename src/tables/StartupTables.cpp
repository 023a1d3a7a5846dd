#include "tables/StartupTables.h"

namespace velmor
{
const juce::Colour panelInk (0xfff1eee6);
const juce::Colour panelInkSoft = panelInk.withAlpha ((juce::uint8) 0xB8);
const juce::Colour panelInkFaint = panelInk.withAlpha ((juce::uint8) 0x8C);

const juce::StringArray grMeterMarks { "20", "10", "7", "5", "3", "1", "0" };
const juce::StringArray percentMarks { "0", "25", "50", "75", "100" };
const juce::StringArray endPercentMarks { "0", "", "100" };
const juce::StringArray dryWetMarks { "DRY", "", "WET" };

const juce::StringArray projectKindNames { "Instrument", "Effect", "MIDI FX", "Widget" };

namespace CreatorSettingsKeys
{
const juce::Identifier projectsFolder ("projectsFolder"), vendor ("vendor"), recentProjects ("recentProjects"),
    window ("window"), finishSound ("finishSound"), stepCosts ("stepCosts"), midiInputs ("midiInputs");
}

const juce::StringArray codeSkippedFolders { "juce", "build", "builds", "out", "bin", "obj", "x64", "x86", "debug",
                                             "release", "node_modules", "third_party", "thirdparty", "external",
                                             "vendor", "deps", "libs", "lib", "modules", "submodules", "iplug2",
                                             "dependencies", "__macosx", "cmake-build-debug", "cmake-build-release" };
const juce::StringArray referenceSkippedFolders { "build", "builds", "out", "bin", "obj", "x64", "x86", "arm64",
                                                  "debug", "release", "node_modules", "__pycache__", "__macosx",
                                                  "cmake-build-debug", "cmake-build-release", "juce",
                                                  "jucelibrarycode", "juce_modules", "third_party", "thirdparty",
                                                  "external", "vendor", "deps" };
const juce::StringArray sourceExtensions { "cpp", "cc", "cxx", "c", "h", "hpp", "hh", "hxx", "inl", "ipp", "mm",
                                           "m", "py", "js", "ts", "java", "cs", "rs", "go", "swift", "kt", "lua",
                                           "jsfx", "eel", "dsp", "lib", "gendsp", "genexpr", "maxpat", "pd", "scd",
                                           "csd", "orc", "sco", "ck", "glsl", "frag", "vert", "hlsl", "txt", "md",
                                           "rst", "json", "xml", "jucer", "cmake", "ini", "cfg", "yaml", "yml",
                                           "toml", "csv" };
const juce::StringArray attachTextExtensions { "txt", "md", "cpp", "h", "hpp", "c", "cc", "json", "csv", "xml", "ini",
                                               "cfg", "log", "py", "js", "ts", "html", "css", "yaml", "yml", "toml" };
const juce::StringArray attachImageExtensions { "png", "jpg", "jpeg", "gif", "webp" };

const OptionList meterModes { { "peak", "rms" }, { "Peak", "RMS" } };
const OptionList filterTypes { { "lowpass", "lowpass24", "highpass", "highpass24", "bandpass" },
                               { "Low-pass", "Low-pass 24 dB", "High-pass", "High-pass 24 dB", "Band-pass" } };
const OptionList shapeKinds { { "rectangle", "circle", "triangle", "star", "line", "drawn" },
                              { "Rectangle", "Circle", "Triangle", "Star", "Line", "Drawn shape" } };
const OptionList arrowOptions { { "none", "left", "right", "both", "up", "down" },
                                { "None", "On the left", "On the right", "Both sides", "Pointing up", "Pointing down" } };
const OptionList lineEnds { { "none", "start", "end", "both" }, { "None", "At its start", "At its end", "At both ends" } };
const OptionList lineCaps { { "round", "flat", "square" }, { "Round", "Flat", "Square" } };
const juce::StringArray badgeShapes { "none", "rect", "circle", "rhombus", "hexagon", "pentagon", "octagon", "triangle",
                                      "wide", "small" };
const juce::StringArray badgeShapeCycle { "rect", "circle", "rhombus", "hexagon", "pentagon", "octagon", "triangle",
                                          "wide", "small", "none" };

const std::array<GalleryPage, 12> galleryPages { {
    { "Knobs, sliders, switches", "The Knob Gallery: drag one onto the window (or onto a control: it wears that look), or double-click it to add it" },
    { "3D models", "The 3D Gallery: 3D knobs, buttons, switches and sliders, rendered; drag one onto the window or a control" },
    { "Selector sets", "Selector sets: keys of their own for a selector (rows, rings, grids, tabs, a D-pad...)" },
    { "Performance controls", "Performance controls: pitch and mod wheels, bender levers, joysticks, glowing pads, ribbons" },
    { "Mod matrices", "Mod matrices: slots, a pin grid, a patch bay with cables; jacks, source chips and assign buttons" },
    { "Preset managers", "Preset managers: the bar, drop lists, tables of buttons, side panels" },
    { "3D bodies", "3D bodies: the instrument's whole case, behind the controls" },
    { "Icons", "The icon library: some 13,000 icons and symbols to show in place of words" },
    { "Guitar FX icons", "Guitar effects' icons on badges (drive, dynamics, filters, modulation, pitch, time, ambience, amps, utilities): drag one onto the window; its badge's shape and colours are set in its menu" },
    { "Shapes", "Shapes kept from the Knob Studio's layers, put on the panel as pictures" },
    { "Material looks", "Material looks: a panel's material (dropped on a shape), or the whole window's; its menu: with its 3D controls, displays, fonts and painted panel too" },
    { "Layouts", "Layouts: a whole window for a kind of plugin; Torka AI lays this window out from one, with this plugin's own controls" },
} };

const juce::String defaultKnobName ("Mallowin knob");
const juce::StringArray noteValues { "1/1", "1/2", "1/4", "1/8", "1/16" };
const juce::StringArray tripletNoteValues { "1/1", "1/3", "1/6", "1/12" };
const juce::String minusSign (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

juce::CriticalSection panelFontLock, textureTableLock, textureFolderLock;
std::array<juce::Image, 101> textureTable;
} // namespace velmor
