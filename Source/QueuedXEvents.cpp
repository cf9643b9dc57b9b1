// Before any framework header: its X11 declarations, to look into Xlib's queue.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QueuedXEvents.h"

#if JUCE_LINUX || JUCE_BSD

#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    // Well below what a person notices, and cheap: a look into the queue makes no request.
    constexpr int checkIntervalMs = 10;
}

QueuedXEvents::QueuedXEvents()
{
    startTimer (checkIntervalMs);
}

void QueuedXEvents::timerCallback()
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        if (x11.xEventsQueued (display, QueuedAlready) == 0)
            return;
    }

    // The handler takes every queued event, as when the socket wakes the loop.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11.xConnectionNumber (display));
}

#endif
