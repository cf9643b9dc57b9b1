/*
 * Reads a regular file through a descriptor with positioned reads. The constructor checks the path
 * and then the open descriptor, and fixes the length at the size seen then. read() loops until the
 * bytes wanted arrive, the stop flag is set or a read fails. A failure marks the stream ended and
 * the control failed, after which isExhausted() is true.
 */
#include "engine/SafeFileInputStream.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool isRegularFile (const struct stat& info) { return S_ISREG (info.st_mode); }
}

SafeFileInputStream::SafeFileInputStream (const juce::File& file, ReadControl& readControl)
    : control (readControl)
{
    const auto path = file.getFullPathName().toRawUTF8();
    struct stat info {};

    // Checked before opening too: opening some devices has effects of its own.
    if (::stat (path, &info) != 0 || ! isRegularFile (info))
        return;

    // O_NONBLOCK keeps the open from waiting if the path became a pipe or device after the stat;
    // the fstat below then refuses it.
    const auto opened = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (opened < 0)
        return;

    if (::fstat (opened, &info) != 0 || ! isRegularFile (info))
    {
        ::close (opened);
        return;
    }

    descriptor = opened;
    length = (juce::int64) info.st_size;
}

SafeFileInputStream::~SafeFileInputStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 SafeFileInputStream::getTotalLength()
{
    return length;
}

bool SafeFileInputStream::isExhausted()
{
    // A stop request makes the stream exhausted even while bytes remain.
    return ended || descriptor < 0 || control.stop || position >= length;
}

int SafeFileInputStream::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0 || isExhausted())
        return 0;

    auto* const bytes = static_cast<char*> (destination);
    // Clamped to the bytes left before the length seen at open: with length 100 and position 90, a
    // request for 4096 asks for 10.
    const auto wanted = (size_t) juce::jmin ((juce::int64) maxBytes, length - position);
    size_t done = 0;

    while (done < wanted && ! control.stop)
    {
        // pread takes its own offset, so the descriptor's offset is never moved and the position
        // lives only here.
        const auto result = ::pread (descriptor, bytes + done, wanted - done, (off_t) (position + (juce::int64) done));

        if (result > 0)
        {
            done += (size_t) result;
        }
        else if (! (result < 0 && errno == EINTR))
        {
            // A read error, or the file is shorter than when it was opened.
            ended = true;
            control.failed = true;
            break;
        }
    }

    // Bytes read before a stop or failure still advance the position and are returned.
    position += (juce::int64) done;
    return (int) done;
}

juce::int64 SafeFileInputStream::getPosition()
{
    return position;
}

bool SafeFileInputStream::setPosition (juce::int64 newPosition)
{
    position = juce::jmax ((juce::int64) 0, newPosition);
    // A negative position is clamped to 0 and reported as failure; a position past the length is
    // kept, and the stream then reads as exhausted.
    return position == newPosition;
}
