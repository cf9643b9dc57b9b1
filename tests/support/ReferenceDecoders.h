#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace quillon::test
{
    /** What a codec library gives for a FLAC, Ogg Vorbis or MP3 file read from its first byte to
        its last, with nothing of ours in between: libFLAC's stream decoder, libvorbisfile opened
        without a seek callback (channels put in WAV order), libmpg123 without the encoder's
        delay and padding. Samples as floats at full scale 1, and the file's rate. None when the
        library cannot read the file, or the extension is another format's. */
    struct ReferenceDecode
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    std::optional<ReferenceDecode> referenceDecode (const juce::File& file);
}
