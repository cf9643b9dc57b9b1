/*
 * Drives the main window's content component and its window with GoogleTest over a real FileQueue
 * and ConverterController. Harness builds them as the application wires them: a drop area over the
 * queue, a progress bar bound to a shared double, a status text editor, and a command manager
 * whose only target records performed commands. Component tests cover child order, layout,
 * painting, the status log, and how run start and end enable or disable the controls. Window tests
 * cover fixed sizing, native minimise and restore under a window manager, key routing, closing,
 * and teardown during a run. EventRecorder hears each controller event after the component and
 * snapshots the controls, which is how the tests see the order of effects.
 */
#include "engine/ConverterController.h"
#include "engine/FileQueue.h"
#include "support/NativeWindow.h"
#include "support/TestSupport.h"
#include "ui/CommandIDs.h"
#include "ui/CustomLook.h"
#include "ui/DragDropArea.h"
#include "ui/DragDropTableModel.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowComponent.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using quillon::test::TemporaryFolder;
using quillon::test::makeSine;
using quillon::test::pumpFor;
using quillon::test::pumpUntil;
using quillon::test::writeAudioFile;

namespace
{
    // The component's children, back to front.
    enum ChildIndex
    {
        dropAreaIndex,
        convertIndex,
        progressBarIndex,
        statusTextIndex,
        statusTitleIndex,
        progressTitleIndex,
        clearAllIndex,
        // numChildren equals the number of real children and is checked against
        // getNumChildComponents.
        numChildren
    };

    // Throws rather than returning null, so EXPECT_NO_THROW and the recorder's snapshots report a
    // child of an unexpected type by its index.
    template <typename Type>
    Type& childAt (juce::Component& parent, int index)
    {
        if (auto* child = dynamic_cast<Type*> (parent.getChildComponent (index)))
            return *child;

        throw std::runtime_error ("unexpected child at index " + std::to_string (index));
    }

    /** Stands in for the application as the only command target. */
    struct CommandRecorder : juce::ApplicationCommandTarget
    {
        // Returning nullptr ends the chain, so the command manager finds no other target.
        juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }

        void getAllCommands (juce::Array<juce::CommandID>& ids) override
        {
            // Only convert and quit are registered; quit's command-Q default keypress is what the
            // key-routing test sends.
            ids.addArray ({ CommandIDs::convert, CommandIDs::quit });
        }

        void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
        {
            info.setInfo (id == CommandIDs::convert ? "Convert" : "Quit", {}, "General", 0);

            if (id == CommandIDs::quit)
                info.addDefaultKeypress ('q', juce::ModifierKeys::commandModifier);
        }

        bool perform (const InvocationInfo& info) override
        {
            // Keeps the IDs in the order they were performed; returning true tells the manager
            // that the command was handled.
            performed.push_back (info.commandID);
            return true;
        }

