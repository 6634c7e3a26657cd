/*
 * Turns parameter and setting changes into undoable EditHistory steps. begin and end nest by
 * depth: only the outermost begin captures the state before, and the outermost end closes the host
 * gestures, captures the state after and records a step when the two differ. A burst stays open
 * for burstGapMs past its endBurst, so edits under the same key join one step until the timer or
 * another action closes it. undo and redo apply a captured state through gestures, the settings
 * and the A/B store.
 */
#include "edit/EditPath.h"

#include "processor/TavroGlideProcessor.h"

#include <algorithm>

namespace
{
const juce::Identifier presetNameId ("presetName");
const juce::Identifier presetEditedId ("presetEdited");

juce::RangedAudioParameter* ranged (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::RangedAudioParameter*> (p);
}

/** What getValue() will report after setValue (normalised). */
float settledValue (const juce::RangedAudioParameter& p, float normalised)
{
    // A target compares equal to the stored value when the two differ only by what the parameter's
    // range does to a value on the way in.
    return p.convertTo0to1 (p.convertFrom0to1 (normalised));
}
} // namespace

EditPath::EditPath (TavroGlideProcessor& p) : processor (p) {}

EditPath::~EditPath()
{
    // A window closed in the middle of a drag or a burst still ends its gestures.
    stopTimer();
    // depth and lingering are cleared first, so nothing is recorded on the way out; only the open
    // gestures are ended.
    depth = 0;
    lingering = false;
    closeGestures();
}

int EditPath::indexOf (const juce::RangedAudioParameter* parameter) const
{
    return parameter == nullptr ? -1 : parameter->getParameterIndex();
}

EditState EditPath::capture() const
{
    EditState state;
    const auto& parameters = processor.getParameters();
    state.values.reserve ((size_t) parameters.size());
    for (auto* p : parameters)
        state.values.push_back (p->getValue());
    state.settings = copySettings (processor.apvts.state);
    if (processor.getOtherState().isValid())
        state.other = processor.getOtherState().createCopy();
    state.isB = processor.isBActive();
    return state;
}

void EditPath::restore (const EditState& target)
{
    const auto& parameters = processor.getParameters();
    std::vector<std::pair<juce::RangedAudioParameter*, float>> changes;
    // A state with fewer values than there are parameters leaves the remaining parameters as they
    // are.
    for (int i = 0; i < parameters.size() && i < (int) target.values.size(); ++i)
    {
        auto* p = ranged (parameters[i]);
        const float wanted = target.values[(size_t) i];
        if (p != nullptr && p->getValue() != wanted)
            changes.emplace_back (p, exactNormalisedValue (*p, wanted));
    }

    // Every gesture begins before any value moves and ends after all have moved, so each change
    // the host hears falls inside a gesture.
    for (auto& [p, value] : changes)
        p->beginChangeGesture();
    for (auto& [p, value] : changes)
        p->setValueNotifyingHost (value);
    for (auto& [p, value] : changes)
        p->endChangeGesture();

    restoreSettings (processor.apvts.state, target.settings);
    processor.restoreABStore (target.other.isValid() ? target.other.createCopy() : juce::ValueTree(), target.isB);
}

//==============================================================================
void EditPath::begin (const juce::String& name, EditKind kind)
{
    // Only the outermost begin names and captures the action. A lingering burst is recorded first
    // as its own step.
    if (depth == 0)
    {
        finishBurst();
        actionName = name;
        actionKind = kind;
        actionBefore = capture();
    }
    ++depth;
}

void EditPath::end()
{
    if (depth == 0)
        return;
    // Inner ends and a lingering burst leave the action open; its step is recorded by the
    // outermost end or by finishBurst.
    if (--depth > 0 || lingering)
        return;

    closeGestures();

    auto after = capture();
    // No step when nothing changed, for example a drag that returned to where it started.
    if (after == actionBefore)
        return;

    // A hand edit marks a loaded preset as changed; the mark is part of the step, so undo clears it.
    auto& tree = processor.apvts.state;
    if (actionKind == EditKind::edit && tree.getProperty (presetNameId).toString().isNotEmpty()
        && !(bool) tree.getProperty (presetEditedId, false))
    {
        tree.setProperty (presetEditedId, true, nullptr);
        after.settings = copySettings (tree);
    }

    steps.record ({actionName, actionKind, std::move (actionBefore), std::move (after), 0});
    actionBefore = {};
}

void EditPath::nameAction (const juce::String& name)
{
    if (isActionOpen())
        actionName = name;
}

void EditPath::beginBurst (const juce::String& key, const juce::String& name)
{
    // The same key reopens the lingering burst without a new capture, so its before stays the
    // state from before the burst's first edit.
    if (lingering && depth == 0 && key == burstKey)
    {
        stopTimer();
        ++depth;
        return;
    }
    finishBurst();
    begin (name);
    burstKey = key;
}

