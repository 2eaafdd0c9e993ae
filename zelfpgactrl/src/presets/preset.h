#pragma once

#include "presets/presetFile.h"
#include "zelchannelctrl/channelParams.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The preset store: snapshots of every channel's settings, grouping and
// learned data, one XML file per slot on the flash partition mounted at
// /mnt/fs. Slots 0..99 are the user's, 100 is the autosave slot that the
// unit recalls at start-up. Numbers above 100 are ignored.
//
// Every operation except construction expects presetMutex to be held (taken
// under requestMutex, never together with designMutex).
class preset {
public:
    using clock = std::chrono::steady_clock;

    static constexpr unsigned slots = presetSlots;
    static constexpr unsigned autosaveSlot = 100;
    static constexpr clock::duration autosavePause = std::chrono::seconds(5);

    // Loads the names, leaves autosave off until applyBootMode, allows the
    // first autosave 5 s from now and recalls the autosave slot. `now` is the
    // monotonic clock (replaceable for tests).
    explicit preset(std::vector<std::shared_ptr<channelParams>> channels,
                    std::function<clock::time_point()> now = clock::now);

    void loadNames();
    std::string getPresetName(unsigned n) const;
    // A name that is not a display name (displayName.h) is refused; the file
    // is not touched.
    std::string setPresetName(unsigned n, const std::string& text);
    // Writes the name held for n into preset file n, if that file parses.
    bool renameFile(unsigned n);
    // Writes preset file n from the channels; true once the whole file is
    // in place.
    bool store(unsigned n);
    // False when slot n holds no preset: nothing changed.
    bool recall(unsigned n);
    void deletePreset(unsigned n);
    void resetToDefaults();
    // 0 recalls the autosave slot, 1 resets to defaults, 2 (and above)
    // recalls preset 0; autosave is on from then on.
    void applyBootMode(unsigned mode);
    // Stores the autosave slot if autosave is on and the last one is 5 s
    // past; true when it was written (false keeps the change pending).
    bool autosave();
    // Packs every preset file into /home/root/presetdump.bin and publishes a
    // copy in the web server's directory; false (and neither copy left)
    // when there is nothing to pack or tar fails.
    bool packDump();
    // Replaces every preset with those of an uploaded archive (a data URL:
    // base64 of a gzip'd tar of P0..P100). An upload that is not exactly that
    // changes nothing and gives false.
    bool restoreDump(const std::string& upload);

    bool autosaveOn() const { return autosaveEnabled; }
    // Why the last renameFile, store, autosave or restoreDump wrote nothing:
    // the errno of the write that failed (ENOSPC: the flash is full), EINVAL
    // for an upload that is not a preset archive, 0 when nothing failed.
    int lastFailure() const { return failure; }

    std::mutex presetMutex;

private:
    std::array<std::string, slots> names;
    bool autosaveEnabled = false;
    int failure = 0;
    clock::time_point nextAutosave;
    std::vector<std::shared_ptr<channelParams>> channels;
    std::function<clock::time_point()> now;
};

// The shell commands that create the mount point and mount the preset
// partition at /mnt/fs; run once, before the first store is created.
void mountPresetPartition();