        std::vector<juce::CommandID> performed;
    };

    /** What the controls showed when an event had reached the component. */
    struct Observation
    {
        juce::String event;
        bool convertEnabled, clearAllEnabled, draggingAllowed;
        juce::String statusText;
    };

    /** Registered before the component, so it hears every event after the component did. */
    struct EventRecorder : ConverterController::Listener
    {
        void progressChanged (double) override {}
        void errorOccured (juce::String) override              { observe ("error"); }
        void fileExistsError (juce::String) override           {}
        void FileConverted (juce::String) override             { observe ("converted"); }

        void progressStatusUpdate (ConverterController::StatusUpdate status) override
        {
            // Any status other than conversionStarted is logged as "finished"; the controller runs
            // in these tests send those two.
            observe (status == ConverterController::conversionStarted ? "started" : "finished");
        }

        void observe (const juce::String& event)
        {
            events.push_back (event);

            // After closeDown clears component, events are still logged, but controls that may
            // already be gone are not read.
            if (component == nullptr)
                return;

            observations.push_back ({ event,
                                      childAt<juce::Button> (*component, convertIndex).isEnabled(),
                                      childAt<juce::Button> (*component, clearAllIndex).isEnabled(),
                                      childAt<DragDropArea> (*component, dropAreaIndex).getTable()
                                          .getTableModel().draggingAllowed(),
                                      childAt<juce::TextEditor> (*component, statusTextIndex).getText() });
        }

        bool sawEvent (const juce::String& event) const
        {
            return std::find (events.begin(), events.end(), event) != events.end();
        }

        juce::Component* component = nullptr;
        std::vector<juce::String> events;           // every event heard
        std::vector<Observation> observations;      // each with the controls, while the component lives
    };

    /** Builds the main window's pieces the way the application does, over a real queue and
        controller. */
    struct Harness
    {
        Harness()
        {
            // Commands are registered and the first target is set before the component receives
            // the manager, so convert and quit can be invoked from the start.
            commands.registerAllCommandsForTarget (&target);
            commands.setFirstCommandTarget (&target);

            auto* area = new DragDropArea (new DragDropTableModel (*queue));
            auto* editor = new juce::TextEditor ({}, 0);
            controller = new ConverterController (queue);
            // The drop area listens to the queue, so the table follows additions and clear-all.
            queue->addListener (area);
            auto* bar = new juce::ProgressBar (progress);

            component = new MainWindowComponent (area, bar, progress, editor, controller, &commands);
            // recorder is added to the controller before the component, which makes it hear each
            // event after the component.
            controller->addListener (&recorder);
            controller->addListener (component.get());
            recorder.component = component.get();
        }

        void openWindow (juce::MenuBarModel* menuModel = nullptr)
        {
            // The window receives the same component and controller pointers as the harness, so
            // either side can release them first.
            window = new MainWindow (component, controller, &commands, menuModel);
        }

        /** Takes the window down as the application's shutdown does: the window, then the
            controller, with no delivery in between (the component stays registered). */
        void closeDown()
        {
            // The recorder stops reading controls before the component is released. Listeners are
            // cleared from the queue before the controller goes.
            recorder.component = nullptr;
            window = nullptr;
            component = nullptr;
            queue->removeAllListeners();
            controller = nullptr;
        }

        /** Delivers every message posted so far: the loop hands them over in order, so all of
            them have been delivered when one posted now arrives. */
        static bool deliverPendingMessages()
        {
            // The flag sits in a shared_ptr, so a lambda that runs after pumpUntil gave up still
            // writes to live memory.
            auto delivered = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([delivered] { *delivered = true; });
            return pumpUntil ([delivered] { return *delivered; });
        }

        template <typename Type>
        Type& child (int index) { return childAt<Type> (*component, index); }

        /** Waits until the status box shows the text: entries that come close together go into
            it together, every few milliseconds. */
        bool statusShows (const juce::String& text)
        {
            // Pumps until the text matches, because entries are added to the box in batches rather
            // than one call at a time.
            return pumpUntil ([this, text] { return statusText().getText() == text; });
        }

        juce::TextEditor& statusText() { return child<juce::TextEditor> (statusTextIndex); }
        juce::Button& convertButton()  { return child<juce::Button> (convertIndex); }
        juce::Button& clearAllButton() { return child<juce::Button> (clearAllIndex); }
        DragDropArea& dropArea()       { return child<DragDropArea> (dropAreaIndex); }

        // All three controls must agree, so a mixed state fails both controlsEnabled and
        // controlsDisabled.
        bool controlsEnabled()
        {
            return convertButton().isEnabled() && clearAllButton().isEnabled()
                && dropArea().getTable().getTableModel().draggingAllowed();
        }

        bool controlsDisabled()
        {
            return ! convertButton().isEnabled() && ! clearAllButton().isEnabled()
                && ! dropArea().getTable().getTableModel().draggingAllowed();
        }

        // The 20-second default leaves time for a real conversion to finish.
        bool waitForRunEnd (int timeoutMs = 20000)
        {
            return pumpUntil ([this] { return recorder.sawEvent ("finished"); }, timeoutMs);
        }

        juce::ApplicationCommandManager commands;
        CommandRecorder target;
        EventRecorder recorder;
        // The progress bar reads this double, and the component's progressChanged writes into it.
        double progress = 0.0;
        FileQueue::Ptr queue { new FileQueue() };
        ConverterController::Ptr controller;
        MainWindowComponent::Ptr component;
        MainWindow::Ptr window;
    };

    // ImageCache returns the cached image for the same data pointer, so equality with a button's
    // image shows that the button uses that resource.
    juce::Image cachedImage (const void* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    // Largest absolute difference over red, green and blue, ignoring alpha: (10, 20, 30) against
    // (12, 15, 30) gives 5.
    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs (a.getRed() - b.getRed()),
                           std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()) });
    }

    /** The minimum and maximum size that a window manager reads from the window's size hints;
        empty when the hints give no such limits. */
    struct SizeLimits
    {
        juce::Point<int> min, max;
    };

    std::optional<SizeLimits> readSizeLimits (juce::Component& window)
    {
        const auto state = quillon::test::readNativeWindow (window);

        // The result is empty if the native window can't be read or either limit is missing from
        // its hints.
        if (! state.has_value() || ! state->hints.has_value()
             || ! state->hints->minSize.has_value() || ! state->hints->maxSize.has_value())
            return {};

        return SizeLimits { *state->hints->minSize, *state->hints->maxSize };
    }

    /** Iconified by the window manager: unmapped, WM_STATE iconic, _NET_WM_STATE hidden. */
    bool isMinimisedNatively (juce::Component& window)
    {
        const auto state = quillon::test::readNativeWindow (window);
        return state.has_value() && state->iconic && state->hidden && ! state->mapped;
    }

    bool isShownNatively (juce::Component& window)
    {
        const auto state = quillon::test::readNativeWindow (window);
        // The exact opposite of isMinimisedNatively on all three flags.
        return state.has_value() && ! state->iconic && ! state->hidden && state->mapped;
    }
}

//==============================================================================
TEST (MainWindowComponentTest, ChildrenBackToFrontAndTheirLayout)
{
    Harness h;
    h.component->setSize (420, 720);

    ASSERT_EQ (h.component->getNumChildComponents(), numChildren);

    struct Expected { int index; juce::Rectangle<int> bounds; };

    // At 420x720 the drop area keeps its own 389x280 size at (16, 100). Both buttons sit one pixel
    // below its bottom edge, at 100 + 280 + 1 = 381, and the bars and labels share its width at
    // fixed y positions.
    for (const auto& [index, bounds] : { Expected { dropAreaIndex,      { 16, 100, 389, 280 } },
                                         Expected { convertIndex,       { 290, 381, 111, 32 } },
                                         Expected { progressBarIndex,   { 16, 440, 389, 25 } },
                                         Expected { statusTextIndex,    { 16, 508, 382, 169 } },
                                         Expected { statusTitleIndex,   { 16, 485, 389, 25 } },
                                         Expected { progressTitleIndex, { 16, 470, 389, 15 } },
                                         Expected { clearAllIndex,      { 27, 381, 13, 13 } } })
    {
        auto* childComponent = h.component->getChildComponent (index);
        EXPECT_EQ (childComponent->getBounds(), bounds) << "child " << index;
        EXPECT_TRUE (childComponent->isVisible()) << "child " << index;
    }

    EXPECT_NO_THROW (h.child<DragDropArea> (dropAreaIndex));
    EXPECT_NO_THROW (h.child<juce::ImageButton> (convertIndex));
    EXPECT_NO_THROW (h.child<juce::ProgressBar> (progressBarIndex));
    EXPECT_NO_THROW (h.child<juce::TextEditor> (statusTextIndex));
    EXPECT_EQ (h.child<juce::Label> (statusTitleIndex).getText(), "CONVERSION STATUS");
    EXPECT_EQ (h.child<juce::Label> (progressTitleIndex).getText(), "Progress");
    EXPECT_EQ (h.child<juce::ImageButton> (clearAllIndex).getName(), "Clear All");
    EXPECT_TRUE (h.controlsEnabled());
}

