/*
 * Maps Vorbis stream channel order to WAV speaker order for 3 to 8 channels. vorbisSpeakers()
 * lists speakers in stream order. wavLayout() builds a channel set from them, which reorders them
 * the WAV way. streamChannelsInWavOrder() looks up each speaker's index in that set to find where
 * each stream channel goes.
 */
#include "engine/VorbisChannelOrder.h"

namespace
{
    using Speaker = juce::AudioChannelSet::ChannelType;

    /** The speakers of a Vorbis stream of 3 to 8 channels, in stream order (channel mapping
        family 0). A channel set keeps its speakers in the order of the framework's channel
        types, which is the order of a WAV file's speaker bits. */
    std::vector<Speaker> vorbisSpeakers (unsigned int numChannels)
    {
        switch (numChannels)
        {
            case 3:  return { Speaker::left, Speaker::centre, Speaker::right };
            case 4:  return { Speaker::left, Speaker::right, Speaker::leftSurround, Speaker::rightSurround };
            case 5:  return { Speaker::left, Speaker::centre, Speaker::right, Speaker::leftSurround, Speaker::rightSurround };
            case 6:  return { Speaker::left, Speaker::centre, Speaker::right, Speaker::leftSurround, Speaker::rightSurround,
                              Speaker::LFE };
            case 7:  return { Speaker::left, Speaker::centre, Speaker::right, Speaker::leftSurroundSide,
                              Speaker::rightSurroundSide, Speaker::centreSurround, Speaker::LFE };
            case 8:  return { Speaker::left, Speaker::centre, Speaker::right, Speaker::leftSurroundSide,
                              Speaker::rightSurroundSide, Speaker::leftSurround, Speaker::rightSurround, Speaker::LFE };
            // Other counts get no speaker list, so callers keep stream order.
            default: return {};
        }
    }
}

std::vector<int> VorbisChannelOrder::streamChannelsInWavOrder (unsigned int numChannels)
{
    std::vector<int> streamChannels;

    // Starts as the identity, which stands for counts with no speaker list.
    for (int channel = 0; channel < (int) numChannels; ++channel)
        streamChannels.push_back (channel);

    const auto speakers = vorbisSpeakers (numChannels);
    const auto layout = wavLayout (numChannels);

    for (int stream = 0; stream < (int) speakers.size(); ++stream)
        streamChannels[(size_t) layout.getChannelIndexForType (speakers[(size_t) stream])] = stream;

    return streamChannels;
}

juce::AudioChannelSet VorbisChannelOrder::wavLayout (unsigned int numChannels)
{
    const auto speakers = vorbisSpeakers (numChannels);

    // Without a speaker list, the framework's canonical set for the count is used.
    if (speakers.empty())
        return juce::AudioChannelSet::canonicalChannelSet ((int) numChannels);

    return juce::AudioChannelSet::channelSetWithChannels ({ speakers.data(), (int) speakers.size() });
}
