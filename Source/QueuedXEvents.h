#pragma once

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD

/** Dispatches the X events that wait in Xlib's own queue, so that the user's input is answered
    while the message thread is busy (during a run of many small files).

    Works around JUCE 7.0.5's Linux event loop. XWindowSystem registers the X connection's socket
    with the run loop (juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp) and takes events
    off the connection only when a poll in InternalRunLoop (juce_events/native/
    juce_linux_Messaging.cpp) finds that socket readable. But each Xlib call that waits for the
    server also reads the events that have arrived meanwhile into Xlib's queue, where the socket
    no longer shows them, and the framework makes such calls all the time while it works: a
    window property read (XWindowSystem::isMinimised) whenever a showing component changes size,
    XCheckTypedWindowEvent before each frame while a paint is pending. On a busy message thread
    a click, a key, a drop or the close button then waited there until the run had ended. A timer
    looks into that queue (XEventsQueued with QueuedAlready, which sends no request) and runs the
    framework's own handler of the connection when it holds events.

    After a framework upgrade: once the loop also dispatches what Xlib has queued, this class can
    go; the test AClickThatXlibHasReadAheadOpensTheMenu tells. */
class QueuedXEvents : private juce::Timer
{
public:
    QueuedXEvents();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (QueuedXEvents)
};

#endif
