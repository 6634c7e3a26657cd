// The graph's interaction: hit testing, dragging nodes, the wheel, double-clicks and the band menu.
// Every change goes through the processor's edit path, so it is one undoable step heard by the
// host inside change gestures.
#include "graph/EQGraph.h"

#include "processor/Parameters.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float hitRadius = 18.0f;
constexpr float maxDragGainDb = 24.0f;
constexpr double minQ = 0.05;
constexpr double maxQ = 40.0;
constexpr double dragPixelsPerOctaveOfQ = 55.0;
constexpr double wheelOctavesOfQPerDelta = 1.5;
constexpr float fineDragScale = 0.1f;

constexpr const char* bandTypeNames[] = {"High Pass", "Low Shelf",  "Bell",    "Notch",
                                         "Vowel",     "High Shelf", "Low Pass"};
} // namespace

int EQGraph::bandAt (juce::Point<float> position) const
{
    int result = -1;
    float best = hitRadius;
    for (int b = 0; b < numBands; ++b)
    {
        const auto centre = nodePosition (b);
        const float d = std::hypot (position.x - centre.x, position.y - centre.y);
        if (d < best)
        {
            best = d;
            result = b;
        }
    }
    return result;
}

double EQGraph::dragGainLimit() const noexcept
{
    return std::min ((double) maxDragGainDb, responseTopDb());
}

void EQGraph::writeParameter (int band, juce::StringRef suffix, float plainValue)
{
    processor.edits().write (bandParameter (band, suffix), plainValue);
}

juce::RangedAudioParameter* EQGraph::verticalDragParameter (int band) const
{
    return bandParameter (band, isGainType ((int) paramValue (band, "type")) ? "gain" : "q");
}

juce::String EQGraph::bandEditName (int band, const juce::String& what)
{
    return "Band " + juce::String (band + 1) + " " + what;
}

void EQGraph::beginDrag (int band)
{
    endDrag();
    auto& edits = processor.edits();
    edits.begin ("Move band " + juce::String (band + 1));
    // The gestures stay open for the whole drag, even before the node has moved.
    edits.openGesture (bandParameter (band, "freq"));
    edits.openGesture (verticalDragParameter (band));
    dragBand = band;
}

void EQGraph::endDrag()
{
    if (dragBand < 0)
        return;
    dragBand = -1;
    processor.edits().end();
}

void EQGraph::mouseMove (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    mouseInside = true;
    const int band = bandAt (e.position);
    if (band != hoverBand)
        setMouseCursor (band < 0 ? juce::MouseCursor::CrosshairCursor
                                 : juce::MouseCursor::PointingHandCursor);
    hoverBand = band;
    repaint();
}

void EQGraph::mouseExit (const juce::MouseEvent&)
{
    mouseInside = false;
    hoverBand = -1;
    repaint();
}

void EQGraph::mouseDown (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    const int band = bandAt (e.position);

    if (e.mods.isRightButtonDown())
    {
        // The menu opens where the click was: a node's band menu, or the offer of a band there.
        if (band >= 0)
            showBandMenu (band, e.position);
        else
            showEmptySpotMenu (e.position);
        return;
    }

    // Alt, or the middle button (many desktops take Alt-drags to move windows), on a node: listen to
    // that band while the button is held; the node stays where it is.
    if (band >= 0 && (e.mods.isAltDown() || e.mods.isMiddleButtonDown()))
    {
        setListening (band);
        repaint();
        return;
    }

    if (band >= 0)
    {
        selectedBand = band;
        beginDrag (band);
        if (paramValue (band, "on") <= 0.5f)
            writeParameter (band, "on", 1.0f);

        dragStartY = e.position.y;
        dragStartQ = paramValue (band, "q");
        anchorDrag (e);

        if (onBandSelected)
            onBandSelected (selectedBand);
    }
    repaint();
}

void EQGraph::anchorDrag (const juce::MouseEvent& e)
{
    // Movement counts from here: the node keeps the offset at which it was grabbed, and a
    // modifier pressed or released mid-drag changes the speed or the mode without a jump.
    dragAnchorPointer = e.position;
    dragAnchorNode = nodePosition (dragBand);
    dragAnchorQ = paramValue (dragBand, "q");
    dragFine = e.mods.isShiftDown();
    dragChangesQ = e.mods.isCtrlDown();
}

