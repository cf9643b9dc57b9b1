/*
 * Exercises FileQueue with GoogleTest: the name-cleaning rule, which paths addFile and addFiles
 * accept, how listener deliveries are batched and spaced, the pop/push/row-edit calls, and use
 * from a worker thread while the message thread reads. Fixtures own a TemporaryFolder, a
 * reference-counted queue and RecordingListener instances that count filesChanged calls.
 * Deliveries arrive through the JUCE message loop, so tests pump the loop (settle, pumpFor,
 * pumpUntil) before they check call counts. Each count therefore depends on the loop having run
 * after the change it measures.
 */
#include "engine/FileQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using quillon::test::TemporaryFolder;
using quillon::test::pumpFor;

namespace
{
    // Counts deliveries and remembers which queue sent the last one, and fails the test if a
    // delivery arrives off the message thread; callers reset calls themselves between phases.
    struct RecordingListener : FileQueue::FileQueueListener
    {
        void filesChanged (FileQueue* queue) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            lastQueue = queue;
            ++calls;
        }

        int calls = 0;
        FileQueue* lastQueue = nullptr;
    };

    // Deliveries are asynchronous: let the loop run long enough for any pending one.
    void settle() { pumpFor (50); }

    // Reads getNewFile for every row in index order, so a whole queue's output names can be
    // compared with one StringArray.
    juce::StringArray outputNames (const FileQueue& queue)
    {
        juce::StringArray names;
        for (int i = 0; i < queue.size(); ++i)
            names.add (queue.getNewFile (i));
        return names;
    }
}

//==============================================================================
struct NameRuleCase
{
    const char* input;
    const char* expected;
};

// Parameterised over the NameRuleCase table below; each row checks the cleaned value, the
// eight-character cap and that cleaning an already cleaned name changes nothing.
class OutputNameRule : public testing::TestWithParam<NameRuleCase> {};

TEST_P (OutputNameRule, CleansAndCutsToEightCodePoints)
{
    // Both strings are decoded as UTF-8, so length() counts characters rather than bytes: the
    // twelve-character Japanese row is cut to eight characters, not to eight bytes.
    const auto input = juce::String (juce::CharPointer_UTF8 (GetParam().input));
    const auto expected = juce::String (juce::CharPointer_UTF8 (GetParam().expected));

    const auto once = FileQueue::getConvertedFileName (input);
    EXPECT_EQ (once, expected);
    EXPECT_LE (once.length(), 8);
    EXPECT_EQ (FileQueue::getConvertedFileName (once), once) << "the rule is idempotent";
}

// The rows show the rule: spaces and the characters "*+,/:;<=>?.\[]| are dropped, while tab, #, @,
// - and non-ASCII letters pass through, and the result is cut after eight characters. For example,
// "My Kick 01.take2" loses its spaces and dot to give "MyKick01take2", which is then cut to
// "MyKick01". The name generator labels each instance caseN by its index, because the inputs hold
// characters that are not valid in test names.
INSTANTIATE_TEST_SUITE_P (Table, OutputNameRule, testing::Values (
    NameRuleCase { "My Kick 01.take2", "MyKick01" },
    NameRuleCase { "[ ]", "" },
    NameRuleCase { "", "" },
    NameRuleCase { "LOOP", "LOOP" },
    NameRuleCase { "Kick Drum 01", "KickDrum" },
    NameRuleCase { " \"*+,/:;<=>?.\\[]|", "" },
    NameRuleCase { "a b\"c*d+e,f/g:h;i<j=k>l?m.n\\o[p]q|r", "abcdefgh" },
    NameRuleCase { "snare-01_(x)'s", "snare-01" },
    NameRuleCase { "#@^", "#@^" },
    NameRuleCase { "tab\there", "tab\there" },
    NameRuleCase { "Größe Bass", "GrößeBas" },
    NameRuleCase { "日本語のサンプル音源です", "日本語のサンプル" },
    NameRuleCase { "ab", "ab" },
    NameRuleCase { "abcdefghij", "abcdefgh" }),
    [] (const testing::TestParamInfo<NameRuleCase>& param) { return "case" + std::to_string (param.index); });

