#include "engine/VorbisReader.h"

#include "engine/VorbisChannelOrder.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace
{
    // The end of a file that holds its last page whole: no page is larger than 65307 bytes.
    constexpr juce::int64 tailBytes = 69632;

    /** The position on the file's last page, when that page belongs to the given stream and
        states one; -1 otherwise. Only the end of the file is read, and the stream is left where
        it stood. */
    juce::int64 lastPosition (juce::InputStream& stream, long serial)
    {
        const auto resume = stream.getPosition();
        const auto total = stream.getTotalLength();

        if (total <= 0)
            return -1;

        const auto start = juce::jmax ((juce::int64) 0, total - tailBytes);
        const auto size = (int) (total - start);

        ogg_sync_state sync;
        ogg_sync_init (&sync);
        auto* const buffer = ogg_sync_buffer (&sync, size);
        const auto got = buffer != nullptr && stream.setPosition (start) ? stream.read (buffer, size) : 0;
        juce::int64 position = -1;

        if (got > 0 && ogg_sync_wrote (&sync, got) == 0)
        {
            ogg_page page;

            // Garbage and cut pages are passed over; each whole page found is checked against its checksum.
            for (int result; (result = ogg_sync_pageout (&sync, &page)) != 0;)
                if (result > 0)
                    position = ogg_page_serialno (&page) == (int) serial ? (juce::int64) ogg_page_granulepos (&page) : -1;
        }

        ogg_sync_clear (&sync);
        stream.setPosition (resume);
        return position;
    }

    /** libvorbisfile on the stream, opened without a seek callback. */
    class VorbisReader final : public SequentialReader
    {
    public:
        explicit VorbisReader (juce::InputStream& stream) : SequentialReader (&stream, "Ogg-Vorbis file") {}

        ~VorbisReader() override
        {
            if (opened)
                ov_clear (&file);
        }

        bool open()
        {
            opened = ov_open_callbacks (input, &file, nullptr, 0, { read, nullptr, nullptr, nullptr }) == 0;
            const auto* const info = opened ? ov_info (&file, -1) : nullptr;

            if (info == nullptr || info->channels <= 0 || info->rate <= 0)
                return false;

            channels = info->channels;
            rate = info->rate;
            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            streamChannelOf = VorbisChannelOrder::streamChannelsInWavOrder (numChannels);
            setStatedLength (lastPosition (*input, ov_serialnumber (&file, -1)));
            return true;
        }

        juce::AudioChannelSet getChannelLayout() override
        {
            return VorbisChannelOrder::wavLayout (numChannels);
        }

    private:
        int decode (float* const* destChannels, int numFrames) override
        {
            while (! finished)
            {
                float** samples = nullptr;
                int link = 0;
                const auto got = ov_read_float (&file, &samples, numFrames, &link);

                // A gap in the stream (a lost or damaged page): the audio goes on after it.
                if (got == OV_HOLE)
                    continue;

                if (got == 0)
                {
                    finished = true;
                    break;
                }

                // An error here is a later part whose headers cannot be read.
                if (got < 0 || ! sameKindOfPart (link))
                {
                    unreadablePart = true;
                    finished = true;
                    break;
                }

                for (size_t channel = 0; channel < streamChannelOf.size(); ++channel)
                    if (destChannels[channel] != nullptr)
                        std::memcpy (destChannels[channel], samples[streamChannelOf[channel]], (size_t) got * sizeof (float));

                return (int) got;
            }

            return 0;
        }

        bool decodedAcceptably() override { return ! unreadablePart; }

        /** True when the part that the audio comes from has the first part's channels and rate. */
        bool sameKindOfPart (int link)
        {
            if (link == currentLink)
                return true;

            currentLink = link;
            const auto* const info = ov_info (&file, -1);
            return info != nullptr && info->channels == channels && info->rate == rate;
        }

        static size_t read (void* destination, size_t size, size_t count, void* data)
        {
            // libvorbisfile takes a read of nothing with errno set for a failed read.
            errno = 0;

            if (size == 0)
                return 0;

            const auto bytes = juce::jmin (size * count, (size_t) INT_MAX);
            return (size_t) juce::jmax (0, static_cast<juce::InputStream*> (data)->read (destination, (int) bytes)) / size;
        }

        OggVorbis_File file {};
        bool opened = false, finished = false, unreadablePart = false;
        int channels = 0, currentLink = 0;
        long rate = 0;
        std::vector<int> streamChannelOf;
    };
}

std::unique_ptr<SequentialReader> openVorbisStream (juce::InputStream& stream)
{
    return SequentialReader::openOver<VorbisReader> (stream);
}