TEST (MainWindowComponentTest, LayoutFollowsTheDropAreaSize)
{
    Harness h;
    h.component->setSize (420, 720);

    // With the drop area at 300x200 the buttons move to 100 + 200 + 1 = 301 and the bars and
    // labels take width 300. The convert button keeps x 290 and the status box keeps its
    // frame-based bounds.
    h.dropArea().setSize (300, 200);
    h.component->resized();

    EXPECT_EQ (h.dropArea().getBounds(), juce::Rectangle<int> (16, 100, 300, 200));
    EXPECT_EQ (h.convertButton().getBounds(), juce::Rectangle<int> (290, 301, 111, 32));
    EXPECT_EQ (h.clearAllButton().getBounds(), juce::Rectangle<int> (27, 301, 13, 13));
    EXPECT_EQ (h.child<juce::ProgressBar> (progressBarIndex).getBounds(), juce::Rectangle<int> (16, 440, 300, 25));
    EXPECT_EQ (h.child<juce::Label> (progressTitleIndex).getBounds(), juce::Rectangle<int> (16, 470, 300, 15));
    EXPECT_EQ (h.child<juce::Label> (statusTitleIndex).getBounds(), juce::Rectangle<int> (16, 485, 300, 25));
    EXPECT_EQ (h.statusText().getBounds(), juce::Rectangle<int> (16, 508, 382, 169)) << "keeps the frame's size";
}

TEST (MainWindowComponentTest, LabelsUseAFaceThatDrawsAndTheStatusBoxIsReadOnly)
{
    Harness h;
    h.component->setSize (420, 720);

    // The expected face is the named one if it is installed, and the default sans-serif face
    // otherwise.
    const auto hasHelvetica = juce::Font::findAllTypefaceNames().contains ("Helvetica");
    const auto expectedFace = hasHelvetica ? juce::String ("Helvetica") : juce::Font::getDefaultSansSerifFontName();

    struct Expected { int index; float height; bool italic; };

    for (const auto& [index, height, italic] : { Expected { statusTitleIndex, 16.0f, false },
                                                 Expected { progressTitleIndex, 11.0f, true } })
    {
        const auto& label = h.child<juce::Label> (index);
        const auto font = label.getFont();
        EXPECT_EQ (font.getTypefaceName(), expectedFace);
        EXPECT_FLOAT_EQ (font.getHeight(), height);
        EXPECT_EQ (font.isItalic(), italic);
        EXPECT_FALSE (font.isBold());
        EXPECT_GT (font.getStringWidthFloat (label.getText()), 0.0f) << "the face has glyphs";
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (133, 133, 133));
        EXPECT_FALSE (label.isEditable());
    }

    auto& status = h.statusText();
    EXPECT_TRUE (status.isReadOnly());
    EXPECT_TRUE (status.isMultiLine());
    EXPECT_FALSE (status.isCaretVisible());
    EXPECT_TRUE (status.findColour (juce::TextEditor::backgroundColourId).isTransparent());

    // A path of 30 nested folders is far wider than the box; word wrapping keeps the laid-out text
    // within the editor's width.
    h.component->errorOccured ("Error: /" + juce::String::repeatedString ("deep folder/", 30) + "x.wav\ncan not be opened");
    EXPECT_LE (status.getTextWidth(), status.getWidth()) << "long paths wrap";
}