// The File overload also works for a directory: "Drum Loops.wav" cleans like a file name to
// "DrumLoop", while a path with nothing on disk yields an empty string.
TEST (FileQueueNames, FromFileNeedsAnExistingEntry)
{
    TemporaryFolder temp;
    const auto file = temp.createFile ("My Kick 01.take2.wav");
    const auto folder = temp.file ("Drum Loops.wav");
    folder.createDirectory();

    EXPECT_EQ (FileQueue::getConvertedFileName (file), "MyKick01");
    EXPECT_EQ (FileQueue::getConvertedFileName (folder), "DrumLoop");
    EXPECT_EQ (FileQueue::getConvertedFileName (temp.file ("missing.wav")), "");
}

//==============================================================================
class FileQueueAcceptance : public testing::Test
{
protected:
    void SetUp() override { queue->addListener (&listener); }

    TemporaryFolder temp;
    FileQueue::Ptr queue { new FileQueue() };
    RecordingListener listener;
};

TEST_F (FileQueueAcceptance, TakesEveryInputExtensionInAnyCase)
{
    // Extensions match regardless of case: .wav, .bwf, .aiff, .aif, .flac, .ogg and .mp3 in mixed
    // case are all queued. The last row shows the original name kept beside its cleaned output
    // name.
    const juce::StringArray names { "a.wav", "b.WAV", "c.bwf", "d.aiff", "e.AIF", "f.flac", "g.Ogg", "h.mp3", "LOOP.WAV" };

    for (const auto& name : names)
        queue->addFile (temp.createFile (name));

    EXPECT_EQ (queue->size(), names.size());
    EXPECT_EQ (queue->getNewFile (names.size() - 1), "LOOP");
    EXPECT_EQ (queue->getOriginalFileName (names.size() - 1), "LOOP.WAV");
}

TEST_F (FileQueueAcceptance, RefusesOtherFilesFoldersAndMissingPaths)
{
    // Each of these is refused: a wrong extension, a bare name equal to an extension, a double
    // extension ending in .txt, a path that doesn't exist, an empty path, and a directory whose
    // name carries an audio extension.
    queue->addFile (temp.createFile ("notes.txt"));
    queue->addFile (temp.createFile ("wav"));
    queue->addFile (temp.createFile ("clip.wav.txt"));
    queue->addFile (temp.file ("missing.wav"));
    queue->addFile (juce::String());
    temp.file ("Drums.wav").createDirectory();
    queue->addFile (temp.file ("Drums.wav"));

    EXPECT_EQ (queue->size(), 0);
    settle();
    EXPECT_EQ (listener.calls, 0) << "nothing added, nothing notified";
}

