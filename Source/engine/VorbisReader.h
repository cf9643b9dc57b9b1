#pragma once

#include "engine/SequentialReader.h"

#include <memory>

/** A reader of an Ogg Vorbis stream through libvorbisfile, once and in order, never seeking.

    libvorbisfile is opened without a seek callback, so that it reads strictly forward and gives
    the audio as it decodes, whatever positions the pages state. Chained streams (parts one after
    another, each with headers of its own) are read whole when every part has the first part's
    channels and rate; the file is refused when a later part differs or its headers cannot be
    read. The stated length is the position on the file's last page, when that page belongs to
    the first part's stream. Channels come out in WAV order.

    Takes the stream over; null, with the stream left to its owner where it stood, when the
    stream is not Ogg Vorbis. */
std::unique_ptr<SequentialReader> openVorbisStream (juce::InputStream& stream);
