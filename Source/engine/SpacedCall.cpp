/*
 * Throttles a callback: request() calls at once or arms the timer for the rest of the spacing, and
 * callNow() records each call's time.
 */
#include "engine/SpacedCall.h"

SpacedCall::SpacedCall (juce::uint32 spacingMs, std::function<void()> callToMake)
    : spacing (spacingMs), call (std::move (callToMake))
{
}

void SpacedCall::request()
{
    if (isTimerRunning())
        return;

    // Unsigned subtraction stays right when the millisecond counter wraps.
    const auto sinceLast = juce::Time::getMillisecondCounter() - lastCall;

    if (called && sinceLast < spacing)
        startTimer ((int) (spacing - sinceLast));
    else
        callNow();
}

void SpacedCall::callNow()
{
    stopTimer();
    lastCall = juce::Time::getMillisecondCounter();
    called = true;
    call();
}

void SpacedCall::reset()
{
    stopTimer();
    called = false;
}

void SpacedCall::timerCallback()
{
    callNow();
}