// What the component itself paints, pixel for pixel, as its steps give it: the background
// stretched over the whole component, the status frame at (16, 508), "Clear All" beside the
// cross; after each change of size as well.
TEST (MainWindowComponentTest, PaintsTheStretchedBackgroundTheFrameAndTheCaptionAtEverySize)
{
    Harness h;
    const auto background = cachedImage (BinaryData::Korvel_Quiln_Background_png, BinaryData::Korvel_Quiln_Background_pngSize);
    const auto frame = cachedImage (BinaryData::Korvel_Quiln_ConvertedFiles_png, BinaryData::Korvel_Quiln_ConvertedFiles_pngSize);

    // The size shrinks and then returns to 420x720, so the check shows that painting follows every
    // resize rather than a size taken once.
    for (const auto size : { juce::Point<int> (420, 720), juce::Point<int> (400, 690), juce::Point<int> (420, 720) })
    {
        h.component->setSize (size.x, size.y);

        // The component alone, without its children.
        juce::Image painted (juce::Image::ARGB, size.x, size.y, true);
        {
            // Calling paint directly draws only the component's own layer, without its children.
            juce::Graphics g (painted);
            h.component->paint (g);
        }

        juce::Image expected (juce::Image::ARGB, size.x, size.y, true);
        {
            juce::Graphics g (expected);
            // Black is opaque, so both images are drawn at full opacity, as the component draws
            // them.
            g.setColour (juce::Colours::black);
            g.drawImage (background, 0, 0, size.x, size.y, 0, 0, background.getWidth(), background.getHeight(), false);
            // Drawing the frame within a rectangle of its own size places it unscaled at (16,
            // 508).
            g.drawImageWithin (frame, 16, 508, frame.getWidth(), frame.getHeight(), juce::RectanglePlacement::centred, false);

            // The caption starts at the cross's right edge, runs the component's width, and is
            // centred vertically on the cross.
            const auto cross = h.clearAllButton().getBounds();
            g.drawText ("Clear All", cross.getRight(), cross.getY(), size.x, cross.getHeight(),
                        juce::Justification::centredLeft, false);
        }

        ASSERT_EQ (painted.getBounds(), expected.getBounds());
        int differing = 0;

        // Every pixel must match exactly; a single difference fails the size.
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                if (painted.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    ++differing;

        EXPECT_EQ (differing, 0) << "at " << size.toString();
    }
}

TEST (MainWindowComponentTest, ConvertImagesAndBarAndStatusColours)
{
    Harness h;

    // The three images must be those of the off, hover and press resources.
    auto& convert = h.child<juce::ImageButton> (convertIndex);
    EXPECT_EQ (convert.getNormalImage(), cachedImage (BinaryData::Korvel_Quiln_ConvertButton_Off_png,
                                                      BinaryData::Korvel_Quiln_ConvertButton_Off_pngSize));
    EXPECT_EQ (convert.getOverImage(), cachedImage (BinaryData::Korvel_Quiln_ConvertButton_Hover_png,
                                                    BinaryData::Korvel_Quiln_ConvertButton_Hover_pngSize));
    EXPECT_EQ (convert.getDownImage(), cachedImage (BinaryData::Korvel_Quiln_ConvertButton_Press_png,
                                                    BinaryData::Korvel_Quiln_ConvertButton_Press_pngSize));

    auto& bar = h.child<juce::ProgressBar> (progressBarIndex);
    EXPECT_EQ (bar.findColour (juce::ProgressBar::foregroundColourId), juce::Colours::darkred);
    EXPECT_EQ (bar.findColour (juce::ProgressBar::backgroundColourId), juce::Colours::lightgrey);

    auto& status = h.statusText();

    // All three colours are fully transparent, so the frame painted under the box shows through.
    for (const auto id : { juce::TextEditor::backgroundColourId,
                           juce::TextEditor::shadowColourId,
                           juce::TextEditor::focusedOutlineColourId })
        EXPECT_EQ (status.findColour (id), juce::Colours::transparentWhite) << "colour id " << id;
}

TEST (MainWindowComponentTest, StatusLogShowsEveryEntryWithTheLastLineInView)
{
    Harness h;
    h.component->setSize (420, 720);

    juce::String expected;

    // Each pass adds a two-line error and a success entry, then waits until the box shows the
    // whole log so far.
    for (int i = 0; i < 15; ++i)
    {
        const auto error = "Error: /samples/take" + juce::String (i) + ".wav\ncan not be opened";
        h.component->errorOccured (error);
        h.component->FileConverted ("KICK" + juce::String (i) + ".wav");
        expected << error << "\n" << "KICK" << i << ".wav Successfuly converted\n";

        ASSERT_TRUE (h.statusShows (expected)) << "after entry " << i << ": " << h.statusText().getText();
    }

    auto& status = h.statusText();
    const auto total = status.getTotalNumChars();
    // total - 1 is the position just before the last line break.
    EXPECT_EQ (status.getCaretPosition(), total - 1) << "before the final line break";
    EXPECT_TRUE (status.getLocalBounds().contains (status.getCaretRectangleForCharIndex (total - 1)))
        << "the last line is in view";
    // A negative y means the first line lies above the visible area after scrolling.
    EXPECT_LT (status.getCaretRectangleForCharIndex (0).getY(), 0) << "the first lines are scrolled away";
}

// The log is added to entry by entry. What the box shows, where its caret stands and how far it
// has scrolled are still those of the whole log set in one piece: a space, then every entry
// followed by a line break, then the caret before the final line break.
TEST (MainWindowComponentTest, LongLogMatchesTheLogSetInOnePiece)
{
    Harness h;
    h.component->setSize (420, 720);
    auto& status = h.statusText();

    // A reference editor set up like the status box: read-only, no caret, multi-line with word
    // wrap, and the same size.
    juce::TextEditor setInOnePiece;
    setInOnePiece.setReadOnly (true);
    setInOnePiece.setCaretVisible (false);
    setInOnePiece.setMultiLine (true, true);
    setInOnePiece.setSize (status.getWidth(), status.getHeight());

    const auto entryFor = [] (int i) -> juce::String
    {
        const juce::String n (i);

        // The checks run in this order, so i = 110 (110 % 97 == 13) gives an empty error and i = 7
        // gives the \r\n case. Errors include a double space and a long path that wraps; any other
        // i becomes a success entry.
        if (i % 97 == 13)  return {};
        if (i % 53 == 7)   return "Error: /odd\r\nname " + n + "  .wav\ncan not be opened";
        if (i % 11 == 5)   return "Error writing to: /" + juce::String::repeatedString ("a long folder name/", 6) + n + ".wav";
        if (i % 7 == 3)    return "Error: /samples/take " + n + ".wav\ncan not be opened";
        return {};
    };

    juce::StringArray entries;
    constexpr int numEntries = 1200;

    for (int i = 0; i < numEntries; ++i)
    {
        // A selection that the user has made in the box is dropped, not replaced by the entry.
        if (i == 500)
            status.setHighlightedRegion ({ 5, 40 });

        if (const auto error = entryFor (i); error.isNotEmpty() || i % 97 == 13)
        {
            h.component->errorOccured (error);
            entries.add (error);
        }
        else
        {
            h.component->FileConverted ("S" + juce::String (i) + ".wav");
            entries.add ("S" + juce::String (i) + ".wav Successfuly converted");
        }

        // Comparisons run after each of the first 26 entries (i up to 25), after every 125th, and
        // after the last, which keeps 1200 entries quick.
        if (i > 25 && i % 125 != 0 && i != numEntries - 1)
            continue;

        SCOPED_TRACE ("after " + std::to_string (i + 1) + " entries");

        juce::String text;

        for (const auto& entry : entries)
            text << entry << "\n";

        setInOnePiece.setText (" ", true);
        setInOnePiece.setText (text, true);
        setInOnePiece.setCaretPosition (setInOnePiece.getTotalNumChars() - 1);

        ASSERT_TRUE (h.statusShows (setInOnePiece.getText()));

        // A log that contains \r is compared only through the reference editor's text, not with
        // the raw string built here.
        if (! text.containsChar ('\r'))
        {
            ASSERT_EQ (status.getText(), text);
        }

        const auto total = status.getTotalNumChars();
        EXPECT_EQ (status.getCaretPosition(), total - 1);
        EXPECT_EQ (status.getCaretPosition(), setInOnePiece.getCaretPosition());
        EXPECT_TRUE (status.getHighlightedRegion().isEmpty());
        // Equal text heights and caret rectangles mean the two editors wrapped and scrolled the
        // same way.
        EXPECT_EQ (status.getTextHeight(), setInOnePiece.getTextHeight());
        EXPECT_EQ (status.getCaretRectangleForCharIndex (total - 1), setInOnePiece.getCaretRectangleForCharIndex (total - 1))
            << "laid out and scrolled alike";
        EXPECT_TRUE (status.getLocalBounds().contains (status.getCaretRectangleForCharIndex (total - 1)));
    }
}

// The start of a run empties the box through setText, which the editor hears of once more later,
// from the message loop, through its Value: entries added before then stay.
TEST (MainWindowComponentTest, EntriesAddedRightAfterTheStartStay)
{
    Harness h;
    h.component->FileConverted ("OLD.wav");
    h.component->progressStatusUpdate (ConverterController::conversionStarted);
    h.component->errorOccured ("Error writing to: /out/A.wav");
    h.component->FileConverted ("B.wav");

    // Delivering the posted messages lets the editor's late update from the start run; the two
    // entries made after the start must remain, and OLD.wav must not return.
    ASSERT_TRUE (Harness::deliverPendingMessages());
    EXPECT_TRUE (h.statusShows ("Error writing to: /out/A.wav\nB.wav Successfuly converted\n")) << h.statusText().getText();
}

TEST (MainWindowComponentTest, RunStartEmptiesTheLogAndDisablesControlsUntilTheEnd)
{
    Harness h;
    h.component->errorOccured ("Error writing to: /out/OLD.wav");

    // The start empties the log and disables all three controls before returning.
    h.component->progressStatusUpdate (ConverterController::conversionStarted);
    EXPECT_EQ (h.statusText().getText(), "");
    EXPECT_TRUE (h.controlsDisabled());

    h.component->FileConverted ("NEW.wav");
    EXPECT_EQ (h.statusText().getText(), "NEW.wav Successfuly converted\n") << "the old log is gone";

    h.component->progressStatusUpdate (ConverterController::conversionFinished);
    EXPECT_TRUE (h.controlsEnabled());
    EXPECT_EQ (h.statusText().getText(), "NEW.wav Successfuly converted\n") << "the log stays after the run";
}

TEST (MainWindowComponentTest, OtherStatusValuesAndFileExistsChangeNothing)
{
    for (const bool running : { false, true })
    {
        Harness h;

        if (running)
            h.component->progressStatusUpdate (ConverterController::conversionStarted);

        h.component->errorOccured ("Converted sample size too large");
        const auto text = h.statusText().getText();

        // Values 1, 3 and -1 are cast to StatusUpdate and treated as neither start nor end; they
        // and fileExistsError leave the log and the controls as they were, whether or not a run
        // was started.
        for (const int value : { 1, 3, -1 })
            h.component->progressStatusUpdate (static_cast<ConverterController::StatusUpdate> (value));

        h.component->fileExistsError ("/out/KICK.wav");

        EXPECT_EQ (h.statusText().getText(), text) << "running " << running;
        EXPECT_TRUE (running ? h.controlsDisabled() : h.controlsEnabled()) << "running " << running;
    }
}

TEST (MainWindowComponentTest, ProgressValueFollowsTheController)
{
    Harness h;

    for (const double value : { 0.0, 0.625, 1.0 })
    {
        // progressChanged writes straight into the harness's double, which the bar reads.
        h.component->progressChanged (value);
        EXPECT_EQ (h.progress, value);
    }
}

TEST (MainWindowComponentTest, ConvertInvokesTheConvertCommandOnceAsynchronously)
{
    Harness h;

    // Calling buttonClicked directly performs nothing at once; the command is performed from the
    // loop.
    h.component->buttonClicked (&h.convertButton());
    EXPECT_TRUE (h.target.performed.empty()) << "the command runs later from the message loop";
    ASSERT_TRUE (pumpUntil ([&] { return ! h.target.performed.empty(); }, 2000));
    EXPECT_EQ (h.target.performed, std::vector<juce::CommandID> { CommandIDs::convert });

    h.target.performed.clear();
    // A real click also performs convert exactly once after the loop runs.
    h.convertButton().triggerClick();
    pumpFor (200);
    EXPECT_EQ (h.target.performed, std::vector<juce::CommandID> { CommandIDs::convert });
    // The component invokes convert even with an empty queue; the command decides what to do.
    EXPECT_EQ (h.queue->size(), 0) << "an empty queue is left to the command";
}

TEST (MainWindowComponentTest, ClearAllEmptiesTheQueueAndTheTableFollows)
{
    Harness h;
    h.component->setSize (420, 720);
    TemporaryFolder folder;
    h.queue->addFiles ({ folder.createFile ("a.wav").getFullPathName(),
                         folder.createFile ("b.aiff").getFullPathName() });

    auto& table = h.dropArea().getTable();
    // getCellComponent takes the column ID and then the row, so this waits until column 1 of the
    // second row exists.
    ASSERT_TRUE (pumpUntil ([&] { return table.getCellComponent (1, 1) != nullptr; }, 2000));

    h.clearAllButton().triggerClick();

    ASSERT_TRUE (pumpUntil ([&] { return h.queue->size() == 0; }, 2000));
    // After the clear, row 0 has no cell, which shows that the table followed the queue.
    EXPECT_TRUE (pumpUntil ([&] { return table.getCellComponent (1, 0) == nullptr; }, 2000));
    EXPECT_TRUE (h.target.performed.empty()) << "clear-all invokes no command";
}

TEST (MainWindowComponentTest, RunOverAnUnreadableAndAGoodFile)
{
    Harness h;
    h.component->setSize (420, 720);
    TemporaryFolder inputs, outputs;

    // broken.wav holds plain text, so opening it fails and produces an error entry.
    const auto broken = inputs.createFile ("broken.wav", "this is not audio");
    const auto kick = inputs.file ("KICK.wav");
    // 4800 mono samples at 48 kHz make a 0.1-second sine.
    ASSERT_TRUE (writeAudioFile (kick, makeSine (1, 4800, 48000.0, 440.0), 48000.0));
    h.queue->addFiles ({ broken.getFullPathName(), kick.getFullPathName() });
    ASSERT_EQ (h.queue->size(), 2);

    // A stale entry from before the run must be gone once the run starts.
    h.component->FileConverted ("STALE.wav");
    ASSERT_TRUE (h.controller->SetFolder (outputs.get().getFullPathName()));
    h.controller->ConvertFilesInQueue();
    ASSERT_TRUE (h.waitForRunEnd());

    const auto expected = "Error: " + broken.getFullPathName() + "\ncan not be opened\n"
                        + "KICK.wav Successfuly converted\n";
    auto& status = h.statusText();
    EXPECT_EQ (status.getText(), expected);
    EXPECT_EQ (status.getCaretPosition(), status.getTotalNumChars() - 1);
    EXPECT_TRUE (status.getLocalBounds().contains (status.getCaretRectangleForCharIndex (status.getTotalNumChars() - 1)));
    EXPECT_EQ (h.progress, 1.0);
    EXPECT_TRUE (outputs.file ("KICK.wav").existsAsFile());

    const auto& seen = h.recorder.observations;
    // At least four observations are expected: started, an error, converted and finished.
    ASSERT_GE (seen.size(), 4u);
    EXPECT_EQ (seen.front().event, "started");
    EXPECT_EQ (seen.front().statusText, "") << "the start empties the log before any file is reported";
    EXPECT_EQ (seen.back().event, "finished");

    for (const auto& o : seen)
    {
        // Every observation except the one at finished must show all three controls disabled. The
        // recorder hears each event after the component, so this checks the state the component
        // left behind.
        const bool shouldBeEnabled = o.event == "finished";
        EXPECT_EQ (o.convertEnabled, shouldBeEnabled) << o.event;
        EXPECT_EQ (o.clearAllEnabled, shouldBeEnabled) << o.event;
        EXPECT_EQ (o.draggingAllowed, shouldBeEnabled) << o.event;
    }

    EXPECT_TRUE (h.controlsEnabled());
}

//==============================================================================
TEST (MainWindowTest, FixedSizeCentredWithMinimiseAndCloseOnly)
{
    Harness h;
    h.openWindow();
    auto& window = *h.window;

    EXPECT_EQ (window.getName(), "Korvel Quillon");
    EXPECT_EQ (window.getBackgroundColour(), juce::Colour (153, 153, 153));
    // The mask keeps only the four flags: the minimise and close buttons must be present, and
    // maximise and resizing absent.
    EXPECT_EQ (window.getDesktopWindowStyleFlags() & (juce::ComponentPeer::windowHasMinimiseButton
                                                      | juce::ComponentPeer::windowHasMaximiseButton
                                                      | juce::ComponentPeer::windowHasCloseButton
                                                      | juce::ComponentPeer::windowIsResizable),
              juce::ComponentPeer::windowHasMinimiseButton | juce::ComponentPeer::windowHasCloseButton);
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (window.isResizable());
    EXPECT_EQ (window.getContentComponent(), h.component.get());
    EXPECT_NE (dynamic_cast<CustomLook*> (&h.child<juce::ProgressBar> (progressBarIndex).getLookAndFeel()), nullptr);

    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The centre must lie within one pixel of the display's centre, which allows for rounding when
    // the spare space is odd.
    EXPECT_LE (window.getBounds().getCentre().getDistanceFrom (display.getCentre()), 1);

    // The test runs under a window manager, which carries out minimising and restoring. It
    // animates the restore; a window back in its place is done with it.
    ASSERT_TRUE (quillon::test::windowManagerIsRunning());
    ASSERT_TRUE (pumpUntil ([&] { return isShownNatively (window); }));
    // Syncing makes later native reads reflect the settled window rather than requests still in
    // flight.
    ASSERT_TRUE (quillon::test::syncWithWindowManager (window));
    // The shown area is kept, so a restore counts as done only when the window is back in exactly
    // this place.
    const auto shownArea = quillon::test::readNativeWindow (window)->area;

    // Two rounds check that a restored window can be minimised again.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        window.setMinimised (true);
        ASSERT_TRUE (pumpUntil ([&] { return isMinimisedNatively (window); }));
        EXPECT_TRUE (window.isMinimised());

        window.setMinimised (false);
        ASSERT_TRUE (pumpUntil ([&] { return isShownNatively (window)
                                          && quillon::test::readNativeWindow (window)->area == shownArea; }));
        EXPECT_FALSE (window.isMinimised());

        EXPECT_EQ (window.getWidth(), 420);
        EXPECT_EQ (window.getHeight(), 720);
        EXPECT_EQ (h.component->getBounds(), juce::Rectangle<int> (0, 0, 420, 720));
    }

    const auto limits = readSizeLimits (window);
    ASSERT_TRUE (limits.has_value());
    // Equal minimum and maximum hints tell the window manager that the window can't be resized.
    EXPECT_EQ (limits->min, juce::Point<int> (420, 720));
    EXPECT_EQ (limits->max, juce::Point<int> (420, 720));
}

