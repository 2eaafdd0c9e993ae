#pragma once

#include "learn/learnerFixture.h"
#include "request/requestContext.h"

#include <array>
#include <memory>

// A request context over eight real learners on the 48 kHz design, filled as
// the control model fills it, with nothing of the unit's hardware: for fuzz
// targets and benchmarks.
struct liveContext {
    std::array<learnerChannel, 8> learners;
    requestContext context;

    liveContext()
    {
        std::vector<std::shared_ptr<zelLearn_i>> list;
        for (learnerChannel& l : learners)
            list.push_back(l.learner);
        auto groups = std::make_shared<channelGroups>(8);
        for (uint32_t c = 0; c < 8; ++c)
            context.channels.push_back(std::make_shared<channelParams>(c, list, groups));
        context.channelCount = 8;
    }
};