void EQGraph::mouseDrag (const juce::MouseEvent& e)
{
    lastMouse = e.position;
    if (dragBand < 0)
        return;

    if (e.mods.isShiftDown() != dragFine || e.mods.isCtrlDown() != dragChangesQ)
        anchorDrag (e);

    const int band = dragBand;
    // Shift moves at a tenth of the speed.
    const auto moved = (e.position - dragAnchorPointer) * (dragFine ? fineDragScale : 1.0f);
    // Up doubles q every 55 px, down halves it.
    const double qFromMove = std::clamp (dragAnchorQ * std::pow (2.0, -(double) moved.y / dragPixelsPerOctaveOfQ),
                                         minQ, maxQ);

    if (dragChangesQ)
    {
        // Ctrl: the node stays put and the band narrows (up) or widens (down).
        writeParameter (band, "q", (float) qFromMove);
        repaint();
        return;
    }

    const auto target = dragAnchorNode + moved;
    writeParameter (band, "freq", (float) xToFreq (target.x));
    if (isGainType ((int) paramValue (band, "type")))
    {
        const double gain =
            std::clamp (yToResponseDb (target.y), -dragGainLimit(), dragGainLimit());
        writeParameter (band, "gain", (float) gain);
    }
    else
    {
        writeParameter (band, "q", (float) qFromMove);
    }
    repaint();
}

void EQGraph::mouseUp (const juce::MouseEvent&)
{
    setListening (-1);
    endDrag();
}

void EQGraph::setListening (int band)
{
    if (band == listeningBand)
        return;
    listeningBand = band;
    processor.listenBand.store (band);
    repaint();
}

void EQGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto& edits = processor.edits();
    const int band = bandAt (e.position);
    if (band >= 0)
    {
        const bool wasOn = paramValue (band, "on") > 0.5f;
        // The press that came with this double-click opened a drag; the switch is what it does.
        edits.begin (bandEditName (band, wasOn ? "off" : "on"));
        edits.nameAction (bandEditName (band, wasOn ? "off" : "on"));
        writeParameter (band, "on", wasOn ? 0.0f : 1.0f);
        edits.end();
        if (onBandChanged)
            onBandChanged();
        repaint();
        return;
    }

    addBandAt (e.position);
}

int EQGraph::nearestOffBand (float x) const
{
    int chosen = -1;
    double best = 1.0e9;
    for (int b = 0; b < numBands; ++b)
    {
        if (paramValue (b, "on") > 0.5f)
            continue;
        const double d = std::abs ((double) freqToX (paramValue (b, "freq")) - (double) x);
        if (d < best)
        {
            best = d;
            chosen = b;
        }
    }
    return chosen;
}

void EQGraph::addBandAt (juce::Point<float> position)
{
    // Switch on the off band whose node lies nearest across and put it where the click was.
    const int chosen = nearestOffBand (position.x);
    if (chosen < 0)
        return;

    auto& edits = processor.edits();
    edits.begin ("Add band " + juce::String (chosen + 1));
    writeParameter (chosen, "freq", (float) xToFreq (position.x));
    if (isGainType ((int) paramValue (chosen, "type")))
    {
        const double gain =
            std::clamp (yToResponseDb (position.y), -dragGainLimit(), dragGainLimit());
        writeParameter (chosen, "gain", (float) gain);
    }
    writeParameter (chosen, "on", 1.0f);
    edits.end();

    selectedBand = chosen;
    if (onBandSelected)
        onBandSelected (chosen);
    repaint();
}

void EQGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    int band = dragBand >= 0 ? dragBand : bandAt (e.position);
    if (band < 0)
        band = selectedBand;
    if (band < 0 || band >= numBands)
        return;

    // Wheel steps in quick succession are one edit, with the gesture open for the whole burst;
    // during a drag they belong to the drag.
    auto& edits = processor.edits();
    edits.beginBurst ("graph wheel q " + juce::String (band), bandEditName (band, "q"));
    const double q = paramValue (band, "q") * std::pow (2.0, (double) wheel.deltaY * wheelOctavesOfQPerDelta);
    writeParameter (band, "q", (float) std::clamp (q, minQ, maxQ));
    edits.endBurst();
    repaint();
}