TEST_F (FileQueueAcceptance, TakesRegularFilesAndLinksToThemButNoPipeSocketOrDevice)
{
    // Each of these would block the worker or never end once it opened them.
    const auto pipe = temp.file ("drop/pipe.wav");
    const auto socketFile = temp.file ("drop/socket.aif");
    const auto device = temp.file ("drop/null.flac");
    const auto real = temp.createFile ("drop/real.wav");
    const auto link = temp.file ("drop/link.ogg");
    const auto dangling = temp.file ("drop/gone.mp3");

    // mkfifo creates a named pipe at the path; opening it for reading would wait for a writer.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0666), 0);

    // Binding an AF_UNIX socket leaves a socket entry at the path. The path must fit in sun_path
    // with room for its terminating zero, which ASSERT_LT checks and which value-initialising
    // address supplies.
    const int socketHandle = socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (socketHandle, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto socketPath = socketFile.getFullPathName().toStdString();
    ASSERT_LT (socketPath.size(), sizeof (address.sun_path));
    socketPath.copy (address.sun_path, socketPath.size());
    ASSERT_EQ (bind (socketHandle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    // Closing the handle leaves the socket entry on disk, and that entry is what the queue is
    // given.
    close (socketHandle);

    // device links to /dev/null, so following it reaches a character device rather than a regular
    // file; dangling points at a name that is never created.
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (device, true));
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    ASSERT_TRUE (temp.file ("nowhere.wav").createSymbolicLink (dangling, true));

    for (const auto& entry : { pipe, socketFile, device, link, dangling })
        queue->addFile (entry);

    // Only link.ogg is kept: a symbolic link is judged by what it resolves to, and
    // getOriginalFileName reports the link's own name.
    ASSERT_EQ (queue->size(), 1);
    EXPECT_EQ (queue->getOriginalFileName (0), "link.ogg");

    // Met in a dropped folder, they are passed over in the same way.
    queue->clear();
    // addFiles walks the folder, which also holds real.wav, and applies the same type checks to
    // each entry it finds.
    queue->addFiles ({ temp.file ("drop").getFullPathName() });

    juce::StringArray names;
    for (int i = 0; i < queue->size(); ++i)
        names.add (queue->getOriginalFileName (i));

    // The directory listing order is not fixed, so the names are sorted before they are compared.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "link.ogg", "real.wav" }));
}

TEST_F (FileQueueAcceptance, SameFileOnceButTwoPathTextsTwice)
{
    const auto file = temp.createFile ("kick.wav");
    queue->addFile (file);
    settle();
    ASSERT_EQ (listener.calls, 1);

    // The same path given as a String instead of a File is recognised as already queued and is
    // refused.
    queue->addFile (file.getFullPathName());
    settle();
    EXPECT_EQ (queue->size(), 1);
    EXPECT_EQ (listener.calls, 1) << "a refused duplicate does not notify";

    // The same file reached through another path text is another item.
    const auto viaLink = temp.file ("link");
    // temp.get() is the temporary folder itself, so viaLink/kick.wav reaches the same file through
    // a different path string, and the queue treats it as a new item.
    ASSERT_TRUE (temp.get().createSymbolicLink (viaLink, true));
    queue->addFile (viaLink.getChildFile ("kick.wav"));

    EXPECT_EQ (queue->size(), 2);
    EXPECT_EQ (queue->getOriginalFileName (1), "kick.wav");
}

TEST_F (FileQueueAcceptance, SameNameDifferentFilesBothQueuedWithSameOutputName)
{
    // Output names are not made unique: both files clean and cut to "KickDrum".
    queue->addFile (temp.createFile ("Kick Drum 01.wav"));
    queue->addFile (temp.createFile ("Kick Drum 02.wav"));

    EXPECT_EQ (outputNames (*queue), juce::StringArray ({ "KickDrum", "KickDrum" }));
}

TEST_F (FileQueueAcceptance, EmptyCleanedNameIsKept)
{
    // "[ ]" cleans to nothing, yet the row is kept with an empty output name.
    queue->addFile (temp.createFile ("[ ].aif"));

    ASSERT_EQ (queue->size(), 1);
    EXPECT_EQ (queue->getNewFile (0), "");
    EXPECT_EQ (queue->getOriginalFileName (0), "[ ].aif");
}

TEST_F (FileQueueAcceptance, FoldersExpandAtEveryDepthWithHiddenEntries)
{
    // The tree holds a dot-file with an audio extension, a hidden folder, a folder whose name ends
    // in .wav, and a file seven levels deep. Every audio file in it is found and notes.txt is
    // skipped. The path "nothing" does not exist and adds no row.
    const auto top = temp.file ("drop");
    temp.createFile ("drop/one.wav");
    temp.createFile ("drop/notes.txt");
    temp.createFile ("drop/.wav");
    temp.createFile ("drop/.hidden/deep.flac");
    temp.createFile ("drop/Drums.wav/inside.ogg");
    temp.createFile ("drop/a/b/c/d/e/f/deepest.aiff");
    const auto single = temp.createFile ("single.mp3");

    queue->addFiles ({ top.getFullPathName(), single.getFullPathName(), temp.file ("nothing").getFullPathName() });

    juce::StringArray names;
    for (int i = 0; i < queue->size(); ++i)
        names.add (queue->getOriginalFileName (i));

    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ ".wav", "deep.flac", "deepest.aiff", "inside.ogg", "one.wav", "single.mp3" }));

    for (int i = 0; i < queue->size(); ++i)
    {
        if (queue->getOriginalFileName (i) == ".wav")
        {
            // A name made only of an extension keeps its letters: dropping the dot leaves "wav".
            EXPECT_EQ (queue->getNewFile (i), "wav");
        }
    }

    // The folder's files come first because the folder path was given first; their order among
    // themselves is not fixed, which is why the comparison above sorts.
    EXPECT_EQ (queue->getOriginalFileName (queue->size() - 1), "single.mp3") << "paths in the order given";
}

