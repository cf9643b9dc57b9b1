#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** A reader that decodes its file once, from the first frame to the last, in order.

    Decoders that look at the positions a stream states (Ogg granules, FLAC frame numbers) and
    seek to put them right go wrong on files whose positions are off: they play audio twice or
    drop it. This reader never seeks. It must be read from frame 0 on, each read starting where
    the last one ended; a read elsewhere fails.

    `lengthInSamples` starts as the length that the file states, which may be wrong or missing.
    Reads give the decoded frames up to that length and silence beyond it, or beyond the end of
    the audio if that comes first. Once the reads are done, framesInFile() decodes whatever lies
    beyond the stated length and gives the number of frames that the whole file decodes to: the
    true length. The samples are 32-bit floats. */
class SequentialReader : public juce::AudioFormatReader
{
public:
    /** What framesInFile() gives for a file that must be refused. */
    static constexpr juce::int64 refused = -1;

    ~SequentialReader() override;

    /** False when the file states no length: `lengthInSamples` is then 0. */
    bool statesLength() const noexcept { return lengthStated; }

    /** True once the audio has ended before `lengthInSamples`. framesInFile() then reads no more. */
    bool endedEarly() const noexcept { return ended && decoded < lengthInSamples; }

    /** The frames that the decoder has given so far. */
    juce::int64 framesDecoded() const noexcept { return decoded; }

    /** Decodes to the end of the file and gives the number of frames in it, or `refused` when what
        was decoded shows a file that cannot be read as a whole (a damaged one that decodes to
        nothing, or one whose later parts are of another kind). */
    juce::int64 framesInFile();

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) final;

    /** A reader of the given kind made over the stream, when its open() succeeds: it then owns
        the stream. Otherwise null, with the stream left to its owner where it stood. */
    template <typename Reader>
    static std::unique_ptr<SequentialReader> openOver (juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        auto reader = std::make_unique<Reader> (stream);

        if (reader->open())
            return reader;

        reader->input = nullptr;
        stream.setPosition (start);
        return {};
    }

protected:
    /** Takes the stream over; it may be null for a reader that reads through another. */
    SequentialReader (juce::InputStream* stream, const juce::String& nameOfFormat);

    /** Sets the length that the file states, once the decoder has learnt its format. */
    void setStatedLength (juce::int64 frames) noexcept;

    /** Decodes some of the next frames, at most `numFrames`, into the channels given: one
        pointer for each of `numChannels`, null for a channel not wanted. Gives 0 only at the end
        of the audio. */
    virtual int decode (float* const* channels, int numFrames) = 0;

    /** Whether the audio decoded up to its end makes a file that can be converted. Asked once,
        after the end; the file is also refused when it states a length and nothing decodes. */
    virtual bool decodedAcceptably() { return true; }

private:
    int decodeInto (float* const* channels, int numFrames);

    juce::int64 nextFrame = 0;   // where the next read starts
    juce::int64 decoded = 0;     // frames that the decoder has given
    bool ended = false;          // the decoder has given its last frame
    bool readOutOfOrder = false;
    bool lengthStated = false;
    juce::int64 statedLength = 0;
    std::vector<float*> offsetChannels, offsetScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequentialReader)
};
