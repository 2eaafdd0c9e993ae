#pragma once
// The software and the model of the DSP in one process, one block at a time
// and without threads, so that runs are repeatable: the model reads the words
// the real processor wrote into the sandbox's register space, and the
// processor reads the measurements the model put there.
#include "dspModel.h"
#include "dspRegisters.h"
#include "learn/zelLearn.h"
#include "support/registerAddresses.h"
#include "zelaccel/zelProcess_i.h"
#include "zelaccel/zelProcessor_c.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

class unitInOneProcess {
public:
    // With learners (-20 dB attenuation, 0 dB bias, learning on, as the
    // application starts them), or without: then every weight stays 0 and
    // every gain 1.
    explicit unitInOneProcess(bool withLearners)
        : memFd(open("/dev/mem", O_RDWR)), registers(memFd),
          processor(fpgasim::bands, fpgasim::sampleRate, fpgasim::channels, testRegisters::base)
    {
        if (withLearners)
            for (unsigned c = 0; c < fpgasim::channels; ++c) {
                learners.push_back(createLearner(fpgasim::bands, processor.get_zelProcess(c)));
                learners[c]->setAtten(-20.0);
                learners[c]->setBias(0.0);
                learners[c]->setLearn(1.0);
            }
        processor.initialise();
    }
    ~unitInOneProcess()
    {
        // Learner and process hold each other: undo the registration.
        for (unsigned c = 0; c < learners.size(); ++c)
            processor.get_zelProcess(c)->removeController(learners[c].get());
        close(memFd);
    }

    // One learn block: in and out interleaved, blockSamples × channels.
    void step(const float* in, float* out)
    {
        registers.loadModel(model);
        model.processBlock(in, out, measurement);
        registers.writeMeasurement(measurement);
        processor.processBlock();
    }

    int memFd;
    fpgasim::DspRegisters registers;
    fpgasim::DspModel model;
    fpgasim::BlockMeasurement measurement {};
    zelProcessor_c<2> processor;
    std::vector<std::shared_ptr<zelLearn_c>> learners;
};
