/*
 * Decodes an audio file with the system codec libraries, apart from the engine, so tests have a
 * reference to compare against. referenceDecode picks a decoder by file extension. MP3 goes to
 * libmpg123 by path, while FLAC and Ogg Vorbis read from a FILE opened here. Each decoder appends
 * samples to a Collected, whose finish() builds a juce::AudioBuffer paired with the sample rate.
 * None of the readers seek; each reads the stream forward once. An unknown extension, a failed
 * open, a library failure or a missing rate gives an empty optional.
 */
#include "support/ReferenceDecoders.h"

#include "engine/VorbisChannelOrder.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace quillon::test
{
    namespace
    {
        // Deleter for FilePointer, so the FILE is closed on every return from referenceDecode.
        // unique_ptr does not call it for a null pointer, so fclose never sees null.
        struct FileCloser
        {
            void operator() (std::FILE* file) const noexcept { std::fclose (file); }
        };

        using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

        /** Channels of samples that grow as they are decoded. */
        struct Collected
        {
            std::vector<std::vector<float>> channels;
            double rate = 0.0;

            // The frame count is the first channel's length, so every channel is expected to hold
            // that many samples. With no channels the result is a 0 by 0 buffer.
            ReferenceDecode finish() const
            {
                const auto numChannels = (int) channels.size();
                const auto frames = channels.empty() ? 0 : (int) channels.front().size();
                ReferenceDecode result { juce::AudioBuffer<float> (numChannels, frames), rate };

                for (int channel = 0; channel < numChannels; ++channel)
                    result.samples.copyFrom (channel, 0, channels[(size_t) channel].data(), frames);

                return result;
            }
        };

        //==============================================================================
        /** libFLAC reading a FILE with no seek callback. */
        struct FlacDecode
        {
            explicit FlacDecode (std::FILE* file) : input (file) {}

            std::optional<ReferenceDecode> run()
            {
                auto* const decoder = FLAC__stream_decoder_new();

                if (decoder == nullptr)
                    return {};

                // Only the read, write, metadata and error callbacks are given, so libFLAC reads
                // straight through. Processing runs only if init succeeded, and the decoder is
                // deleted before ok is checked, so it is freed on both paths.
                const auto ok = FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr,
                                                                  write, metadata, error, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK
                             && FLAC__stream_decoder_process_until_end_of_stream (decoder);
                FLAC__stream_decoder_delete (decoder);

                // A rate of zero means no STREAMINFO block arrived, so the decode is rejected even
                // if frames were written.
                if (! ok || collected.rate <= 0.0)
                    return {};

                return collected.finish();
            }

        private:
            static FlacDecode& from (void* data) { return *static_cast<FlacDecode*> (data); }

            static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte out[], size_t* bytes, void* data)
            {
                *bytes = std::fread (out, 1, *bytes, from (data).input);
                // Zero bytes, whether from end of file or a read error, ends the stream.
                return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
            }

            static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* data)
            {
                auto& channels = from (data).collected.channels;

                // The first frame fixes the channel count. A later frame with a different count
                // aborts the decode, so process_until_end_of_stream fails and run returns empty.
                if (channels.empty())
                    channels.resize (frame->header.channels);

                if (channels.size() != frame->header.channels)
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

                // The scale is 2^(1 - bits). For 16-bit audio that is 2^-15, so -32768 maps to
                // -1.0 and 32767 to about 0.99997.
                const auto scale = std::ldexp (1.0, 1 - (int) frame->header.bits_per_sample);

                for (size_t channel = 0; channel < channels.size(); ++channel)
                    for (unsigned i = 0; i < frame->header.blocksize; ++i)
                        channels[channel].push_back ((float) (buffer[channel][i] * scale));

                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
            {
                if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
                    from (data).collected.rate = block->data.stream_info.sample_rate;
            }

            static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

            std::FILE* const input;
            Collected collected;
        };

        //==============================================================================
        /** libvorbisfile reading a FILE with no seek callback, chained parts and all. */
        std::optional<ReferenceDecode> decodeVorbis (std::FILE* input)
        {
            const auto read = [] (void* out, size_t size, size_t count, void* data)
            {
                return std::fread (out, size, count, static_cast<std::FILE*> (data));
            };

            OggVorbis_File file;

            // Only a read function is supplied, so libvorbisfile treats the input as unseekable
            // and decodes each chained link in turn.
            if (ov_open_callbacks (input, &file, nullptr, 0, { read, nullptr, nullptr, nullptr }) != 0)
                return {};

            // Channel count and rate are taken once, before decoding; the link number that
            // ov_read_float reports is never checked.
            const auto* const info = ov_info (&file, -1);
            // order[channel] is the Vorbis stream channel that belongs at output position channel,
            // so the output is stored in WAV channel order.
            const auto order = VorbisChannelOrder::streamChannelsInWavOrder ((unsigned int) info->channels);
            Collected collected;
            collected.channels.resize (order.size());
            collected.rate = (double) info->rate;

            for (;;)
            {
                float** samples = nullptr;
                int link = 0;
                const auto got = ov_read_float (&file, &samples, 4096, &link);

                // A hole is skipped and reading goes on. Zero (end) or any other negative code
                // ends the loop, and what was collected so far is still returned.
                if (got == OV_HOLE)
                    continue;

                if (got <= 0)
                    break;

                for (size_t channel = 0; channel < order.size(); ++channel)
                    collected.channels[channel].insert (collected.channels[channel].end(), samples[order[channel]],
                                                        samples[order[channel]] + got);
            }

            ov_clear (&file);
            return collected.finish();
        }

        //==============================================================================
        /** libmpg123 with the encoder's delay and padding cut, in floats. */
        std::optional<ReferenceDecode> decodeMp3 (const juce::File& file)
        {
            auto* const handle = mpg123_new (nullptr, nullptr);

            if (handle == nullptr)
                return {};

            Collected collected;
            long rate = 0;
            int channels = 0, encoding = 0;

            // GAPLESS cuts the encoder delay and padding, and FORCE_FLOAT asks for 32-bit floats.
            // If any step fails or the encoding is not float, rate stays 0 and the result is
            // empty.
            if (mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0) == MPG123_OK
                && mpg123_open (handle, file.getFullPathName().toRawUTF8()) == MPG123_OK
                && mpg123_getformat (handle, &rate, &channels, &encoding) == MPG123_OK
                && encoding == MPG123_ENC_FLOAT_32)
            {
                collected.channels.resize ((size_t) channels);
                collected.rate = (double) rate;
                // Room for 4096 interleaved frames across all channels.
                std::vector<float> block (4096 * (size_t) channels);

                for (;;)
                {
                    size_t bytes = 0;
                    const auto result = mpg123_read (handle, block.data(), block.size() * sizeof (float), &bytes);
                    // For example, 32768 bytes of stereo gives 32768 / 4 / 2 = 4096 frames, which
                    // are then split out per channel.
                    const auto frames = bytes / sizeof (float) / (size_t) channels;

                    for (size_t i = 0; i < frames; ++i)
                        for (size_t channel = 0; channel < (size_t) channels; ++channel)
                            collected.channels[channel].push_back (block[i * (size_t) channels + channel]);

                    // Samples are stored before the result is checked, so the last block returned
                    // alongside MPG123_DONE is kept. NEW_FORMAT continues; every other code ends
                    // the loop.
                    if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                        break;
                }
            }

            mpg123_delete (handle);

            if (collected.rate <= 0.0)
                return {};

            return collected.finish();
        }
    }

    std::optional<ReferenceDecode> referenceDecode (const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();

        // libmpg123 opens the file by its path, so no FILE is opened for MP3.
        if (extension == ".mp3")
            return decodeMp3 (file);

        const FilePointer input (std::fopen (file.getFullPathName().toRawUTF8(), "rb"));

        if (input == nullptr)
            return {};

        if (extension == ".flac")
            return FlacDecode (input.get()).run();

        if (extension == ".ogg")
            return decodeVorbis (input.get());

        // Any other extension has no reference decoder.
        return {};
    }
}
