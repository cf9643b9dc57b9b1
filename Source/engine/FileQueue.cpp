/*
 * Keeps the list of files to convert under one lock and reports changes to listeners through a
 * single async update. Dropped paths go through addFiles and addFile, which check extension,
 * regular-file status and duplicate path before appending an item whose output name comes from
 * getConvertedFileName. A user change sets userChangePending so the next delivery runs at once.
 * push and pop only trigger the update, so their changes wait for the spaced delivery.
 */
#include "engine/FileQueue.h"

#include "engine/InputFormats.h"

#include <filesystem>

namespace
{
    constexpr int maxOutputNameLength = 8;

    // Characters that never appear in an output name.
    const juce::String removedCharacters { " \"*+,/:;<=>?.\\[]|" };

    /** A regular file, or a link to one. existsAsFile() also holds for a named pipe or a device,
        whose reading would block the worker or never end. */
    bool isRegularFile (const juce::File& file)
    {
        std::error_code error;
        // The error_code overload returns false instead of throwing when the path cannot be
        // examined, so such a file is skipped. u8path reads the JUCE path as UTF-8, so non-ASCII
        // names are found.
        return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
    }
}

void FileQueue::addFiles (const juce::StringArray& paths)
{
    for (const auto& path : paths)
    {
        const juce::File file (path);

        if (file.isDirectory())
        {
            // noCycles: a link back to the folder itself or to a parent would otherwise make the
            // walk endless. Files reached through links are still found.
            const auto entries = file.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                      juce::File::FollowSymlinks::noCycles);
            // Folders are listed too; addFile rejects them because a folder is not a regular file,
            // even one named with an audio extension.
            for (const auto& entry : entries)
                addFile (entry);
        }
        else
        {
            addFile (path);
        }
    }
}

bool FileQueue::hasInputFormatExtension (const juce::File& file)
{
    // A fresh manager is built on each call, so the accepted extensions are exactly those that
    // registerInputFormats adds.
    juce::AudioFormatManager formats;
    registerInputFormats (formats);

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        for (const auto& extension : formats.getKnownFormat (i)->getFileExtensions())
            if (file.hasFileExtension (extension))
                return true;

    return false;
}

void FileQueue::addFile (const juce::File& file)
{
    // A file that fails either test is dropped without notifying anyone.
    if (! hasInputFormatExtension (file) || ! isRegularFile (file))
        return;

    const auto path = file.getFullPathName();

    {
        const juce::ScopedLock sl (lock);

        // Paths are compared as exact strings, so only an identical full path counts as a
        // duplicate.
        for (const auto& item : items)
            if (item.first == path)
                return;

        items.add ({ path, getConvertedFileName (file) });
    }

    notifyUserChange();
}

void FileQueue::addFile (const juce::String& path)
{
    addFile (juce::File (path));
}

void FileQueue::push (Item item)
{
    {
        const juce::ScopedLock sl (lock);
        items.add (std::move (item));
    }

    // No user-change flag is set, so this change goes through the spaced delivery.
    triggerAsyncUpdate();
}

FileQueue::Item FileQueue::pop()
{
    Item front;

    {
        const juce::ScopedLock sl (lock);

        // An empty queue returns a default pair and triggers no update.
        if (items.isEmpty())
            return {};

        front = items.getFirst();
        items.remove (0);
    }

    triggerAsyncUpdate();
    return front;
}

int FileQueue::size() const
{
    const juce::ScopedLock sl (lock);
    return items.size();
}

void FileQueue::clear()
{
    {
        const juce::ScopedLock sl (lock);
        items.clear();
    }

    notifyUserChange();
}

void FileQueue::removeFile (const int& row)
{
    {
        const juce::ScopedLock sl (lock);

        // An out-of-range row removes nothing, but listeners are still notified.
        if (juce::isPositiveAndBelow (row, items.size()))
            items.remove (row);
    }

    notifyUserChange();
}

void FileQueue::changeNewFileName (int row, const juce::String& newName)
{
    {
        const juce::ScopedLock sl (lock);

        // Unlike removeFile, an out-of-range row returns here without notifying.
        if (! juce::isPositiveAndBelow (row, items.size()))
            return;

        items.getReference (row).second = getConvertedFileName (newName);
    }

    notifyUserChange();
}

juce::String FileQueue::getNewFile (int row) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (row, items.size()) ? items.getReference (row).second
                                                        : juce::String();
}

juce::String FileQueue::getOriginalFileName (int row) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (row, items.size()) ? juce::File (items.getReference (row).first).getFileName()
                                                        : juce::String();
}

juce::String FileQueue::getConvertedFileName (const juce::String& text)
{
    // Example: "Kick Drum.01" loses its space and dot to become "KickDrum01", and the first 8
    // characters give "KickDrum".
    return text.removeCharacters (removedCharacters).substring (0, maxOutputNameLength);
}

juce::String FileQueue::getConvertedFileName (const juce::File& file)
{
    return file.exists() ? getConvertedFileName (file.getFileNameWithoutExtension()) : juce::String();
}

void FileQueue::addListener (FileQueueListener* listener)
{
    // Null pointers and repeated registrations are ignored.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void FileQueue::removeListener (FileQueueListener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void FileQueue::removeAllListeners()
{
    listeners.clear();
}

void FileQueue::updateListeners()
{
    // Last registered first; a listener may shrink the list while we walk it.
    for (int i = listeners.size(); --i >= 0;)
    {
        // After a callback removes listeners, i drops to the last index that still exists. With
        // three listeners, if the one at index 2 removes two, the next pass takes i = 1 and clamps
        // it to 0.
        i = juce::jmin (i, listeners.size() - 1);

        if (i < 0)
            break;

        listeners.getUnchecked (i)->filesChanged (this);
    }
}

void FileQueue::notifyUserChange()
{
    // The flag is set before the trigger, so the delivery that follows sees it.
    userChangePending = true;
    triggerAsyncUpdate();
}

// exchange reads and clears the flag in one step. A user change made after that sets the flag
// again and triggers another update.
void FileQueue::handleAsyncUpdate()
{
    // What the user did shows at once; what a run does, every few milliseconds.
    if (userChangePending.exchange (false))
        delivery.callNow();
    else
        delivery.request();
}
