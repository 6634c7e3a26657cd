#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

/** What a host hears from a processor, in order: gesture begins, value changes and gesture ends,
    by parameter index. */
struct HostRecorder final : juce::AudioProcessorListener
{
    enum class What
    {
        begin,
        value,
        end
    };

    struct Event
    {
        What what;
        int index;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.push_back ({What::value, index});
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({What::begin, index});
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({What::end, index});
    }

    /** Each parameter's events in the order they came. */
    std::map<int, std::vector<What>> byParameter() const
    {
        std::map<int, std::vector<What>> out;
        for (const auto& e : events)
            out[e.index].push_back (e.what);
        return out;
    }

    /** True when the parameter's events are one gesture: a begin, at least one value, an end, and
        nothing outside it. */
    bool heardAsOneGesture (int index) const
    {
        const auto all = byParameter();
        const auto found = all.find (index);
        if (found == all.end() || found->second.size() < 3)
            return false;
        const auto& seq = found->second;
        if (seq.front() != What::begin || seq.back() != What::end)
            return false;
        for (size_t i = 1; i + 1 < seq.size(); ++i)
            if (seq[i] != What::value)
                return false;
        return true;
    }

    std::vector<Event> events;
};
