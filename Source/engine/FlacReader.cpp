#include "engine/FlacReader.h"

#include <FLAC/stream_decoder.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    /** libFLAC's stream decoder, fed from the stream without seek callbacks so that it can only
        read forward, and the frames that it has decoded but the reads have not yet taken. */
    class FlacReader final : public SequentialReader
    {
    public:
        explicit FlacReader (juce::InputStream& stream)
            : SequentialReader (&stream, "FLAC file"),
              decoder (FLAC__stream_decoder_new())
        {
        }

        ~FlacReader() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        /** Reads the metadata; false without a stream info that describes audio. */
        bool open()
        {
            if (decoder == nullptr
                || FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, eof, write, metadata, error, this)
                       != FLAC__STREAM_DECODER_INIT_STATUS_OK
                || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder)
                || info.sample_rate == 0 || info.channels == 0 || info.bits_per_sample == 0)
                return false;

            sampleRate = (double) info.sample_rate;
            numChannels = info.channels;
            bitsPerSample = info.bits_per_sample;
            setStatedLength (info.total_samples > 0 ? (juce::int64) juce::jmin (info.total_samples, (FLAC__uint64) LLONG_MAX) : -1);
            return true;
        }

    private:
        int decode (float* const* channels, int numFrames) override
        {
            while (pendingStart == pendingEnd && ! finished)
            {
                if (! FLAC__stream_decoder_process_single (decoder))
                    finished = true;

                const auto state = FLAC__stream_decoder_get_state (decoder);
                finished = finished || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED;
            }

            const auto count = juce::jmin (numFrames, pendingEnd - pendingStart);

            if (count == 0)
                return 0;

            for (size_t channel = 0; channel < pending.size(); ++channel)
                if (channels[channel] != nullptr)
                    std::memcpy (channels[channel], pending[channel].data() + pendingStart, (size_t) count * sizeof (float));

            pendingStart += count;
            return count;
        }

        bool decodedAcceptably() override
        {
            return ! foreignFrame && (intactFrames > 0 || framesWritten == 0);
        }

        static FlacReader& from (void* data) { return *static_cast<FlacReader*> (data); }

        static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
        {
            *bytes = (size_t) juce::jmax (0, from (data).input->read (buffer, (int) juce::jmin (*bytes, (size_t) INT_MAX)));

            // The stream gives nothing only at its end, after a failed read or when stopped.
            return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__bool eof (const FLAC__StreamDecoder*, void* data)
        {
            return from (data).input->isExhausted();
        }

        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const buffer[], void* data)
        {
            auto& self = from (data);
            const auto& header = frame->header;

            if (header.channels != self.info.channels || header.bits_per_sample != self.info.bits_per_sample
                || header.sample_rate != self.info.sample_rate)
            {
                self.foreignFrame = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            const auto frames = (int) header.blocksize;
            const auto scale = (float) std::ldexp (1.0, 1 - (int) header.bits_per_sample);

            // One call of the decoder can give several frames: the silence that stands in for
            // missing ones, then the next.
            for (size_t channel = 0; channel < header.channels; ++channel)
            {
                auto& samples = self.pending[channel];
                samples.erase (samples.begin(), samples.begin() + self.pendingStart);

                for (int i = 0; i < frames; ++i)
                    samples.push_back ((float) buffer[channel][i] * scale);
            }

            self.pendingEnd += frames - self.pendingStart;
            self.pendingStart = 0;
            self.framesWritten += frames;

            if (! self.frameDamaged)
                ++self.intactFrames;

            self.frameDamaged = false;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
        {
            auto& self = from (data);

            if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
            {
                self.info = block->data.stream_info;
                self.pending.resize (self.info.channels);
            }
        }

        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
        {
            // libFLAC gives such a frame as silence, after this report.
            if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
                from (data).frameDamaged = true;
        }

        FLAC__StreamDecoder* const decoder;
        FLAC__StreamMetadata_StreamInfo info {};
        std::vector<std::vector<float>> pending;
        int pendingStart = 0, pendingEnd = 0;
        juce::int64 framesWritten = 0, intactFrames = 0;
        bool frameDamaged = false, foreignFrame = false, finished = false;
    };

    /** True when the stream starts as a FLAC stream does, after an ID3v2 tag if it has one. The
        decoder would otherwise search the whole of any other file for a stream. */
    bool startsAsFlac (juce::InputStream& stream)
    {
        std::uint8_t magic[10] {};

        if (stream.read (magic, 4) != 4)
            return false;

        if (std::memcmp (magic, "ID3", 3) == 0)
        {
            if (stream.read (magic + 4, 6) != 6)
                return false;

            // A synchsafe size, then a footer of 10 bytes if the flags say so.
            const auto size = (magic[6] & 0x7f) << 21 | (magic[7] & 0x7f) << 14 | (magic[8] & 0x7f) << 7 | (magic[9] & 0x7f);
            const auto footer = (magic[5] & 0x10) != 0 ? 10 : 0;

            if (! stream.setPosition (stream.getPosition() + size + footer) || stream.read (magic, 4) != 4)
                return false;
        }

        return std::memcmp (magic, "fLaC", 4) == 0;
    }
}

std::unique_ptr<SequentialReader> openFlacStream (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto isFlac = startsAsFlac (stream);

    if (! stream.setPosition (start) || ! isFlac)
        return {};

    return SequentialReader::openOver<FlacReader> (stream);
}
