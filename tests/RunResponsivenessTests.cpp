// The test framework first: the X11 declarations that follow define macros (None among them)
// that its headers would not survive.
#include <gtest/gtest.h>

// Before any framework header: its X11 declarations, to read ahead on the application's connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "KorvelQuillonApplication.h"
#include "support/ApplicationFixture.h"
#include "support/ComponentSearch.h"
#include "support/NativeWindow.h"
#include "support/TestSupport.h"

#include <functional>
#include <memory>
#include <stdexcept>

// The window answers the user while a run of many small files converts: input through the X
// server, as a user gives it, on a display of the test's own under a window manager.

using quillon::test::TemporaryFolder;
using quillon::test::pumpUntil;
using quillon::test::runTool;

namespace
{
    /** Counts what the run reports; registered after the application, so it hears each report
        first. There is no removal: it outlives the controller. */
    struct RunRecorder : ConverterController::Listener
    {
        void progressChanged (double) override {}
        void errorOccured (juce::String) override             { ++errors; }
        void fileExistsError (juce::String) override          {}
        void FileConverted (juce::String) override            { ++converted; }

        void progressStatusUpdate (ConverterController::StatusUpdate status) override
        {
            finished = finished || status == ConverterController::conversionFinished;
        }

        int converted = 0, errors = 0;
        bool finished = false;
    };

    juce::String accessibleTitle (juce::Component& c)
    {
        auto* handler = c.getAccessibilityHandler();
        return handler != nullptr ? handler->getTitle() : juce::String();
    }

    /** The popup menu that shows on the desktop, or nullptr. */
    juce::Component* openPopupMenu()
    {
        return quillon::test::findOnDesktop<juce::Component> ([] (juce::Component& c)
        {
            auto* handler = c.getAccessibilityHandler();
            return c.isShowing() && handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu;
        });
    }

    class RunResponsivenessTest : public quillon::test::ApplicationFixture
    {
    protected:
        void SetUp() override
        {
            ApplicationFixture::SetUp();
            app->initialise ({});
            ASSERT_NE (app->getMainWindow(), nullptr);

            // Mapped by the window manager, so that the pointer can reach it.
            ASSERT_TRUE (pumpUntil ([this]
            {
                const auto state = quillon::test::readNativeWindow (*app->getMainWindow());
                return state.has_value() && state->mapped && app->getMainWindow()->isShowing();
            }));
        }

        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();

            // Ends a run still in progress, as quitting does.
            ApplicationFixture::TearDown();
        }

        /** Queues that many short WAV files and starts a run over them, as Convert does once the
            folder is chosen. */
        void startRunOfSmallFiles (int count)
        {
            const auto sample = quillon::test::makeSine (1, 480, 48000.0, 440.0);

            for (int i = 0; i < count; ++i)
                ASSERT_TRUE (quillon::test::writeAudioFile (inputs.file ("s" + juce::String (i) + ".wav"), sample, 48000.0));

            app->getFileQueue()->addFiles ({ inputs.get().getFullPathName() });
            ASSERT_EQ (app->getFileQueue()->size(), count);

            auto& controller = *app->getController();
            controller.addListener (&recorder);
            ASSERT_TRUE (controller.SetFolder (outputs.get().getFullPathName()));
            controller.ConvertFilesInQueue();
            ASSERT_TRUE (controller.isConverting());
        }

        /** Runs the framework's message loop, as the application's runner does, until the
            condition holds. The tests' usual pumping calls the loop's steps in short slices of
            its own, which hides what this shows. The loop runs only once in a process; CTest
            runs each test in a process of its own. */
        static void runApplicationLoopUntil (std::function<bool()> condition, juce::uint32 timeoutMs = 60000)
        {
            auto& messageManager = *juce::MessageManager::getInstance();
            ASSERT_FALSE (messageManager.hasStopMessageBeenSent()) << "the loop has run in this process already";

            const auto deadline = juce::Time::getMillisecondCounter() + timeoutMs;
            bool held = false;

            quillon::test::WhenReady stop ([&]
            {
                held = condition();

                if (! held && juce::Time::getMillisecondCounter() < deadline)
                    return false;

                messageManager.stopDispatchLoop();
                return true;
            });

            messageManager.runDispatchLoop();
            ASSERT_TRUE (held) << "not within " << timeoutMs << " ms";
        }

        /** The command that clicks the middle of the component with the mouse, through the X
            server, as a user does. */
        static juce::StringArray clickOn (juce::Component& c)
        {
            auto& top = *c.getTopLevelComponent();
            const auto centre = top.getLocalArea (&c, c.getLocalBounds()).getCentre();
            return { "xdotool", "mousemove", "--window", quillon::test::nativeWindowId (top), "--sync",
                     juce::String (centre.x), juce::String (centre.y), "click", "1" };
        }

        juce::Component& windowMenu() const
        {
            for (auto* item : app->getMainWindow()->getMenuBarComponent()->getChildren())
                if (accessibleTitle (*item) == "Window")
                    return *item;

            throw std::runtime_error ("no Window menu in the menu bar");
        }

        TemporaryFolder inputs, outputs;
        RunRecorder recorder;
    };
}

// A click on the menu bar halfway through a run opens the menu while the run goes on.
// The click comes while the loop runs, as a user's does.
TEST_F (RunResponsivenessTest, TheMenuBarOpensAMenuWhileAThousandSmallFilesConvert)
{
    ASSERT_NO_FATAL_FAILURE (startRunOfSmallFiles (1000));

    juce::ChildProcess clicker;
    bool clicked = false;

    // Each file takes at least the worker's pause of 5 ms after it, so the run lasts seconds
    // longer than a window that answers needs.
    ASSERT_NO_FATAL_FAILURE (runApplicationLoopUntil ([&]
    {
        if (! clicked && recorder.converted >= 500)
            clicked = clicker.start (clickOn (windowMenu()), 0);

        return (clicked && openPopupMenu() != nullptr) || recorder.finished;
    }));

    EXPECT_TRUE (clicked);
    EXPECT_NE (openPopupMenu(), nullptr);
    EXPECT_FALSE (recorder.finished) << "the menu opened only once the run had ended";
    EXPECT_EQ (recorder.errors, 0);
    EXPECT_TRUE (clicker.waitForProcessToFinish (20000) && clicker.getExitCode() == 0);
}

// What keeps input back while the message thread is busy: the framework's calls that wait for
// a reply from the X server read the events that have arrived meanwhile into Xlib's queue, and
// the loop, which looks only at the connection's socket, no longer sees them. Here the click is
// read ahead that way on purpose, in a window that is otherwise idle, so that nothing else
// arrives to wake the loop.
TEST_F (RunResponsivenessTest, AClickThatXlibHasReadAheadOpensTheMenu)
{
    // Once the window has painted what it shows, nothing more comes on its own.
    quillon::test::pumpFor (1000);
    ASSERT_TRUE (runTool (clickOn (windowMenu())));

    // What the window manager does on the click (focus, stacking) reaches the connection as
    // well: read ahead with the rest, it cannot wake the loop either.
    juce::Thread::sleep (500);

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto& x11 = *juce::X11Symbols::getInstance();

    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        x11.xSync (display, False);
        ASSERT_GT (x11.xEventsQueued (display, QueuedAlready), 0) << "the click waits in Xlib's queue";
    }

    ASSERT_NO_FATAL_FAILURE (runApplicationLoopUntil ([] { return openPopupMenu() != nullptr; }, 5000));
}
