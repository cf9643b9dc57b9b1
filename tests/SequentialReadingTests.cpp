// Every input is read once, from its first frame to its last, in order: what comes out is what the
// codec library gives when it reads the file from start to end, and a compressed file whose stated
// length is right is read only once.

#include "engine/FileConverter.h"
#include "engine/InputFormats.h"
#include "support/InputCases.h"
#include "support/ReferenceDecoders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace quillon::test;

namespace
{
    // The bytes read from one file, counted where the converter's reads reach the system.
    std::atomic<ino_t> countedFile { 0 };
    std::atomic<long long> bytesRead { 0 };

    void count (int descriptor, ssize_t result)
    {
        struct stat info {};

        if (result > 0 && countedFile != 0 && fstat (descriptor, &info) == 0 && info.st_ino == countedFile)
            bytesRead += result;
    }
}

extern "C" ssize_t pread (int descriptor, void* buffer, size_t size, off_t offset)
{
    const auto result = (ssize_t) syscall (SYS_pread64, descriptor, buffer, size, offset);
    count (descriptor, result);
    return result;
}

extern "C" ssize_t pread64 (int descriptor, void* buffer, size_t size, off_t offset)
{
    return pread (descriptor, buffer, size, offset);
}

namespace
{
    juce::File write (const TemporaryFolder& temp, const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    /** Converts the input; the output's bytes, or nothing when the converter refused it. */
    std::optional<juce::MemoryBlock> converted (juce::File input, const juce::File& folder)
    {
        auto output = folder.getChildFile (input.getFileNameWithoutExtension() + "-out.wav");
        FileConverter converter (nullptr);

        try
        {
            converter.convertFile (input, output, 44100, 16);
        }
        catch (const InputFileInvalid&)
        {
            return {};
        }

        juce::MemoryBlock bytes;
        EXPECT_TRUE (output.loadFileAsData (bytes));
        return bytes;
    }

    /** What converting the codec library's own decode of the file gives: the decode is written as
        a float WAV file at the file's rate, whose samples the converter reads as they are. */
    std::optional<juce::MemoryBlock> convertedReference (const juce::File& input, const juce::File& folder)
    {
        const auto reference = referenceDecode (input);

        if (! reference)
            return {};

        const auto wav = folder.getChildFile (input.getFileNameWithoutExtension() + "-reference.wav");

        if (! writeAudioFile (wav, reference->samples, reference->sampleRate, 32))
            return {};

        return converted (wav, folder);
    }

    /** The bytes read from the file while converting it. */
    long long bytesReadConverting (const juce::File& input, const juce::File& folder)
    {
        struct stat info {};
        EXPECT_EQ (stat (input.getFullPathName().toRawUTF8(), &info), 0);
        bytesRead = 0;
        countedFile = info.st_ino;
        EXPECT_TRUE (converted (input, folder).has_value());
        countedFile = 0;
        return bytesRead;
    }

    juce::AudioBuffer<float> noisyTones (int channels, int frames)
    {
        auto buffer = makeSine (channels, frames, 44100.0, 440.0, 0.4f);
        juce::Random random (5);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < frames; ++i)
                buffer.addSample (channel, i, 0.1f * (random.nextFloat() - 0.5f));

        return buffer;
    }
}

//==============================================================================
// The table's FLAC, Ogg Vorbis and MP3 files, damaged and odd ones among them (positions that run
// ahead of the audio or behind it, a stream that does not start at 0, chained streams): each
// comes out exactly as the library's own reading of it from start to end, resampled where its
// rate is not 44100 Hz.
TEST (SequentialReading, CompressedFilesComeOutAsTheirLibraryDecodesThem)
{
    TemporaryFolder temp;
    int compared = 0;

    for (const auto& c : makeInputCases())
    {
        if (c.refused || ! juce::StringArray { ".flac", ".ogg", ".mp3" }.contains (c.extension))
            continue;

        SCOPED_TRACE (c.name + c.extension);
        const auto input = write (temp, c.name + c.extension, c.bytes);
        const auto ours = converted (input, temp.get());
        const auto reference = convertedReference (input, temp.get());
        ASSERT_TRUE (ours.has_value());
        ASSERT_TRUE (reference.has_value());
        EXPECT_EQ (ours->getSize(), reference->getSize());
        EXPECT_TRUE (*ours == *reference) << "the samples differ";
        ++compared;
    }

    EXPECT_GT (compared, 20);
}

//==============================================================================
namespace
{
    struct LongFile
    {
        const char* name;
        std::function<bool (const juce::File&, const juce::AudioBuffer<float>&)> make;
    };

