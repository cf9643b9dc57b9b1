// How the main window keeps up with a run of many small files: the whole application on the X
// display (run it under Xvfb, e.g. tests/tools/with_window_manager.py, which adds openbox), on
// the framework's own message loop.
//
//   quillon_window_bench [--sizes 100,500,1000,2000] [--seconds 0.1]
//
// For each size a run converts that many small WAV files (mono, 48000 Hz, the given length),
// started as Convert starts it once the folder is chosen, and prints:
//   - the message thread's CPU time during the run, in all and per file;
//   - the longest time the window took to answer an input event: a second X connection moves
//     the pointer over the window, 20 ms after each answer, and waits until the window sees
//     the move;
//   - how far the status log and the painted progress bar fell behind the files written (the
//     output folder is watched), in files and in milliseconds;
//   - how long after the last file was written the application heard that the run ended,
//     which is when it opens "Conversion complete".

#include "KorvelQuillonApplication.h"
#include "ui/CustomLook.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// Last: its macros (None, Bool, KeyPress) clash with the framework's names.
#include <X11/Xlib.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    double msBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    }

    double threadCpuMs()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    bool writeSample (const juce::File& file, double seconds, int rate)
    {
        const auto frames = juce::roundToInt (seconds * rate);
        juce::AudioBuffer<float> buffer (1, frames);

        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));

        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0)
                                                                           : nullptr);
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    //==============================================================================
    /** When each output file appeared: the converter renames a complete file into place. */
    class OutputWatch
    {
    public:
        explicit OutputWatch (const juce::File& folder)
            : descriptor (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
        {
            inotify_add_watch (descriptor, folder.getFullPathName().toRawUTF8(), IN_MOVED_TO);
            reader = std::thread ([this] { read(); });
        }

        ~OutputWatch()
        {
            stopping = true;
            reader.join();
            close (descriptor);
        }

        std::vector<Clock::time_point> times() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return written;
        }

    private:
        void read()
        {
            alignas (inotify_event) char buffer[16384];

            while (! stopping)
            {
                pollfd source { descriptor, POLLIN, 0 };

                if (poll (&source, 1, 20) <= 0)
                    continue;

                const auto now = Clock::now();
                const auto length = ::read (descriptor, buffer, sizeof (buffer));

                for (ssize_t offset = 0; offset < length;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);

                    if (event->len > 0 && juce::String (event->name).endsWith (".wav"))
                    {
                        const std::lock_guard<std::mutex> lock (mutex);
                        written.push_back (now);
                    }

                    offset += (ssize_t) (sizeof (inotify_event) + event->len);
                }
            }
        }

        const int descriptor;
        std::atomic<bool> stopping { false };
        mutable std::mutex mutex;
        std::vector<Clock::time_point> written;
        std::thread reader;
    };

    //==============================================================================
    /** Moves the pointer over the window through a connection of its own, one move at a time,
        and times each until the window has seen it. Only a real X event reaches the component's
        mouseMove, so a loop that leaves the X connection unread shows here. */
    class InputProbe : private juce::MouseListener
    {
    public:
        explicit InputProbe (juce::Component& componentToProbe) : target (&componentToProbe)
        {
            target->addMouseListener (this, true);
        }

        ~InputProbe() override
        {
            stop();
            if (target != nullptr)
                target->removeMouseListener (this);
        }

        /** Message thread. */
        void start()
        {
            auto* top = target->getTopLevelComponent();
            window = (::Window) (juce::pointer_sized_uint) top->getPeer()->getNativeHandle();
            origin = top->getLocalPoint (target, juce::Point<int>());
            stopping = false;
            longestMs = 0.0;
            probes = 0;
            sender = std::thread ([this] { send(); });
        }

        /** Message thread: no more moves; one still unanswered counts as unanswered until now. */
        void stop()
        {
            if (! sender.joinable())
                return;

            {
                const std::lock_guard<std::mutex> lock (mutex);
                stopping = true;
            }

            answered.notify_all();
            sender.join();
        }

        double getLongestMs() const { return longestMs; }
        int getNumProbes() const    { return probes; }

    private:
        void send()
        {
            auto* display = XOpenDisplay (nullptr);

            if (display == nullptr)
                return;

            for (int step = 0;; ++step)
            {
                // Over the background between the menu bar and the drop area, a new place each time.
                const juce::Point<int> point { 20 + step % 300, 40 + step % 2 * 20 };
                Clock::time_point sent;

                {
                    std::unique_lock<std::mutex> lock (mutex);

                    if (stopping)
                        break;

                    expected = point;
                    seen = false;
                    sent = Clock::now();
                    XWarpPointer (display, 0, window, 0, 0, 0, 0, origin.x + point.x, origin.y + point.y);
                    XFlush (display);

                    answered.wait (lock, [this] { return seen || stopping; });
                    longestMs = std::max (longestMs, msBetween (sent, Clock::now()));
                    ++probes;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            XCloseDisplay (display);
        }

        void mouseMove (const juce::MouseEvent& e) override
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (e.getEventRelativeTo (target).getPosition() == expected)
            {
                seen = true;
                answered.notify_all();
            }
        }

        juce::Component::SafePointer<juce::Component> target;
        ::Window window = 0;
        juce::Point<int> origin;
        std::thread sender;
        std::mutex mutex;
        std::condition_variable answered;
        juce::Point<int> expected;
        bool seen = false, stopping = false;
        double longestMs = 0.0;
        int probes = 0;
    };

    //==============================================================================
    /** The progress bar's look, noting each value it paints. */
    class PaintedProgress : public CustomLook
    {
    public:
        void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                              double progress, const juce::String& text) override
        {
            painted.push_back ({ Clock::now(), progress });
            CustomLook::drawProgressBar (g, bar, width, height, progress, text);
        }

        std::vector<std::pair<Clock::time_point, double>> painted;
    };

    struct Result
    {
        int files = 0;
        double wallSeconds = 0, cpuMs = 0, longestAnswerMs = 0;
        int probes = 0, written = 0, logEntries = 0;
        int logBehindFiles = 0, barBehindFiles = 0;
        double logBehindMs = 0, barBehindMs = 0, completeAfterMs = 0;
    };

    /** How far a shown count fell behind the files written: the most files, and the longest
        time from a file's writing to its showing (to the end of the run when never shown). */
    std::pair<int, double> behind (const std::vector<Clock::time_point>& written,
                                   const std::vector<std::pair<Clock::time_point, int>>& shown,
                                   Clock::time_point end)
    {
        int mostFiles = 0;
        double longestMs = 0.0;

        for (size_t i = 0; i < written.size(); ++i)
        {
            const auto file = (int) i + 1;
            int shownThen = 0;
            std::optional<Clock::time_point> shownAt;

            for (const auto& [time, count] : shown)
            {
                if (time <= written[i])
                    shownThen = std::max (shownThen, count);

                if (count >= file && ! shownAt.has_value())
                    shownAt = std::max (time, written[i]);
            }

            mostFiles = std::max (mostFiles, file - shownThen);
            longestMs = std::max (longestMs, msBetween (written[i], shownAt.value_or (end)));
        }

        return { mostFiles, longestMs };
    }

    //==============================================================================
    /** Runs the sizes one after another on the message loop, then stops the loop. */
    class Session : private ConverterController::Listener,
                    private juce::Timer
    {
    public:
        Session (KorvelQuillonApplication& application, const juce::File& samplesFolder,
                 std::vector<int> sizesToRun, double sampleSeconds)
            : app (application), samples (samplesFolder), sizes (std::move (sizesToRun)), seconds (sampleSeconds)
        {
            auto& content = *app.getMainWindow()->getContentComponent();
            probe = std::make_unique<InputProbe> (content);

            for (auto* child : content.getChildren())
                if (auto* found = dynamic_cast<juce::ProgressBar*> (child))
                    bar = found;

            bar->setLookAndFeel (&barLook);

            // Registered last, so heard first: this listener notes each report just before the
            // application and the component receive it in the same delivery.
            app.getController()->addListener (this);
        }

        ~Session() override
        {
            if (bar != nullptr)
                bar->setLookAndFeel (nullptr);
        }

        bool prepare()
        {
            const auto most = *std::max_element (sizes.begin(), sizes.end());

            for (int i = 0; i < most; ++i)
            {
                const auto file = samples.getChildFile ("S" + juce::String (i).paddedLeft ('0', 5) + ".wav");

                if (! writeSample (file, seconds, 48000))
                    return false;

                inputs.add (file);
            }

            return true;
        }

        /** The first run starts once the window has had a second to come up. */
        void begin()        { juce::Timer::callAfterDelay (1000, [this] { queueNext(); }); }

        const std::vector<Result>& getResults() const { return results; }

    private:
        void queueNext()
        {
            if (results.size() == sizes.size())
            {
                juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }

            const auto count = sizes[results.size()];
            app.getFileQueue()->clear();

            for (int i = 0; i < count; ++i)
                app.getFileQueue()->addFile (inputs[i]);

            output = samples.getSiblingFile ("out-" + juce::String (count));
            output.deleteRecursively();
            output.createDirectory();

            // Once the table has followed the queue and its name editors have reported their new
            // texts, as when the folder chooser has come and gone between a drop and the run.
            juce::Timer::callAfterDelay (500, [this] { startRun(); });
        }

        void startRun()
        {
            result = Result();
            result.files = sizes[results.size()];
            logShown.clear();
            barLook.painted.clear();
            finishedAt.reset();
            watch = std::make_unique<OutputWatch> (output);

            probe->start();
            startedAt = Clock::now();
            cpuAtStart = threadCpuMs();

            auto& controller = *app.getController();
            controller.SetFolder (output.getFullPathName());
            controller.ConvertFilesInQueue();
        }

        void progressStatusUpdate (ConverterController::StatusUpdate status) override
        {
            if (status != ConverterController::conversionFinished || watch == nullptr)
                return;

            finishedAt = Clock::now();
            result.cpuMs = threadCpuMs() - cpuAtStart;
            probe->stop();

            // The application opens "Conversion complete" in this delivery; it is closed once
            // the loop has come back, and the next size is queued.
            startTimer (50);
        }

        void timerCallback() override
        {
            stopTimer();

            if (auto* box = findBox())
                box->exitModalState (0);

            summarise();
            watch.reset();
            output.deleteRecursively();
            results.push_back (result);
            queueNext();
        }

        static juce::AlertWindow* findBox()
        {
            auto& desktop = juce::Desktop::getInstance();

            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                    if (box->getName() == "Conversion complete")
                        return box;

            return nullptr;
        }

        void summarise()
        {
            const auto written = watch->times();
            const auto end = *finishedAt;

            result.wallSeconds = msBetween (startedAt, end) / 1000.0;
            result.longestAnswerMs = probe->getLongestMs();
            result.probes = probe->getNumProbes();
            result.written = (int) written.size();
            result.logEntries = (int) logShown.size();

            std::vector<std::pair<Clock::time_point, int>> barShown;

            for (const auto& [time, value] : barLook.painted)
                barShown.push_back ({ time, (int) std::floor (value * result.files + 1.0e-6) });

            std::tie (result.logBehindFiles, result.logBehindMs) = behind (written, logShown, end);
            std::tie (result.barBehindFiles, result.barBehindMs) = behind (written, barShown, end);
            result.completeAfterMs = written.empty() ? 0.0 : msBetween (written.back(), end);
        }

        void FileConverted (juce::String) override
        {
            logShown.push_back ({ Clock::now(), (int) logShown.size() + 1 });
        }

        void progressChanged (double) override {}
        void errorOccured (juce::String) override {}
        void fileExistsError (juce::String) override {}

        KorvelQuillonApplication& app;
        juce::File samples, output;
        std::vector<int> sizes;
        double seconds;
        juce::Array<juce::File> inputs;
        juce::Component::SafePointer<juce::ProgressBar> bar;
        PaintedProgress barLook;
        std::unique_ptr<InputProbe> probe;
        std::unique_ptr<OutputWatch> watch;
        std::vector<std::pair<Clock::time_point, int>> logShown;
        Clock::time_point startedAt;
        std::optional<Clock::time_point> finishedAt;
        double cpuAtStart = 0;
        Result result;
        std::vector<Result> results;
    };

    juce::JUCEApplicationBase* noApplication() { return nullptr; }
}

