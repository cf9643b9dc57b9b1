#include "engine/InputFormats.h"

#include "engine/FlacReader.h"
#include "engine/Mpg123AudioFormat.h"
#include "engine/PcmFileCheck.h"
#include "engine/VorbisReader.h"

void registerInputFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), false);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
   #if JUCE_MAC
    manager.registerFormat (new juce::CoreAudioFormat(), false);
   #else
    manager.registerFormat (new Mpg123AudioFormat(), false);
   #endif
}

namespace
{
    /** The reader of the first compressed format that reads the stream, which it then owns. The
        MP3 reader that stands in for the platform's service reads only files that carry its
        extension, since stray frame headers turn up in all kinds of bytes. */
    std::unique_ptr<SequentialReader> openCompressed (std::unique_ptr<juce::InputStream> stream, const juce::File& file)
    {
        auto reader = openFlacStream (*stream);

        if (reader == nullptr)
            reader = openVorbisStream (*stream);

        if (reader == nullptr && Mpg123AudioFormat().canHandleFile (file))
            reader = Mpg123AudioFormat::open (*stream);

        if (reader != nullptr)
            stream.release(); // the reader owns it now

        return reader;
    }
}

std::unique_ptr<SequentialReader> openInputFile (const juce::File& file, ReadControl& control)
{
    auto fileStream = std::make_unique<SafeFileInputStream> (file, control);

    if (! fileStream->openedOk())
        return {};

    auto pcm = checkPcmFile (std::move (fileStream));
    std::unique_ptr<SequentialReader> reader;

    if (pcm.verdict == PcmFileCheck::Verdict::readable)
        reader = std::move (pcm.reader);
    else if (pcm.verdict == PcmFileCheck::Verdict::notWavOrAiff)
        reader = openCompressed (std::move (pcm.stream), file);

    if (reader == nullptr || reader->numChannels == 0 || reader->numChannels > maxInputChannels)
        return {};

    return reader;
}
