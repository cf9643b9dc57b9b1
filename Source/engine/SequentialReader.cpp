/*
 * Adapts a subclass's decode() to the framework's reader under the rule that frames are read only
 * in order. readSamples() and framesInFile() share nextFrame, decoded, ended and readOutOfOrder.
 * Reads give decoded frames up to lengthInSamples and silence after them; framesInFile() then
 * drains the decoder to its end and gives the total, or refused.
 */
#include "engine/SequentialReader.h"

#include <algorithm>

namespace
{
    constexpr int framesPerCount = 4096;
}

SequentialReader::SequentialReader (juce::InputStream* stream, const juce::String& nameOfFormat)
    : juce::AudioFormatReader (stream, nameOfFormat)
{
    // Decoders write floats straight into the destination buffers, which readSamples() casts to
    // float.
    usesFloatingPointData = true;
    bitsPerSample = 32;
}

SequentialReader::~SequentialReader() = default;

void SequentialReader::setStatedLength (juce::int64 frames) noexcept
{
    // A negative count means no length is stated: the length becomes 0 and statesLength() turns
    // false.
    lengthStated = frames >= 0;
    statedLength = juce::jmax ((juce::int64) 0, frames);
    lengthInSamples = statedLength;
}

bool SequentialReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    // Channels the caller does not supply stay null, so decoders skip them.
    offsetChannels.assign (numChannels, nullptr);

    for (int channel = 0; channel < juce::jmin (numDestChannels, (int) numChannels); ++channel)
        if (destChannels[channel] != nullptr)
            offsetChannels[(size_t) channel] = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;

    // The file is read once, in order: a read elsewhere is refused, and so is the file.
    const auto inOrder = startSampleInFile == nextFrame;
    // Once set, this stays set, and framesInFile() then refuses the file.
    readOutOfOrder = readOutOfOrder || ! inOrder;

    // Capped at the frames left before the length: with length 1000, nextFrame 900 and 256 asked,
    // 100 are decoded and 156 silenced.
    const auto wanted = inOrder && ! ended ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, lengthInSamples - nextFrame) : 0;
    const auto got = wanted > 0 ? decodeInto (offsetChannels.data(), wanted) : 0;

    if (got < wanted)
        ended = true;

    decoded += got;
    // Advanced even past the length, so the next in-order read starts where this one ended.
    nextFrame = startSampleInFile + numSamples;

    // Silence beyond the length or the end of the audio.
    for (auto* channel : offsetChannels)
        if (channel != nullptr)
            std::fill (channel + got, channel + numSamples, 0.0f);

    return inOrder;
}

juce::int64 SequentialReader::framesInFile()
{
    if (! ended && ! readOutOfOrder)
    {
        // Decodes in blocks of framesPerCount into a throwaway buffer; a short block marks the end
        // of the audio.
        std::vector<float> scratch ((size_t) numChannels * framesPerCount);
        std::vector<float*> channels;

        for (unsigned int channel = 0; channel < numChannels; ++channel)
            channels.push_back (scratch.data() + (size_t) channel * framesPerCount);

        for (;;)
        {
            const auto got = decodeInto (channels.data(), framesPerCount);
            decoded += got;

            if (got < framesPerCount)
                break;
        }

        ended = true;
    }

    // A file that states no length and decodes nothing gives 0 rather than refused.
    if (readOutOfOrder || ! decodedAcceptably() || (decoded == 0 && statedLength > 0))
        return refused;

    return decoded;
}

int SequentialReader::decodeInto (float* const* channels, int numFrames)
{
    offsetScratch.resize (numChannels);
    int done = 0;

    // A decoder may give fewer frames than asked for before its end.
    while (done < numFrames)
    {
        for (size_t channel = 0; channel < offsetScratch.size(); ++channel)
            offsetScratch[channel] = channels[channel] != nullptr ? channels[channel] + done : nullptr;

        // The pointers are shifted by the frames already written, so partial decodes land end to
        // end.
        const auto got = decode (offsetScratch.data(), numFrames - done);

        if (got <= 0)
            break;

        done += got;
    }

    return done;
}