TEST (MainWindowTest, MenuBarGrowsTheWindowAndKeepsTheContentSize)
{
    struct EmptyMenus : juce::MenuBarModel
    {
        // One menu name is enough for the menu bar to take a height.
        juce::StringArray getMenuBarNames() override { return { "File" }; }
        juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }
        void menuItemSelected (int, int) override {}
    };

    EmptyMenus menus;
    {
        Harness h;
        h.openWindow (&menus);

        auto* menuBar = h.window->getMenuBarComponent();
        ASSERT_NE (menuBar, nullptr);
        const auto menuBarHeight = menuBar->getHeight();
        EXPECT_GT (menuBarHeight, 0);
        // The window grows by the bar's height, and the content stays 420x720 below the bar.
        EXPECT_EQ (h.window->getHeight(), 720 + menuBarHeight);
        EXPECT_EQ (h.window->getWidth(), 420);
        EXPECT_EQ (h.component->getBounds(), juce::Rectangle<int> (0, menuBarHeight, 420, 720));

        const auto limits = readSizeLimits (*h.window);
        ASSERT_TRUE (limits.has_value());
        EXPECT_EQ (limits->min, juce::Point<int> (420, 720 + menuBarHeight));
        EXPECT_EQ (limits->max, juce::Point<int> (420, 720 + menuBarHeight));
    }
}

