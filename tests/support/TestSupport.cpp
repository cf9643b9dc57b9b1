/*
 * Test helpers: they run the JUCE message loop until a condition holds, run outside tools, manage
 * a temporary folder, and write audio files of several kinds (JUCE writers, a hand-built sparse
 * WAV, MP3 through lame). makeSine builds test signals. decodeWhole drains a SequentialReader to
 * its true end, growing its buffer as it goes.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include <unistd.h>

namespace quillon::test
{
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            // The condition gets one last check, so a condition that became true during the final
            // pump still counts.
            if (juce::Time::getMillisecondCounter() >= deadline)
                return condition();

            // Pumping in 5 ms slices means the condition is checked again at least that often.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void pumpFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    bool runTool (const juce::StringArray& command, int timeoutMs)
    {
        juce::ChildProcess process;
        // Stream flags of 0 capture none of the tool's output. A failed start, a time-out or a
        // non-zero exit code all give false.
        return process.start (command, 0)
            && process.waitForProcessToFinish (timeoutMs)
            && process.getExitCode() == 0;
    }

    void writeScript (const juce::File& file, const juce::String& text)
    {
        // ASSERT_TRUE returns from this function on failure, so the execute bit is set only once
        // the text is written. The text is written as plain 8-bit text with LF line endings and no
        // byte-order mark.
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        ASSERT_TRUE (file.setExecutePermission (true));
    }

    TemporaryFolder::TemporaryFolder()
        : folder (juce::File::createTempFile ("quillon-test"))
    {
        // createTempFile gives a unique name that does not exist yet, and this call makes that
        // name a folder.
        folder.createDirectory();
    }

    TemporaryFolder::~TemporaryFolder()
    {
        // Tests may leave read-only entries behind.
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                       juce::File::FollowSymlinks::no))
            entry.setReadOnly (false, false);

        folder.deleteRecursively();
    }

    juce::File TemporaryFolder::createFile (const juce::String& relativePath, const juce::String& content) const
    {
        const auto result = file (relativePath);
        result.getParentDirectory().createDirectory();
        result.replaceWithText (content);
        return result;
    }

    bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& samples,
                         double sampleRate, int bitsPerSample)
    {
        std::unique_ptr<juce::AudioFormat> format;
        const auto extension = file.getFileExtension().toLowerCase();

        // The extension is lowercased first, so "Take.WAV" matches ".wav".
        if (extension == ".wav")                              format = std::make_unique<juce::WavAudioFormat>();
        else if (extension == ".aiff" || extension == ".aif") format = std::make_unique<juce::AiffAudioFormat>();
        else if (extension == ".flac")                        format = std::make_unique<juce::FlacAudioFormat>();
        else if (extension == ".ogg")                         format = std::make_unique<juce::OggVorbisAudioFormat>();
        else                                                  return false;

        // A JUCE file output stream writes after any existing content, so the old file is removed
        // first.
        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        // The value is an index into the format's quality options: 5 for Ogg Vorbis, 0 for the
        // others.
        const int quality = extension == ".ogg" ? 5 : 0;
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                                  (unsigned int) samples.getNumChannels(),
                                                                                  bitsPerSample, {}, quality));
        if (writer == nullptr)
            return false;

        // Ownership is released only after the null check, so when writer creation fails the
        // unique_ptr still deletes the stream.
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    bool writeSparseWave (const juce::File& file, int rate, int channels, juce::int64 dataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts the rest of the 44-byte header (36 bytes) plus the data, capped at
        // 32 bits. For example, 1000 data bytes give 1036.
        out.writeInt ((int) (std::uint32_t) juce::jmin ((juce::int64) 0xffffffff, 36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        // At 8 bits, one frame is one byte per channel, so the byte rate is rate × channels and
        // the block align is channels. At 44100 Hz stereo that is 88200 bytes per second.
        out.writeInt (rate * channels);
        out.writeShort ((short) channels);
        out.writeShort (8);
        out.write ("data", 4);
        out.writeInt ((int) (std::uint32_t) dataBytes);

        return file.replaceWithData (out.getData(), out.getDataSize())
            && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (out.getDataSize() + (size_t) dataBytes)) == 0;
    }

    bool encodeMp3 (const juce::File& wav, const juce::File& mp3, const juce::StringArray& lameOptions)
    {
        juce::StringArray command { "lame", "--quiet" };
        command.addArray (lameOptions);
        command.add (wav.getFullPathName());
        command.add (mp3.getFullPathName());

        // Removing the old file first means existsAsFile reflects this run only.
        mp3.deleteFile();
        juce::ChildProcess lame;

        if (! lame.start (command))
            return false;

        // Reading all the output until lame closes it keeps lame from blocking on a full pipe
        // before the wait.
        lame.readAllProcessOutput();
        return lame.waitForProcessToFinish (60000) && lame.getExitCode() == 0 && mp3.existsAsFile();
    }

    juce::AudioBuffer<float> makeSine (int channels, int samples, double sampleRate, double frequency, float level)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int i = 0; i < samples; ++i)
        {
            // For f = 1000 and rate = 48000, one cycle spans 48 samples.
            const auto value = level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);

            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, value);
        }

        return buffer;
    }

    juce::AudioBuffer<float> decodeWhole (SequentialReader& reader)
    {
        constexpr int block = 8192;
        // With the length at its maximum, the reported length does not stop the reads; only
        // endedEarly ends the loop.
        reader.lengthInSamples = std::numeric_limits<juce::int64>::max();
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, block);

        for (int start = 0; ! reader.endedEarly(); start += block)
        {
            // The buffer doubles past what is needed, keeping its samples. At start 8192 with 8192
            // samples held, it grows to 32768.
            if (start + block > buffer.getNumSamples())
                buffer.setSize (buffer.getNumChannels(), 2 * (start + block), true, false, true);

            reader.read (&buffer, start, block, start, true, true);
        }

        // Trimming to framesDecoded drops the unwritten tail of the last block.
        buffer.setSize (buffer.getNumChannels(), (int) reader.framesDecoded(), true, false, true);
        return buffer;
    }
}