int main (int argc, char** argv)
{
    std::vector<int> sizes { 100, 500, 1000, 2000 };
    double seconds = 0.1;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--sizes")
        {
            sizes.clear();

            for (const auto& size : juce::StringArray::fromTokens (value, ",", {}))
                if (size.getIntValue() > 0)
                    sizes.push_back (size.getIntValue());
        }
        else if (option == "--seconds")
        {
            seconds = value.getDoubleValue();
        }
    }

    if (sizes.empty() || seconds <= 0.0 || argc % 2 == 0)
    {
        std::cerr << "usage: quillon_window_bench [--sizes 100,500,1000,2000] [--seconds 0.1]\n";
        return 2;
    }

    // With an application factory the framework installs its X error handlers, as in the program.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI framework;

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "quillon_window_bench: no X display\n";
        return 1;
    }

    const auto folder = juce::File::createTempFile ("quillon-window-bench");
    const auto samples = folder.getChildFile ("samples");
    samples.createDirectory();

    std::vector<Result> results;

    {
        KorvelQuillonApplication app;
        app.initialise ({});

        {
            Session session (app, samples, sizes, seconds);

            if (! session.prepare())
            {
                std::cerr << "quillon_window_bench: cannot write the samples in " << samples.getFullPathName() << '\n';
                return 1;
            }

            session.begin();
            juce::MessageManager::getInstance()->runDispatchLoop();
            results = session.getResults();

            // While the session, one of the controller's listeners, is still there.
            app.shutdown();
        }
    }

    folder.deleteRecursively();

    std::printf ("%6s %8s %12s %13s %12s %7s %18s %18s %14s\n", "files", "wall s", "message ms",
                 "ms per file", "answer ms", "probes", "log behind", "bar behind", "complete ms");

    for (const auto& r : results)
    {
        if (r.written != r.files || r.logEntries != r.files)
            std::printf ("warning: %d files written, %d log entries, of %d\n", r.written, r.logEntries, r.files);

        std::printf ("%6d %8.2f %12.1f %13.3f %12.1f %7d %6d f %8.1f ms %6d f %8.1f ms %14.1f\n",
                     r.files, r.wallSeconds, r.cpuMs, r.cpuMs / r.files, r.longestAnswerMs, r.probes,
                     r.logBehindFiles, r.logBehindMs, r.barBehindFiles, r.barBehindMs, r.completeAfterMs);
    }

    return 0;
}