TEST (MainWindowTest, SnapshotShowsBackgroundStatusFrameAndBlueProgressBar)
{
    Harness h;
    h.openWindow();
    // A value of 1.0 fills the bar; pumping lets the bar pick up the value and repaint.
    h.progress = 1.0;
    pumpFor (200);

    // The snapshot includes children, so the controls are drawn over the background.
    const auto shot = h.window->createComponentSnapshot (h.window->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getBounds(), juce::Rectangle<int> (0, 0, 420, 720));

    // The background stretched over the whole component, on the window's grey.
    juce::Image expectedBackground (juce::Image::ARGB, 420, 720, true);
    {
        juce::Graphics g (expectedBackground);
        // greyLevel (0.6f) is 153 per channel (0.6 × 255), which is the window's background
        // colour.
        g.fillAll (juce::Colour::greyLevel (0.6f));
        const auto background = cachedImage (BinaryData::Korvel_Quiln_Background_png,
                                              BinaryData::Korvel_Quiln_Background_pngSize);
        g.setColour (juce::Colours::black);
        g.drawImage (background, 0, 0, 420, 720, 0, 0, background.getWidth(), background.getHeight());
    }

    // The points avoid the controls; a tolerance of 2 per channel absorbs rounding from scaling
    // the background.
    for (const auto point : { juce::Point<int> (5, 5), juce::Point<int> (300, 60), juce::Point<int> (5, 715),
                              juce::Point<int> (415, 715), juce::Point<int> (200, 420) })
        EXPECT_LE (channelDistance (shot.getPixelAt (point.x, point.y),
                                    expectedBackground.getPixelAt (point.x, point.y)), 2) << point.toString();

    // The status frame at its natural size at (16, 508), seen through the empty status box.
    const auto frame = cachedImage (BinaryData::Korvel_Quiln_ConvertedFiles_png,
                                    BinaryData::Korvel_Quiln_ConvertedFiles_pngSize);

    for (const auto point : { juce::Point<int> (40, 40), juce::Point<int> (191, 84), juce::Point<int> (370, 160) })
    {
        // The points are relative to the frame's origin, and the expected colour is the background
        // overlaid with the frame pixel, since the empty status box is transparent.
        const auto expected = expectedBackground.getPixelAt (16 + point.x, 508 + point.y)
                                  .overlaidWith (frame.getPixelAt (point.x, point.y));
        EXPECT_LE (channelDistance (shot.getPixelAt (16 + point.x, 508 + point.y), expected), 2) << point.toString();
    }

    // The bar's gradient from CustomLook, not its dark red foreground colour.
    const auto top = shot.getPixelAt (16 + 10, 440 + 1);
    const auto lower = shot.getPixelAt (16 + 10, 440 + 20);
    // A point near the bar's top and one lower down are compared with different gradient colours;
    // the top gets a looser tolerance of 8.
    EXPECT_LE (channelDistance (top, juce::Colour (49, 177, 249)), 8) << top.toString();
    EXPECT_LE (channelDistance (lower, juce::Colour (43, 160, 238)), 2) << lower.toString();

    // "Clear All" in black to the right of the cross.
    int darkPixels = 0;

    // The area starts right of the cross, which ends at x 40, and spans its rows 381 to 393; more
    // than 20 dark pixels there means the caption was drawn.
    for (int y = 381; y < 394; ++y)
        for (int x = 41; x < 100; ++x)
            if (shot.getPixelAt (x, y).getPerceivedBrightness() < 0.2f)
                ++darkPixels;

    EXPECT_GT (darkPixels, 20);
}