    std::vector<LongFile> longFiles (const TemporaryFolder& temp)
    {
        return {
            { "long.flac", [] (const juce::File& file, const juce::AudioBuffer<float>& audio) { return writeAudioFile (file, audio, 44100.0, 16); } },
            { "long.ogg", [] (const juce::File& file, const juce::AudioBuffer<float>& audio) { return writeAudioFile (file, audio, 44100.0); } },
            { "long.mp3", [&temp] (const juce::File& file, const juce::AudioBuffer<float>& audio)
              {
                  const auto wav = temp.file ("long-source.wav");
                  return writeAudioFile (wav, audio, 44100.0) && encodeMp3 (wav, file, { "-b", "320" });
              } } };
    }
}

// Long files of many frames and pages, whose stated lengths are right: each is read once, its
// last pages apart (where an Ogg file states its length).
TEST (SequentialReading, ALongFileIsReadOnce)
{
    TemporaryFolder temp;
    const auto audio = noisyTones (2, 30 * 44100);

    for (const auto& kind : longFiles (temp))
    {
        SCOPED_TRACE (kind.name);
        const auto input = temp.file (kind.name);
        ASSERT_TRUE (kind.make (input, audio));

        const auto size = input.getSize();
        const auto read = bytesReadConverting (input, temp.get());
        EXPECT_GE (read, size);
        EXPECT_LE (read, size + 70000 + 16384) << "of a file of " << size << " bytes";
    }
}

// A FLAC file that states fewer frames than it holds is read a second time, with the frames that
// the first reading counted, and comes out whole; one that states more is read once.
TEST (SequentialReading, AWrongStatedLengthCostsASecondReadingOnlyWhenTooShort)
{
    TemporaryFolder temp;
    const auto frames = 20 * 44100;
    const auto audio = noisyTones (2, frames);
    const auto whole = temp.file ("whole.flac");
    ASSERT_TRUE (writeAudioFile (whole, audio, 44100.0, 16));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto expected = converted (whole, temp.get());
    ASSERT_TRUE (expected.has_value());

    for (const auto& [name, claim, readings] : { std::tuple { "fewer.flac", frames / 3, 2 }, std::tuple { "more.flac", frames * 3, 1 } })
    {
        SCOPED_TRACE (name);
        auto claiming = bytes;
        claiming[21] = (char) (claiming[21] & 0xf0);

        for (int i = 0; i < 4; ++i)
            claiming[22 + (size_t) i] = (char) ((claim >> (24 - 8 * i)) & 0xff);

        const auto input = write (temp, name, claiming);
        const auto read = bytesReadConverting (input, temp.get());
        EXPECT_GE (read, readings * input.getSize());
        EXPECT_LE (read, readings * (input.getSize() + 16384));

        const auto ours = converted (input, temp.get());
        ASSERT_TRUE (ours.has_value());
        EXPECT_TRUE (*ours == *expected) << "not the whole file's samples";
    }
}

//==============================================================================
namespace
{
    std::unique_ptr<SequentialReader> openFlac (const TemporaryFolder& temp, int frames, ReadControl& control)
    {
        const auto file = temp.file ("tone.flac");
        EXPECT_TRUE (writeAudioFile (file, makeSine (1, frames, 44100.0, 440.0), 44100.0, 16));
        return openInputFile (file, control);
    }
}

// Reads follow one another from frame 0 on; beyond the stated length they give silence and read
// nothing; a read that starts anywhere else fails and the file cannot be taken as read.
TEST (SequentialReading, ReadsFollowOneAnother)
{
    TemporaryFolder temp;
    const std::atomic<bool> noStop { false };
    ReadControl control (noStop);

    {
        auto reader = openFlac (temp, 10000, control);
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, 10000);

        juce::AudioBuffer<float> buffer (1, 6000);
        EXPECT_TRUE (reader->read (&buffer, 0, 6000, 0, true, true));
        EXPECT_GT (buffer.getMagnitude (0, 0, 6000), 0.4f);

        buffer.applyGain (2.0f);
        EXPECT_TRUE (reader->read (&buffer, 0, 6000, 6000, true, true));
        EXPECT_GT (buffer.getMagnitude (0, 0, 4000), 0.4f);
        EXPECT_EQ (buffer.getMagnitude (0, 4000, 2000), 0.0f) << "silence beyond the length";
        EXPECT_FALSE (reader->endedEarly());
        EXPECT_EQ (reader->framesInFile(), 10000);
    }

    {
        auto reader = openFlac (temp, 10000, control);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> buffer (1, 1000);
        EXPECT_TRUE (reader->read (&buffer, 0, 1000, 0, true, true));
        EXPECT_FALSE (reader->read (&buffer, 0, 1000, 500, true, true)) << "a read that goes back";
        EXPECT_EQ (buffer.getMagnitude (0, 0, 1000), 0.0f);
        EXPECT_EQ (reader->framesInFile(), SequentialReader::refused);
    }
}
