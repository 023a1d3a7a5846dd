#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Small constant tables and a few process-wide objects that panels, studios
// and the Build-with-AI chat share. Built by static initialisation before the
// application starts, in the order below, and never changed.
namespace velmor
{
// The built-in effect panels' label colour and its two softer forms.
extern const juce::Colour panelInk, panelInkSoft, panelInkFaint;

// Scale labels of the built-in panels' layouts.
extern const juce::StringArray grMeterMarks, percentMarks, endPercentMarks, dryWetMarks;

// The kinds of a new Creator Studio project.
extern const juce::StringArray projectKindNames;

// Keys of the Creator Studio's settings.
namespace CreatorSettingsKeys
{
extern const juce::Identifier projectsFolder, vendor, recentProjects, window, finishSound, stepCosts, midiInputs;
}

// The Build-with-AI chat's folder and extension lists.
extern const juce::StringArray codeSkippedFolders, referenceSkippedFolders, sourceExtensions, attachTextExtensions,
    attachImageExtensions;

// The panel element menu's option lists: keys (stored) and display names (shown), in menu order.
struct OptionList
{
    juce::StringArray keys, names;
};
extern const OptionList meterModes, filterTypes, shapeKinds, arrowOptions, lineEnds, lineCaps;
extern const juce::StringArray badgeShapes, badgeShapeCycle;

// The Gallery's pages, one button each.
struct GalleryPage
{
    juce::String name, tip;
};
extern const std::array<GalleryPage, 12> galleryPages;

extern const juce::String defaultKnobName;
extern const juce::StringArray noteValues, tripletNoteValues;
extern const juce::String minusSign;

// Locks of the panel fonts and of the texture library, and its table.
extern juce::CriticalSection panelFontLock, textureTableLock, textureFolderLock;
extern std::array<juce::Image, 101> textureTable;
} // namespace velmor