void EditPath::endBurst()
{
    if (depth == 0)
        return;
    // Closing the outermost level records nothing yet: the timer records the step after burstGapMs
    // unless the same key reopens the burst first.
    if (depth == 1)
    {
        depth = 0;
        lingering = true;
        startTimer (burstGapMs);
        return;
    }
    --depth;
}

void EditPath::finishBurst()
{
    if (!lingering)
        return;
    stopTimer();
    lingering = false;
    burstKey = {};
    // depth 1 makes the end below run as the outermost end.
    depth = 1;
    end();
}

void EditPath::timerCallback()
{
    finishBurst();
}

void EditPath::closeGestures()
{
    for (auto* p : gestures)
        p->endChangeGesture();
    gestures.clear();
}

//==============================================================================
void EditPath::openGesture (juce::RangedAudioParameter* parameter)
{
    // Gestures open only inside an action, and once per parameter, so the single endChangeGesture
    // in closeGestures balances each of them.
    if (parameter == nullptr || !isActionOpen())
        return;
    if (std::find (gestures.begin(), gestures.end(), parameter) != gestures.end())
        return;
    parameter->beginChangeGesture();
    gestures.push_back (parameter);
}

void EditPath::write (juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter == nullptr)
        return;
    // A write outside an action becomes a step of its own, named after the parameter.
    if (!isActionOpen())
    {
        begin (parameter->getName (64));
        write (parameter, plainValue);
        end();
        return;
    }
    openGesture (parameter);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void EditPath::write (const juce::String& id, float plainValue)
{
    write (processor.apvts.getParameter (id), plainValue);
}

void EditPath::writeAction (const juce::String& name, const juce::String& id, float plainValue)
{
    begin (name);
    write (id, plainValue);
    end();
}

void EditPath::setSetting (const juce::Identifier& name, const juce::var& value)
{
    processor.apvts.state.setProperty (name, value, nullptr);
}

void EditPath::applySetup (const juce::String& name, EditKind kind,
                           const std::vector<std::pair<juce::String, float>>& settings,
                           const std::function<void()>& alsoChange)
{
    const auto& parameters = processor.getParameters();
    std::vector<float> target ((size_t) parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
        target[(size_t) i] = parameters[i]->getDefaultValue();
    // Parameters not named in settings go back to their defaults, and ids that don't resolve are
    // skipped.
    for (const auto& [id, value] : settings)
        if (auto* p = processor.apvts.getParameter (id))
            if (const int index = indexOf (p); index >= 0 && index < (int) target.size())
                target[(size_t) index] = p->convertTo0to1 (value);

    begin (name, kind);
    std::vector<std::pair<juce::RangedAudioParameter*, float>> changes;
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* p = ranged (parameters[i]); p != nullptr && p->getValue() != settledValue (*p, target[(size_t) i]))
            changes.emplace_back (p, target[(size_t) i]);
    for (auto& [p, value] : changes)
        openGesture (p);
    for (auto& [p, value] : changes)
        p->setValueNotifyingHost (value);
    // alsoChange runs while the action is open, so its changes land in the same step's after.
    if (alsoChange)
        alsoChange();
    end();
}

void EditPath::switchAB()
{
    begin (processor.isBActive() ? "Switch to A" : "Switch to B", EditKind::abStore);
    // The host hears the swap inside gestures on exactly the parameters it changes.
    const auto other = processor.getOtherState();
    if (other.isValid())
    {
        // Gestures open only on parameters whose stored value differs from their current plain
        // value; end closes them after toggleAB.
        for (const auto& child : other)
        {
            auto* p = processor.apvts.getParameter (child.getProperty ("id").toString());
            if (p == nullptr || !child.hasProperty ("value"))
                continue;
            const float current = p->convertFrom0to1 (p->getValue());
            if (!juce::approximatelyEqual ((float) child.getProperty ("value"), current))
                openGesture (p);
        }
    }
    processor.toggleAB();
    end();
}

void EditPath::copyAB()
{
    begin (processor.isBActive() ? "Copy B to A" : "Copy A to B", EditKind::abStore);
    processor.copyToOther();
    end();
}

//==============================================================================
bool EditPath::undo()
{
    // A lingering burst is recorded first, so undo takes it back. Nothing is undone while an
    // action is open.
    finishBurst();
    if (depth > 0)
        return false;
    const auto* step = steps.undo();
    if (step == nullptr)
        return false;
    restore (step->before);
    return true;
}

bool EditPath::redo()
{
    finishBurst();
    if (depth > 0)
        return false;
    const auto* step = steps.redo();
    if (step == nullptr)
        return false;
    restore (step->after);
    return true;
}

void EditPath::clearHistory()
{
    // An open or lingering action is dropped without being recorded.
    stopTimer();
    lingering = false;
    depth = 0;
    closeGestures();
    steps.clear();
}
