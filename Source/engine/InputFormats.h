#pragma once

#include "engine/SafeFileInputStream.h"
#include "engine/SequentialReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Registers the five input formats with a manager, in the order in which they are tried:
    WAV, AIFF, FLAC, Ogg Vorbis, then the platform's audio-file service. None becomes the
    default format; the manager owns them.

    Linux has no system audio-file service, so an MP3 reader over libmpg123 stands in as the
    fifth format. */
void registerInputFormats (juce::AudioFormatManager& manager);

/** The most channels an input may have: the framework's channel layouts name no more discrete
    channels, and no recording comes close. */
inline constexpr unsigned int maxInputChannels = 128;

/** Opens an input file for conversion with the first input format that reads it, in the order
    above: a reader that decodes the file once, in order (WAV and AIFF through the framework's
    readers after a check of their chunks, FLAC, Ogg Vorbis and MP3 through readers of our own).
    Null when the file cannot be opened or no input format reads it. Every read goes through a
    SafeFileInputStream under the given control, now and later. */
std::unique_ptr<SequentialReader> openInputFile (const juce::File& file, ReadControl& control);