TEST_F (FileQueueAcceptance, FolderWithLinksBackToItselfEndsAndQueuesLinkedFiles)
{
    const auto top = temp.file ("loops");
    temp.createFile ("loops/a.wav");
    temp.createFile ("loops/sub/b.wav");
    temp.createFile ("elsewhere/linked.wav");
    // Two links lead back into the tree: self points at loops itself, and sub/up points at loops
    // through its parent. The || also accepts a link that already exists even though its creation
    // reported failure.
    ASSERT_TRUE (top.createSymbolicLink (top.getChildFile ("self"), true) || top.getChildFile ("self").exists());
    ASSERT_TRUE (top.getParentDirectory().getChildFile ("loops").createSymbolicLink (top.getChildFile ("sub/up"), true)
                 || top.getChildFile ("sub/up").exists());
    ASSERT_TRUE (temp.file ("elsewhere/linked.wav").createSymbolicLink (top.getChildFile ("link.wav"), true));

    // The walk must end despite the cycles. The five-second bound catches a walk that keeps
    // following them, and the expected list holds each file once, including link.wav, which points
    // outside the tree.
    const auto start = juce::Time::getMillisecondCounter();
    queue->addFiles ({ top.getFullPathName() });

    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);

    juce::StringArray names;
    for (int i = 0; i < queue->size(); ++i)
        names.add (queue->getOriginalFileName (i));
    names.sort (false);

    EXPECT_EQ (names, juce::StringArray ({ "a.wav", "b.wav", "link.wav" }));
}

//==============================================================================
class FileQueueNotification : public testing::Test
{
protected:
    // Creates three files, f0.wav to f2.wav, and registers two listeners, so tests can tell
    // per-listener delivery apart.
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            files.add (temp.createFile ("f" + juce::String (i) + ".wav"));

        queue->addListener (&first);
        queue->addListener (&second);
    }

    // Queues the three fixture files, lets their delivery happen, then zeroes both counters, so a
    // test counts only what it does afterwards.
    void fill()
    {
        for (const auto& f : files)
            queue->addFile (f);
        settle();
        first.calls = second.calls = 0;
    }

    TemporaryFolder temp;
    juce::Array<juce::File> files;
    FileQueue::Ptr queue { new FileQueue() };
    RecordingListener first, second;
};

TEST_F (FileQueueNotification, HundredAddsBeforeTheLoopRunsGiveOneCallPerListener)
{
    juce::StringArray paths;
    for (int i = 0; i < 100; ++i)
        paths.add (temp.createFile ("many/s" + juce::String (i) + ".wav").getFullPathName());

    for (const auto& p : paths)
        queue->addFile (p);

    // All hundred additions are made before the loop runs, so their pending deliveries collapse
    // into one call per listener once settle pumps.
    EXPECT_EQ (first.calls, 0) << "delivery is asynchronous";
    settle();

    EXPECT_EQ (queue->size(), 100);
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (first.lastQueue, queue.get());
}

struct NotifyCase
{
    const char* name;
    std::function<void (FileQueue&)> operation;
    bool notifies;
};