//==============================================================================
juce::PopupMenu EQGraph::createBandMenu (int band) const
{
    const int currentType = (int) paramValue (band, "type");
    juce::PopupMenu menu;
    // The menu opens in a window of its own; it takes the window's look from the graph's.
    menu.setLookAndFeel (&getLookAndFeel());
    for (int type = 0; type < (int) std::size (bandTypeNames); ++type)
        menu.addItem (type + 1, bandTypeNames[type], true, type == currentType);
    menu.addSeparator();
    menu.addItem (toggleBandItemId, paramValue (band, "on") > 0.5f ? "Disable band" : "Enable band", true,
                  false);
    menu.addItem (invertGainItemId, "Invert gain", isGainType (currentType), false);
    menu.addItem (resetBandItemId, "Reset band", true, false);
    menu.addSeparator();
    menu.addItem (copyBandItemId, "Copy band", true, false);
    menu.addItem (pasteBandItemId, "Paste band", copiedBand.has_value(), false);
    return menu;
}

juce::PopupMenu EQGraph::createEmptySpotMenu (juce::Point<float> position) const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    const int band = nearestOffBand (position.x);
    menu.addItem (addBandItemId, band >= 0 ? "Add band here" : "Add band here (all eight are on)", band >= 0, false);
    return menu;
}

juce::PopupMenu::Options EQGraph::menuOptionsAt (juce::Point<float> position)
{
    const auto onScreen = localPointToGlobal (position).roundToInt();
    return juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea ({onScreen.x, onScreen.y, 1, 1});
}

void EQGraph::showBandMenu (int band)
{
    if (band >= 0 && band < numBands)
        showBandMenu (band, nodePosition (band));
}

void EQGraph::showBandMenu (int band, juce::Point<float> position)
{
    if (band < 0 || band >= numBands)
        return;

    // The choice arrives later; by then the editor, and this graph with it, may have been closed.
    juce::Component::SafePointer<EQGraph> graph (this);
    createBandMenu (band).showMenuAsync (menuOptionsAt (position),
                                         [graph, band] (int result)
                                         {
                                             if (graph != nullptr)
                                                 graph->applyBandMenuResult (band, result);
                                         });
}

void EQGraph::showEmptySpotMenu (juce::Point<float> position)
{
    juce::Component::SafePointer<EQGraph> graph (this);
    createEmptySpotMenu (position).showMenuAsync (menuOptionsAt (position),
                                                  [graph, position] (int result)
                                                  {
                                                      if (graph != nullptr && result == addBandItemId)
                                                          graph->addBandAt (position);
                                                  });
}

void EQGraph::applyBandMenuResult (int band, int result)
{
    if (result == 0 || band < 0 || band >= numBands)
        return;

    auto& edits = processor.edits();
    if (result == toggleBandItemId)
    {
        const bool wasOn = paramValue (band, "on") > 0.5f;
        edits.writeAction (bandEditName (band, wasOn ? "off" : "on"), bandParameterId (band, "on"), wasOn ? 0.0f : 1.0f);
    }
    else if (result == invertGainItemId)
    {
        edits.writeAction (bandEditName (band, "gain inverted"), bandParameterId (band, "gain"),
                           -paramValue (band, "gain"));
    }
    else if (result == resetBandItemId)
    {
        edits.begin (bandEditName (band, "reset"));
        for (const auto* suffix : bandParameterSuffixes)
            if (auto* parameter = bandParameter (band, suffix))
                writeParameter (band, suffix, parameter->convertFrom0to1 (parameter->getDefaultValue()));
        edits.end();
    }
    else if (result == copyBandItemId)
    {
        // Copying changes nothing; the settings wait for a paste onto another band.
        BandSettings copied{};
        for (size_t i = 0; i < copied.size(); ++i)
            copied[i] = paramValue (band, bandParameterSuffixes[i]);
        copiedBand = copied;
    }
    else if (result == pasteBandItemId)
    {
        if (!copiedBand)
            return;
        edits.begin (bandEditName (band, "pasted"));
        for (size_t i = 0; i < copiedBand->size(); ++i)
            writeParameter (band, bandParameterSuffixes[i], (*copiedBand)[i]);
        edits.end();
    }
    else if (result >= 1 && result <= (int) std::size (bandTypeNames))
    {
        const int type = result - 1;
        edits.writeAction (bandEditName (band, juce::String ("type: ") + bandTypeNames[type]),
                           bandParameterId (band, "type"), (float) type);
    }
    else
    {
        return;
    }

    selectedBand = band;
    if (onBandSelected)
        onBandSelected (band);
    if (onBandChanged)
        onBandChanged();
    repaint();
}
