// The filter-bank design record: one process-wide object, reached through
// designRecord() with designMutex held, that holds the filter bank for the
// current sample rate (zelFilterBank_t), the global switches globalLearn and
// globalOn, fallbackMode, and the network settings with the web credentials
// (zelNetworking), whose construction starts the DHCP lease watcher.
//
// Readers: the processor (numBiquads, learnblocksize, Pbq, pmix, Sbq,
// release, globalOn), the learners (lcoeff, priors, scalars, activityDecay,
// globalLearn), the request API (globalOn, globalLearn, fallbackMode, the
// network settings).
#pragma once

#include "design/filterBank.h"
#include "realtime/piMutex.h"

#include <cstdint>
#include <memory>
#include <mutex>

class zelNetworking;

// What processing reads from the record under designMutex: the filter bank
// and the global switches. The learners and channel processes are handed the
// record's; their tests hand them one of their own.
struct zelDesignState_t : zelFilterBank_t {
    double globalLearn = 1.0;  // global learning switch
    double globalOn = 1.0;     // global processing switch
};

// The process-wide record. Created on first use by designRecord(), destroyed
// at process exit, which stops the network watcher.
class zelDesign_t : public zelDesignState_t {
public:
    zelDesign_t(const zelDesign_t&) = delete;
    zelDesign_t& operator=(const zelDesign_t&) = delete;
    ~zelDesign_t();

    // The network settings and the web credentials.
    zelNetworking& networking() { return *network; }

    std::int32_t fallbackMode = 0;  // 1 when the system runs its fallback image

private:
    // Starts the network watcher and reads "/etc/hostname" for the
    // fallback-image mark.
    zelDesign_t();
    friend zelDesign_t& designRecord();

    std::unique_ptr<zelNetworking> network;
};

// Guards every use of the design record, the accessor call included. The
// processing thread takes it every cycle, hence priority inheritance.
extern zel::piMutex designMutex;

// The design record; created on first use (thread-safe, once).
zelDesign_t& designRecord();
