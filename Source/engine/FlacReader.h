#pragma once

#include "engine/SequentialReader.h"

#include <memory>

/** A reader of a FLAC stream through libFLAC, once and in order, never seeking.

    The stream info's sample count is the stated length (none when it is 0). Each frame is given
    as libFLAC decodes it, whatever sample number its header carries: a stream cut from a longer
    one, whose first frame does not start at 0, plays from its first frame, and frames missing
    from the middle come as the silence that libFLAC puts in their place. Frames that fail their
    checksum come as libFLAC gives them, silent. The file is refused when no frame is intact but
    some audio was expected, and when a frame's channels, sample size or rate differ from the
    stream info's: its samples could not be told apart from the stream's.

    Takes the stream over; null, with the stream left to its owner where it stood, when the
    stream does not start as a FLAC stream or has no usable stream info. */
std::unique_ptr<SequentialReader> openFlacStream (juce::InputStream& stream);
