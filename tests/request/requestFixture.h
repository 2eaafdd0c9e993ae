/*
 * Builds eight fake learners that share one log, wraps each channel in a channelParams that sees
 * all eight learners and one shared channelGroups of 8, and sets channelCount to match. Tests then
 * send XML through web or panel, which check the return code against `expected` (0 by default) and
 * return the answer text. `context` is the state every request of a test reads and changes.
 */
#pragma once

#include "channels/fakeLearner.h"
#include "request/requestContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A request context over eight channels whose learners hold plain values
// and report fixed readings (channel c: peak 100 + c, noise 200 + c,
// activity 300 + c and 400 + c; band b: 1000 + 10c + b ...).
class RequestTest : public ::testing::Test {
protected:
    RequestTest()
    {
        auto groups = std::make_shared<channelGroups>(8);
        std::vector<std::shared_ptr<zelLearn_i>> all;
        for (int c = 0; c < 8; ++c) {
            learners.push_back(std::make_shared<fakeLearner>(c, log));
            all.push_back(learners.back());
        }
        for (uint32_t c = 0; c < 8; ++c)
            context.channels.push_back(std::make_shared<channelParams>(c, all, groups));
        context.channelCount = 8;
    }
    // Uses the same context as panel, so a setting sent one way shows in the other's answers.
    std::string web(const std::string& request, int expected = 0)
    {
        std::string out;
        EXPECT_EQ(context.webRequest(request, out), expected) << request;
        return out;
    }
    std::string panel(const std::string& request, int expected = 0)
    {
        std::string out;
        EXPECT_EQ(context.panelRequest(request, out), expected) << request;
        return out;
    }
    // Appends the digit to fixed prefixes, so for c = 2 it gives activ 302.00 402.00 and power
    // 202.00 202.00.
    static std::string channelAnswer(int c)
    {
        std::string n = std::to_string(c);
        return "<activ>30" + n + ".00 40" + n + ".00</activ><power>20" + n + ".00 20" + n + ".00</power>";
    }

    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::shared_ptr<fakeLearner>> learners;
    requestContext context;
};
