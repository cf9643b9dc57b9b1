#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** Where an Ogg Vorbis stream keeps each channel of a WAV file.

    Vorbis streams of 3 to 8 channels keep their speakers in the order of the Vorbis channel
    mapping (5.1 is front left, centre, front right, rear left, rear right, LFE); WAV files keep
    them in the order of their speaker bits (front left, front right, centre, LFE, back left, back
    right, ...). A 5.1 file read in stream order would come out with its centre and right swapped
    and the rest shifted. */
struct VorbisChannelOrder
{
    /** For each WAV channel, the stream channel that carries it. */
    static std::vector<int> streamChannelsInWavOrder (unsigned int numChannels);

    /** The speakers of a stream of the given channels, in WAV order; discrete beyond 8. */
    static juce::AudioChannelSet wavLayout (unsigned int numChannels);
};