TEST (MainWindowTest, SnapshotShowsTheLightGreyBarRightOfTheFill)
{
    Harness h;
    h.openWindow();

    // The points x = 366 and x = 396 lie past the fill at both values (at 0.5 the fill ends near
    // 16 + 389 / 2 ≈ 210) and away from the centred percentage. Alpha is forced to 255 before
    // comparing with light grey.
    for (const double value : { 0.0, 0.5 })
    {
        h.progress = value;
        pumpFor (200);

        const auto shot = h.window->createComponentSnapshot (h.window->getLocalBounds(), true, 1.0f);

        // Near the bar's right end: beyond the fill and clear of the centred percentage.
        for (const auto point : { juce::Point<int> (16 + 350, 440 + 3), juce::Point<int> (16 + 380, 440 + 20) })
            EXPECT_EQ (shot.getPixelAt (point.x, point.y).withAlpha ((juce::uint8) 255), juce::Colour (211, 211, 211))
                << "progress " << value << " at " << point.toString();
    }
}

TEST (MainWindowTest, UnconsumedKeyPressesReachTheCommandManager)
{
    Harness h;
    h.openWindow();

    auto* peer = h.window->getPeer();
    ASSERT_NE (peer, nullptr);
    // Nothing in the window consumes command-Q, so the press passes to the command manager, which
    // maps it to quit through the default keypress.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0)));
    pumpFor (50);

    EXPECT_EQ (h.target.performed, std::vector<juce::CommandID> { CommandIDs::quit });
}

