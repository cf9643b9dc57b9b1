#include "engine/Mpg123AudioFormat.h"

#include "engine/SequentialReader.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace
{
    const char* const mp3FormatName = "MP3 file";

    // A stream counts as MPEG audio once this many frames at its start (or every frame of a
    // shorter one) follow one another without a gap and agree on their kind. Stray bit patterns
    // in other data can pass for a few frames in a row, hardly ever for this many.
    constexpr int framesToConfirm = 8;

    struct HandleDeleter
    {
        void operator() (mpg123_handle* handle) const noexcept { mpg123_delete (handle); }
    };

    using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

    /** True when two frames may belong to one stream: the same version, layer, rate and channel
        count. Our output has one rate and one channel count, so the stream ends where they change. */
    bool sameStream (const mpg123_frameinfo2& a, const mpg123_frameinfo2& b)
    {
        const auto isMono = [] (const mpg123_frameinfo2& info) { return info.mode == MPG123_M_MONO; };

        return a.version == b.version && a.layer == b.layer && a.rate == b.rate && isMono (a) == isMono (b);
    }

    /** True when two frames also agree on what an encoder keeps for a whole stream: dual channel or
        not, emphasis, checksum, copyright and original flags. */
    bool sameEncoding (const mpg123_frameinfo2& a, const mpg123_frameinfo2& b)
    {
        constexpr int fixedFlags = MPG123_CRC | MPG123_COPYRIGHT | MPG123_ORIGINAL;
        const auto isDual = [] (const mpg123_frameinfo2& info) { return info.mode == MPG123_M_DUAL; };

        return sameStream (a, b) && isDual (a) == isDual (b) && a.emphasis == b.emphasis
            && (a.flags & fixedFlags) == (b.flags & fixedFlags);
    }

    //==============================================================================
    /** Decodes frame after frame, never seeking: the frames confirmed when the reader is made are
        kept and given out first. */
    class Mpg123Reader final : public SequentialReader
    {
    public:
        explicit Mpg123Reader (juce::InputStream& stream)
            : SequentialReader (&stream, mp3FormatName),
              origin (stream.getPosition())
        {
        }

        /** Opens the decoder and confirms that the stream is one of MPEG audio frames. */
        bool open()
        {
            if (! openDecoder() || ! confirm())
                return false;

            // The Info header's frame count less the encoder's delay and padding, or an estimate
            // from the file's size; what decodes settles it.
            const auto length = mpg123_length (handle.get());
            setStatedLength (length >= 0 ? (juce::int64) length : -1);
            return true;
        }

    private:
        /** Opens the decoder on the stream and learns the rate and channel count of its first frame. */
        bool openDecoder()
        {
            handle.reset (mpg123_new (nullptr, nullptr));

            if (handle == nullptr)
                return false;

            auto* const h = handle.get();

            // Quiet: the library must print nothing. Gapless: cut the encoder's delay and padding.
            if (mpg123_param (h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0.0) != MPG123_OK
                || mpg123_format_none (h) != MPG123_OK)
                return false;

            const long* rates = nullptr;
            size_t numRates = 0;
            mpg123_rates (&rates, &numRates);

            for (size_t i = 0; i < numRates; ++i)
                if (mpg123_format (h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
                    return false;

            long rate = 0;
            int channels = 0, encoding = 0;

            if (mpg123_replace_reader_handle (h, readStream, seekStream, nullptr) != MPG123_OK
                || mpg123_open_handle (h, this) != MPG123_OK
                || mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK
                || rate <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32)
                return false;

            // From here on the output keeps this one format.
            if (mpg123_format_none (h) != MPG123_OK || mpg123_format (h, rate, channels, encoding) != MPG123_OK)
                return false;

            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            return true;
        }

        /** Decodes the first frames, which must follow one another without a gap and agree on
            their kind (all of them, in a shorter stream); their audio is kept for the reads. */
        bool confirm()
        {
            while (confirmed < framesToConfirm && decodeFrame())
            {
            }

            return confirmed > 0 && ! notAStream;
        }

        int decode (float* const* channels, int numFrames) override
        {
            while (pendingFrames() == 0 && decodeFrame())
            {
            }

            const auto count = juce::jmin (numFrames, pendingFrames());
            const auto numStreamChannels = (size_t) numChannels;
            const auto* const source = pending.data() + pendingStart * numStreamChannels;

            for (size_t channel = 0; channel < numStreamChannels; ++channel)
                if (auto* const destination = channels[channel])
                    for (int i = 0; i < count; ++i)
                        destination[i] = source[(size_t) i * numStreamChannels + channel];

            pendingStart += (size_t) count;
            return count;
        }

        int pendingFrames() const noexcept
        {
            return (int) (pending.size() / juce::jmax ((size_t) 1, (size_t) numChannels) - pendingStart);
        }

        /** Decodes the next frame into the pending audio; false at the end of the stream, the end
            of what can be decoded of it, or where its kind changes. */
        bool decodeFrame()
        {
            if (finished)
                return false;

            auto* const h = handle.get();

            for (;;)
            {
                off_t frameNumber = 0;
                unsigned char* audio = nullptr;
                size_t bytes = 0;
                const auto result = mpg123_decode_frame (h, &frameNumber, &audio, &bytes);

                if (result == MPG123_NEW_FORMAT)
                    continue;

                mpg123_frameinfo2 info {};

                if (result != MPG123_OK || mpg123_info2 (h, &info) != MPG123_OK || ! accept (info))
                {
                    finished = true;
                    return false;
                }

                if (pendingStart > 0)
                {
                    pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) (pendingStart * numChannels));
                    pendingStart = 0;
                }

                const auto* const samples = reinterpret_cast<const float*> (audio);
                pending.insert (pending.end(), samples, samples + bytes / sizeof (float));
                return true;
            }
        }

        /** Whether the frame just decoded continues the stream. */
        bool accept (const mpg123_frameinfo2& info)
        {
            if (confirmed >= framesToConfirm)
                return sameStream (first, info);

            const auto position = mpg123_framepos (handle.get());

            if (confirmed > 0 && (position != expectedPosition || ! sameEncoding (first, info)))
            {
                notAStream = true;
                return false;
            }

            if (confirmed == 0)
                first = info;

            expectedPosition = position + info.framesize;
            ++confirmed;
            return true;
        }

        // The decoder reads through the stream that the reader was given; positions count from
        // where the stream stood when the reader was made. A read of nothing is the end.
        static mpg123_ssize_t readStream (void* reader, void* buffer, size_t bytes)
        {
            auto& stream = *static_cast<Mpg123Reader*> (reader)->input;
            const auto wanted = (int) std::min (bytes, (size_t) std::numeric_limits<int>::max());
            return std::max (0, stream.read (buffer, wanted));
        }

        static off_t seekStream (void* reader, off_t offset, int whence)
        {
            const auto& self = *static_cast<Mpg123Reader*> (reader);
            auto& stream = *self.input;
            juce::int64 base = 0;

            if (whence == SEEK_CUR)
            {
                base = stream.getPosition() - self.origin;
            }
            else if (whence == SEEK_END)
            {
                const auto total = stream.getTotalLength();

                if (total < 0)
                    return -1;

                base = total - self.origin;
            }
            else if (whence != SEEK_SET)
            {
                return -1;
            }

            const auto target = base + offset;

            if (target < 0 || ! stream.setPosition (self.origin + target))
                return -1;

            return (off_t) (stream.getPosition() - self.origin);
        }

        const juce::int64 origin;
        Handle handle;
        std::vector<float> pending; // interleaved frames decoded but not yet given out
        size_t pendingStart = 0;
        mpg123_frameinfo2 first {};
        off_t expectedPosition = 0;
        int confirmed = 0;
        bool notAStream = false;
        bool finished = false;
    };
}

//==============================================================================
Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (mp3FormatName, ".mp3") {}

Mpg123AudioFormat::~Mpg123AudioFormat() {}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()  { return {}; }
bool Mpg123AudioFormat::canDoStereo()                        { return true; }
bool Mpg123AudioFormat::canDoMono()                          { return true; }
bool Mpg123AudioFormat::isCompressed()                       { return true; }

std::unique_ptr<SequentialReader> Mpg123AudioFormat::open (juce::InputStream& stream)
{
    return SequentialReader::openOver<Mpg123Reader> (stream);
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (auto reader = open (*sourceStream))
        return reader.release();

    const std::unique_ptr<juce::InputStream> refusedStream (deleteStreamIfOpeningFails ? sourceStream : nullptr);
    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
