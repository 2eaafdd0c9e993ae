#pragma once

#include "learn/zelLearn_i.h"
#include "zelaccel/zelProcess_c.h"

#include <memory>
#include <string>
#include <vector>

// A learner that keeps its settings as plain values, unclamped, and writes
// every setter call, with its channel, into a shared log. It has no ranges
// of its own, so that a clamp a test sees is the code's under test (the real
// learner's ranges are tested with the real learner).
class fakeLearner : public zelLearn_i {
public:
    fakeLearner(int channel, std::shared_ptr<std::vector<std::string>> log)
        : zelLearn_i(std::make_shared<zelProcess_c>(40)), channel(channel), log(std::move(log))
    {
    }

    double setOn(double v) override { note("setOn", v); return on = v; }
    double getOn() override { return on; }
    double getDspActive() override { return on; }
    void setLearn(double v) override { note("setLearn", v); learn = v; }
    double getLearn() override { return learn; }
    double setBias(double dB) override { note("setBias", dB); return bias = dB; }
    double getBias() override { return bias; }
    double setAtten(double dB) override { note("setAtten", dB); return atten = dB; }
    double getAtten() override { return atten; }
    double setBandBias(int g, double dB) override
    {
        note("setBandBias" + std::to_string(g), dB);
        return bandBias[g] = dB;
    }
    double getBandBias(int g) override { return bandBias[g]; }
    double setBandAtten(int g, double dB) override
    {
        note("setBandAtten" + std::to_string(g), dB);
        return bandAtten[g] = dB;
    }
    double getBandAtten(int g) override { return bandAtten[g]; }

    double getLevelPeak() override { return 100 + channel; }
    double getNoiseLevel() override { return 200 + channel; }
    double getActivityMin() override { return 300 + channel; }
    double getActivityMedian() override { return 400 + channel; }
    double getBandLevelPeak(int g) override { return 1000 + 10 * channel + g; }
    double getBandNoiseLevel(int g) override { return 2000 + 10 * channel + g; }
    double getBandActivityMin(int g) override { return 3000 + 10 * channel + g; }
    double getBandActivityMedian(int g) override { return 4000 + 10 * channel + g; }

    const std::vector<LearnedStats>& getLearnedData() override { return data; }
    void setLearnedData(const std::vector<LearnedStats>& v) override { note("setLearnedData", v.size()); data = v; }
    void restartLearning() override { note("restartLearning", 0); }

    int channel;
    double on = 1.0, learn = 1.0, bias = 0.0, atten = -20.0;
    double bandBias[6] = {};
    double bandAtten[6] = {-20, -20, -20, -20, -20, -20};
    std::vector<LearnedStats> data;

private:
    void note(const std::string& op, double v)
    {
        log->push_back(std::to_string(channel) + " " + op + " " + std::to_string(v));
    }
    std::shared_ptr<std::vector<std::string>> log;
};
