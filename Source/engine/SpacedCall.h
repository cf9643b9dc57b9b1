#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Calls a function on the message thread at once when asked, but never sooner than a given time
    after its last call: the requests that come in between are answered by one call when that
    time is up. For what changes far more often than anyone can follow (the file table and the
    status log during a run of many small files), while a change after a quiet spell shows at
    once. Message thread only. */
class SpacedCall : private juce::Timer
{
public:
    SpacedCall (juce::uint32 spacingMs, std::function<void()> callToMake);

    /** Calls now, or after the rest of the spacing when the last call was too recent. */
    void request();

    /** Calls now, whatever the spacing. */
    void callNow();

    /** Drops a request that waits, and lets the next one be called at once. */
    void reset();

    const juce::uint32 spacing;

private:
    void timerCallback() override;

    const std::function<void()> call;
    juce::uint32 lastCall = 0;
    bool called = false;

    JUCE_DECLARE_NON_COPYABLE (SpacedCall)
};
