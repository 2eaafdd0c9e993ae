/*
 * Keeps the 101 slot names in memory and moves settings between the channels and preset files on
 * the flash. Writes go through replaceFileDurably, and failure is set from errno straight after.
 * Reads go through readPresetFile and parsePreset, so a missing or unparsable file reads as an
 * empty slot. The autosave slot is stored at most once per autosavePause, and only after
 * applyBootMode has turned autosave on.
 */
#include "presets/preset.h"

#include "fileio/durableFile.h"
#include "presets/presetDocument.h"
#include "presets/presetDump.h"
#include "presets/presetFile.h"
#include "presets/presetPaths.h"
#include "process/runAndWait.h"
#include "zelchannelctrl/displayName.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string filePath(unsigned n)
{
    // Slot 7 gives "/mnt/fs/P7".
    return std::string(presetDirectory) + "/" + presetFileName(n);
}

// A shell command that ran and exited 0.
bool succeeded(int status)
{
    // A status of -1 means the command could not be run; a command killed by a signal also counts
    // as failed.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void mountPresetPartition()
{
    // Results ignored: a partition that is already mounted stays mounted.
    (void)std::system("mkdir -p /mnt/fs");
    (void)std::system("mount -t jffs2 /dev/mtdblock4 /mnt/fs");
}

preset::preset(std::vector<std::shared_ptr<channelParams>> channels, std::function<clock::time_point()> now)
    : channels(std::move(channels)),
      now(std::move(now))
{
    loadNames();
    // this->now is used because the parameter of the same name has already been moved into the
    // member.
    nextAutosave = this->now() + autosavePause;
    recall(autosaveSlot);
}

void preset::loadNames()
{
    for (unsigned n = 0; n < slots; ++n) {
        tinyxml2::XMLDocument doc;
        // Each slot gets a fresh document; a missing, unparsable or badly named file leaves its
        // name empty.
        names[n] = presetName(parsePreset(doc, readPresetFile(filePath(n))));
    }
}

std::string preset::getPresetName(unsigned n) const
{
    return n < slots ? names[n] : std::string();
}

std::string preset::setPresetName(unsigned n, const std::string& text)
{
    if (n >= slots)
        return std::string();
    if (isDisplayName(text))
        names[n] = text;
    // The name held is returned either way, so a refused text gives back the old one.
    return names[n];
}

bool preset::renameFile(unsigned n)
{
    // Cleared first, so an out-of-range slot or an unparsable file returns false with failure 0.
    failure = 0;
    if (n >= slots)
        return false;
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = parsePreset(doc, readPresetFile(filePath(n)));
    if (!root)
        return false;
    tinyxml2::XMLElement* presetElement = root->FirstChildElement("preset");
    tinyxml2::XMLElement* name = presetElement ? presetElement->FirstChildElement("name") : nullptr;
    // Only the name's text changes; a file without a name element is written back as it was.
    if (name)
        name->SetText(names[n].c_str());
    const bool written = replaceFileDurably(presetDirectory, presetFileName(n), printPreset(doc));
    failure = written ? 0 : errno;
    return written;
}

bool preset::store(unsigned n)
{
    failure = 0;
    if (n >= slots)
        return false;
    // Slot 3 without a name is stored as "Preset 3" and keeps that name even if the write fails.
    if (names[n].empty())
        names[n] = "Preset " + std::to_string(n);
    const bool written = replaceFileDurably(presetDirectory, presetFileName(n), presetText(n, names[n], channels));
    failure = written ? 0 : errno;
    return written;
}

bool preset::recall(unsigned n)
{
    if (n >= slots)
        return false;
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = parsePreset(doc, readPresetFile(filePath(n)));
    if (!root)
        return false;
    applyPreset(root, channels);
    return true;
}

void preset::deletePreset(unsigned n)
{
    if (n >= slots)
        return;
    names[n].clear();
    // The name is cleared even when the file could not be removed.
    if (removeFile(presetDirectory, presetFileName(n)))
        syncDirectory(presetDirectory);
}

void preset::resetToDefaults()
{
    for (std::size_t c = 0; c < channels.size(); ++c) {
        channelParams& ch = *channels[c];
        // Each channel is unlinked from its right neighbour; the last one has none.
        if (c + 1 < channels.size())
            ch.unlink(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c + 1));
        ch.setOn(true);
        ch.setLearn(true);
        for (int b = 0; b < channelParams::bandGroups; ++b) {
            ch.setBandAtten(b, -10.0);
            ch.setBandBias(b, 0.0);
        }
    }
}

void preset::applyBootMode(unsigned mode)
{
    autosaveEnabled = true;
    if (mode == 1)
        resetToDefaults();
    else if (mode == 0)
        recall(autosaveSlot);
    else
        recall(0);
}

bool preset::autosave()
{
    failure = 0;
    // Too soon or disabled writes nothing and leaves failure at 0.
    if (now() < nextAutosave || !autosaveEnabled)
        return false;
    const bool stored = store(autosaveSlot);
    // A failed write (full or unwritable flash) is tried again after the
    // same pause, not on every request.
    nextAutosave = now() + autosavePause;
    return stored;
}

bool preset::packDump()
{
    // Neither an old archive nor a half-written one may be published.
    ::unlink(publishedDumpPath);
    ::unlink(dumpPath);
    // Not std::system: a shutdown asked for while the archive is packed must
    // not be lost.
    if (!succeeded(runShellAndWait("cd /mnt/fs && tar -czf /home/root/presetdump.bin ./P*"))) {
        ::unlink(dumpPath);
        return false;
    }
    // Runs from an argument list with no shell; only the tar line needs a shell, to expand the P*
    // pattern.
    if (!succeeded(runAndWait({"cp", "/home/root/presetdump.bin", "/usr/local/var/www/"}))) {
        ::unlink(publishedDumpPath);
        // The archive in /home/root stays; only the half-copied published one is removed.
        return false;
    }
    return true;
}

bool preset::restoreDump(const std::string& upload)
{
    presetArchive archive;
    if (!readUpload(upload, archive)) {
        // The upload is checked before anything is written, so a bad one leaves the flash as it
        // was.
        failure = EINVAL;
        return false;
    }
    // Kept as the last archive, as a download would leave it.
    (void)replaceFileDurably(dumpDirectory, "presetdump.bin", archive.compressed);
    const bool replaced = installPresets(presetDirectory, archive);
    // errno is read right after installPresets, before loadNames can change it.
    failure = replaced ? 0 : errno;
    // The names shown must be those of the files now in place.
    loadNames();
    return replaced;
}