TEST (MainWindowTest, CloseButtonAsksTheApplicationToQuit)
{
    struct QuitRecorder : juce::JUCEApplication
    {
        const juce::String getApplicationName() override    { return "Korvel Quillon"; }
        const juce::String getApplicationVersion() override { return QUILLON_VERSION; }
        void initialise (const juce::String&) override      {}
        void shutdown() override                            {}
        void systemRequestedQuit() override                 { ++quitRequests; }

        int quitRequests = 0;
    };

    // Constructing the application object makes it the running instance, so the close request has
    // somewhere to go.
    QuitRecorder app;
    Harness h;
    h.openWindow();

    auto* peer = h.window->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleUserClosingWindow();

    EXPECT_EQ (app.quitRequests, 1);
    EXPECT_TRUE (h.window->isVisible()) << "the window itself does not close";
    EXPECT_TRUE (h.window->isOnDesktop());
}

TEST (MainWindowTest, DestroyingDuringARunStopsItWithoutPartialOutput)
{
    Harness h;
    h.openWindow();
    TemporaryFolder inputs, outputs;

    // The first file is long enough that the run is still on it when the window goes.
    juce::StringArray paths;

    for (const auto& [name, seconds] : { std::pair { "LONG.wav", 180 }, std::pair { "SHORT.wav", 1 } })
    {
        const auto file = inputs.file (name);
        // LONG.wav is 180 s of stereo at 48 kHz (8,640,000 frames), long enough to still be
        // converting when the window goes; SHORT.wav lasts 1 s.
        ASSERT_TRUE (writeAudioFile (file, makeSine (2, 48000 * seconds, 48000.0, 440.0), 48000.0));
        paths.add (file.getFullPathName());
    }

    h.queue->addFiles (paths);
    ASSERT_TRUE (h.controller->SetFolder (outputs.get().getFullPathName()));
    h.controller->ConvertFilesInQueue();
    ASSERT_TRUE (pumpUntil ([&] { return h.progress > 0.0; }));
    // A value under 0.5 with two files queued means the run is still on the first file.
    ASSERT_LT (h.progress, 0.5) << "still on the first file";

    // The harness keeps the content alive, so that it can still hear whatever the controller
    // posts once the window has gone.
    h.window = nullptr;
    // Releasing the window stops the controller's thread while the harness still holds the
    // controller.
    ASSERT_TRUE (pumpUntil ([&] { return ! h.controller->isThreadRunning(); })) << "the run stops";
    ASSERT_TRUE (Harness::deliverPendingMessages());

    // After the stop, no converted, finished or error event is delivered, even once every posted
    // message has been handed over.
    EXPECT_FALSE (h.recorder.sawEvent ("converted"));
    EXPECT_FALSE (h.recorder.sawEvent ("finished"));
    EXPECT_FALSE (h.recorder.sawEvent ("error"));
    // The output folder holds nothing: no partial LONG.wav and no SHORT.wav.
    EXPECT_EQ (outputs.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << "no partial output is left";

    h.closeDown();
}

TEST (MainWindowTest, DestroyingWithoutARunChangesNothing)
{
    Harness h;
    h.openWindow();
    TemporaryFolder inputs;
    h.queue->addFiles ({ inputs.createFile ("a.wav").getFullPathName() });
    // The queue's delivery for the added file happens before events are counted, so it does not
    // show up as coming from the window's end.
    ASSERT_TRUE (Harness::deliverPendingMessages());

    const auto eventsBefore = h.recorder.events.size();
    h.window = nullptr;
    // A reference count of 1 means that only the harness still holds the component.
    EXPECT_EQ (h.component->getReferenceCount(), 1) << "the window let its content go";

    // The content still listens, so whatever the window's end posted would be heard.
    ASSERT_TRUE (Harness::deliverPendingMessages());
    EXPECT_EQ (h.recorder.events.size(), eventsBefore);
    EXPECT_FALSE (h.controller->isConverting());

    // A SafePointer becomes null when the component is deleted, which shows that the harness held
    // the last reference.
    juce::Component::SafePointer<juce::Component> content (h.component.get());
    h.recorder.component = nullptr;
    h.component = nullptr;
    h.queue->removeAllListeners();
    EXPECT_TRUE (content == nullptr);
    EXPECT_EQ (h.queue->size(), 1);
    // A count of 1 means that only the harness still holds the controller.
    EXPECT_EQ (h.controller->getReferenceCount(), 1) << "the window and its content let the controller go";
}

TEST (MainWindowTest, ContentStillReferencedElsewhereOutlivesTheWindow)
{
    Harness h;
    h.openWindow();

    juce::Component::SafePointer<juce::Component> content (h.component.get());
    h.window = nullptr;

    ASSERT_TRUE (content != nullptr) << "the framework window must not delete shared content";
    // The window removed its content, so the component has no parent and lives on through the
    // harness alone.
    EXPECT_EQ (h.component->getParentComponent(), nullptr);
    EXPECT_EQ (h.component->getReferenceCount(), 1);

    h.recorder.component = nullptr;
    h.component = nullptr;
    EXPECT_TRUE (content == nullptr);
}