// As the table expects, every mutating call notifies, even a removeFile outside the range and a
// rename that cleans to the current output name. changeNewFileName at size() or below zero does
// not notify, and neither do reads or removeAllListeners.
TEST_F (FileQueueNotification, WhichOperationsNotify)
{
    const NotifyCase cases[] = {
        { "clear on a filled queue",            [] (FileQueue& q) { q.clear(); },                          true },
        { "removeFile in range",                [] (FileQueue& q) { q.removeFile (1); },                   true },
        { "removeFile outside",                 [] (FileQueue& q) { q.removeFile (7); },                   true },
        { "removeFile negative",                [] (FileQueue& q) { q.removeFile (-1); },                  true },
        { "changeNewFileName in range",         [] (FileQueue& q) { q.changeNewFileName (0, "New"); },     true },
        { "changeNewFileName to same name",     [] (FileQueue& q) { q.changeNewFileName (0, "f 0."); },    true },
        { "changeNewFileName at size()",        [] (FileQueue& q) { q.changeNewFileName (3, "New"); },     false },
        { "changeNewFileName negative",         [] (FileQueue& q) { q.changeNewFileName (-1, "New"); },    false },
        { "push",                               [] (FileQueue& q) { q.push ({ "x", "y" }); },              true },
        { "pop",                                [] (FileQueue& q) { q.pop(); },                            true },
        { "size and reads",                     [] (FileQueue& q) { q.size(); q.getNewFile (0); q.getOriginalFileName (9); }, false },
        { "removeAllListeners",                 [] (FileQueue& q) { q.removeAllListeners(); },             false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a cleared and refilled queue with zeroed counters. Re-adding both
        // listeners undoes an earlier removeAllListeners; when they are still registered, the
        // repeat is ignored, as the ordering test below shows.
        queue->clear();
        fill();
        queue->addListener (&first);
        queue->addListener (&second);

        c.operation (*queue);
        settle();
        EXPECT_EQ (first.calls, c.notifies ? 1 : 0);
    }
}

// During a run the worker changes the queue every few milliseconds. The table hears of it at
// most once per spacing, and of the state at the end.
TEST_F (FileQueueNotification, WorkerChangesInQuickSuccessionAreDeliveredSpacedOut)
{
    fill();
    int sizeHeard = -1;

    // Records the size at each delivery, so the final value shows whether the state after the last
    // push was delivered.
    struct SizeListener : FileQueue::FileQueueListener
    {
        explicit SizeListener (int& heard) : size (heard) {}
        void filesChanged (FileQueue* q) override { size = q->size(); }
        int& size;
    } sizeListener (sizeHeard);

    queue->addListener (&sizeListener);

    // The worker makes 300 pushes about 1 ms apart; after all of them the size is 3 + 300 = 303.
    constexpr int changes = 300;
    std::atomic<bool> done { false };
    const auto start = juce::Time::getMillisecondCounter();

    std::thread worker ([&]
    {
        for (int i = 0; i < changes; ++i)
        {
            queue->push ({ "/in/" + juce::String (i) + ".wav", juce::String (i) });
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        done = true;
    });

    // The message loop keeps running while the worker pushes, so spaced deliveries can happen
    // during the run and not only at its end.
    while (! done)
        pumpFor (1);

    worker.join();
    ASSERT_TRUE (quillon::test::pumpUntil ([&] { return sizeHeard == 3 + changes; }, 5000)) << "the last state arrives";

    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (first.calls, 1);
    // The allowed count follows from the elapsed time. For example, if the run took 600 ms and the
    // spacing were 50 ms, at most 600 / 50 + 2 = 14 calls would pass; the + 2 leaves room for a
    // delivery at each end.
    EXPECT_LE (first.calls, (int) (elapsed / FileQueue::minimumDeliverySpacingMs) + 2)
        << changes << " changes over " << elapsed << " ms";
}

namespace
{
    /** Whether the queue's delivery of a change just made comes before anything that the
        message loop is given after it. */
    bool deliveredBeforeWhatFollows (const RecordingListener& listener)
    {
        // Posts a marker with callAsync right after the change. The loop hands messages over in
        // order, so the count has already risen when the marker runs only if the queue's delivery
        // was queued ahead of it rather than held back. The result is also false if the marker
        // never runs before pumpUntil gives up.
        const auto callsBefore = listener.calls;
        bool deliveredFirst = false, reached = false;

        juce::MessageManager::callAsync ([&]
        {
            deliveredFirst = listener.calls > callsBefore;
            reached = true;
        });

        return quillon::test::pumpUntil ([&] { return reached; }) && deliveredFirst;
    }
}

// A worker's change after a quiet spell is not held back.
TEST_F (FileQueueNotification, AWorkerChangeAfterAQuietSpellIsDeliveredAtOnce)
{
    fill();
    // Sleeping longer than the spacing, without pumping, makes the next push come after a quiet
    // spell.
    juce::Thread::sleep ((int) FileQueue::minimumDeliverySpacingMs + 10);

    queue->push ({ "/in/late.wav", "late" });
    EXPECT_TRUE (deliveredBeforeWhatFollows (first));
}

// The user's own changes (an edited name, a removed row, a drop) are never held back, also
// right after a worker's change was delivered: the table shows them at once, and an edit in a
// name editor is not overwritten by a late refresh.
TEST_F (FileQueueNotification, TheUsersChangesAreDeliveredAtOnce)
{
    fill();

    queue->push ({ "/in/late.wav", "late" });
    // Waits for the worker-style push to be delivered, so the user changes that follow fall inside
    // the spacing a worker change would be held to.
    ASSERT_TRUE (quillon::test::pumpUntil ([&] { return first.calls == 1; }));

    queue->changeNewFileName (0, "edited");
    EXPECT_TRUE (deliveredBeforeWhatFollows (first)) << "an edit";

    queue->removeFile (1);
    EXPECT_TRUE (deliveredBeforeWhatFollows (first)) << "a removal";

    queue->addFile (temp.createFile ("dropped.wav"));
    EXPECT_TRUE (deliveredBeforeWhatFollows (first)) << "a drop";
}

TEST_F (FileQueueNotification, EmptyQueueOperations)
{
    // pop on an empty queue returns a default-constructed Item.
    EXPECT_EQ (queue->pop(), FileQueue::Item());
    settle();
    EXPECT_EQ (first.calls, 0) << "pop on an empty queue does not notify";

    queue->clear();
    settle();
    EXPECT_EQ (first.calls, 1) << "clear always notifies";
}

TEST_F (FileQueueNotification, UpdateListenersCallsAtOnceLastRegisteredFirst)
{
    juce::Array<int> order;

    struct Ordered : FileQueue::FileQueueListener
    {
        Ordered (juce::Array<int>& o, int i) : log (o), id (i) {}
        void filesChanged (FileQueue*) override { log.add (id); }
        juce::Array<int>& log;
        int id;
    };

    FileQueue::Ptr fresh (new FileQueue());
    Ordered a (order, 1), b (order, 2), c (order, 3);
    fresh->addListener (&a);
    fresh->addListener (&b);
    fresh->addListener (&b);
    fresh->addListener (nullptr);
    fresh->addListener (&c);

    // updateListeners calls at once, with no loop needed. Listeners are called newest first, the
    // second addListener of b is ignored and the null listener is skipped, which gives 3, 2, 1.
    fresh->updateListeners();
    EXPECT_EQ (order, juce::Array<int> ({ 3, 2, 1 }));
}

TEST_F (FileQueueNotification, ListenerThatClearsTheListStopsTheWalk)
{
    struct Clearing : FileQueue::FileQueueListener
    {
        void filesChanged (FileQueue* q) override { ++calls; q->removeAllListeners(); }
        int calls = 0;
    };

    FileQueue::Ptr fresh (new FileQueue());
    RecordingListener untouched;
    Clearing clearing;
    fresh->addListener (&untouched);
    // clearing is registered last, so it is called first; emptying the list during its call means
    // untouched is never reached.
    fresh->addListener (&clearing);

    fresh->updateListeners();
    EXPECT_EQ (clearing.calls, 1);
    EXPECT_EQ (untouched.calls, 0);
}

TEST_F (FileQueueNotification, RemovedListenerHearsNothingOfAPendingChange)
{
    queue->addFile (files[0]);
    // first is removed while the change is still pending. Removing it a second time, and removing
    // nullptr, leave second registered to receive the delivery.
    queue->removeListener (&first);
    queue->removeListener (&first);
    queue->removeListener (nullptr);
    settle();

    EXPECT_EQ (first.calls, 0);
    EXPECT_EQ (second.calls, 1);
}

TEST_F (FileQueueNotification, DestroyedQueueDeliversNothing)
{
    {
        // The queue is destroyed while its delivery is still pending; that delivery must not reach
        // first afterwards.
        FileQueue::Ptr doomed (new FileQueue());
        doomed->addListener (&first);
        doomed->addFile (files[0]);
    }

    settle();
    EXPECT_EQ (first.calls, 0);
}

//==============================================================================
TEST (FileQueueItems, PopPushAndRowEdits)
{
    TemporaryFolder temp;
    FileQueue::Ptr queue (new FileQueue());

    for (const auto* name : { "One.wav", "Two.wav", "Three.wav" })
        queue->addFile (temp.createFile (name));

    // Renames go through the same cleaning: "Re name: me.now" loses its spaces, colon and dot to
    // give "Renamemenow", which is cut to "Renameme".
    queue->changeNewFileName (1, "Re name: me.now");
    EXPECT_EQ (queue->getNewFile (1), "Renameme");
    queue->changeNewFileName (2, "[]");
    EXPECT_EQ (queue->getNewFile (2), "");

    // Out-of-range reads return empty strings, and out-of-range removals leave the size at 3.
    EXPECT_EQ (queue->getNewFile (-1), "");
    EXPECT_EQ (queue->getNewFile (3), "");
    EXPECT_EQ (queue->getOriginalFileName (-1), "");

    queue->removeFile (-1);
    queue->removeFile (3);
    EXPECT_EQ (queue->size(), 3);

    // pop takes the front row and returns its full path and output name as a pair.
    const auto front = queue->pop();
    EXPECT_EQ (front.first, temp.file ("One.wav").getFullPathName());
    EXPECT_EQ (front.second, "One");

    // push appends at the back with no checks: after the pop left two rows, the new pair becomes
    // row 2 with its text uncleaned.
    queue->push ({ "not a path at all", "un clean.name" });
    EXPECT_EQ (queue->size(), 3);
    EXPECT_EQ (queue->getNewFile (2), "un clean.name") << "push stores the pair unchanged";

    // A pushed pair is not a guard against later duplicates: push bypasses every test.
    queue->push (front);
    queue->push (front);
    // Pushing the same pair twice onto three rows gives 3 + 2 = 5.
    EXPECT_EQ (queue->size(), 5);

    queue->clear();
    EXPECT_EQ (queue->size(), 0);
}

//==============================================================================
// The conversion worker pops and pushes while the message thread reads rows and the table
// redraws. Run under ThreadSanitizer to check the locking.
TEST (FileQueueThreads, WorkerPopPushWhileMessageThreadReads)
{
    TemporaryFolder temp;
    FileQueue::Ptr queue (new FileQueue());
    RecordingListener listener;
    queue->addListener (&listener);

    for (int i = 0; i < 50; ++i)
        queue->addFile (temp.createFile ("t" + juce::String (i) + ".wav"));

    // The two sides overlap for a fixed number of reading passes, however the threads are
    // scheduled: the worker runs from before the first pass until after the last.
    std::atomic<bool> started { false }, stop { false };
    std::atomic<int> rounds { 0 };
    std::thread worker ([&]
    {
        started = true;

        while (! stop)
        {
            // pop followed by push rotates the queue. The size is 50 except between the two calls,
            // and an empty pair from an empty queue is not pushed back.
            auto item = queue->pop();
            if (item.first.isNotEmpty())
                queue->push (std::move (item));
            ++rounds;
        }
    });

    while (! started)
        std::this_thread::yield();

    for (int pass = 0; pass < 200; ++pass)
    {
        // The worker can shrink the queue by one between the bound check and the reads, so a row
        // can read back empty; the checks accept that.
        for (int row = 0; row < queue->size(); ++row)
        {
            const auto name = queue->getOriginalFileName (row);
            const auto output = queue->getNewFile (row);
            EXPECT_TRUE (name.isEmpty() || name.startsWith ("t"));
            // "edited" comes from the changeNewFileName call on row 0 below, which may rotate to
            // any row.
            EXPECT_TRUE (output.isEmpty() || output.startsWith ("t") || output == "edited");
        }
        queue->changeNewFileName (0, "edited");
        pumpFor (1);
    }

    stop = true;
    worker.join();
    settle();

    // Once the worker has joined, every popped item has been pushed back, so all 50 remain.
    EXPECT_EQ (queue->size(), 50);
    EXPECT_GT (rounds.load(), 0);
    EXPECT_GE (listener.calls, 1);
}
