// A channel's process object and the controller base that forwards to it.
#include "design/designRecord.h"
#include "switchCases.h"
#include "zelaccel/zelController_i.h"
#include "zelaccel/zelProcess_c.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// The design record is shared between threads, so it is changed only under designMutex; it also
// outlives each test, so tests that change globalOn set 1.0 again.
void setGlobalOn(double v)
{
    std::lock_guard lock(designMutex);
    designRecord().globalOn = v;
}

class countingController : public zelController_i {
public:
    using zelController_i::zelController_i;
    // Counts update calls, so reset can be seen to run update.
    void update() override { ++updates; }
    int updates = 0;
};

TEST(ChannelProcess, SwitchesAreKeptBetweenZeroAndOne)
{
    const struct {
        double set, kept;
    } cases[] = {{2.5, 1.0}, {1.0, 1.0}, {0.3, 0.3}, {0.0, 0.0}, {-1.0, 0.0}, {-0.0, 0.0}};
    zelProcess_c process(40);
    for (const auto& c : cases) {
        process.setOn(c.set);
        process.setLearn(c.set);
        EXPECT_EQ(process.getOn(), c.kept) << c.set;
        EXPECT_EQ(process.getLearn(), c.kept) << c.set;
    }
}

TEST(ChannelProcess, BandValuesAreSharedWithTheirViews)
{
    zelProcess_c process(40);
    process.setScale(3, 4.0);
    process.setWeight(39, 0.5);
    process.setAux(7, -2.0);
    EXPECT_EQ(process.scales()[3], 4.0);
    EXPECT_EQ(process.weights()[39], 0.5);
    EXPECT_EQ(process.getAux(7), -2.0);

    // scales() and weights() give access to the stored values themselves: writing through them
    // changes what getScale and getWeight read.
    process.scales()[4] = 9.0;
    process.weights()[0] = 0.25;
    EXPECT_EQ(process.getScale(4), 9.0);
    EXPECT_EQ(process.getWeight(0), 0.25);

    process.fillScales(1.5);
    process.fillWeights(-1.0);
    EXPECT_EQ(process.scales(), std::vector<double>(40, 1.5));
    EXPECT_EQ(process.weights(), std::vector<double>(40, -1.0));
}

TEST(ChannelProcess, DspIsActiveOnlyWhenTheChannelAndGlobalSwitchAreOn)
{
    auto process = std::make_shared<zelProcess_c>(40);
    countingController controller(process);
    for (const switchCase& c : switchCases) {
        setGlobalOn(c.globalOn);
        process->setOn(c.on);
        EXPECT_EQ(process->getDspActive(), c.active ? 1.0 : 0.0) << c.on << " " << c.globalOn;
        // The controller reports its process's value.
        EXPECT_EQ(controller.getDspActive(), c.active ? 1.0 : 0.0);
    }
    // Restores the global switch for later tests in this process.
    setGlobalOn(1.0);
}

TEST(ChannelProcess, ControllersAreHeldOnceInAddressOrder)
{
    auto process = std::make_shared<zelProcess_c>(40);
    std::vector<std::shared_ptr<countingController>> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(std::make_shared<countingController>(process));

    for (const auto& c : made)
        process->addController(c);
    // A second add of the same controller is ignored.
    process->addController(made[2]);
    EXPECT_EQ(process->getControllers().size(), 4u);
    // use_count 2: the `made` vector and the process's single copy.
    EXPECT_EQ(made[2].use_count(), 2) << "a repeated registration keeps no second reference";

    // nullptr compares below any controller address, so the first check passes and each later one
    // checks ascending addresses.
    const zelController_i* previous = nullptr;
    for (const auto& c : process->getControllers()) {
        EXPECT_LT(previous, c.get());
        previous = c.get();
    }

    countingController stranger(process);
    // Removing a controller that was never added leaves the list as it was.
    process->removeController(&stranger);
    EXPECT_EQ(process->getControllers().size(), 4u);

    for (const auto& c : made)
        process->removeController(c.get());
    EXPECT_TRUE(process->getControllers().empty());
}

TEST(ChannelProcess, RemovingTheLastReferenceToAControllerIsSafe)
{
    // The controller's destructor calls back into removeController while the
    // process is still removing it.
    auto process = std::make_shared<zelProcess_c>(40);
    auto controller = std::make_shared<countingController>(process);
    zelController_i* raw = controller.get();
    process->addController(std::move(controller));
    // 2: the local handle and the reference the controller keeps to its process.
    EXPECT_EQ(process.use_count(), 2);

    process->removeController(raw);
    EXPECT_TRUE(process->getControllers().empty());
    EXPECT_EQ(process.use_count(), 1) << "the controller is gone and has released the process";
}

TEST(Controller, ForwardsTheSwitchToItsProcessAndResetRunsUpdate)
{
    auto process = std::make_shared<zelProcess_c>(40);
    countingController controller(process);

    EXPECT_EQ(controller.setOn(0.5), 0.5);
    EXPECT_EQ(process->getOn(), 0.5);
    // setOn returns the kept value, here 3.0 clamped to 1.0.
    EXPECT_EQ(controller.setOn(3.0), 1.0);
    process->setOn(0.0);
    EXPECT_EQ(controller.getOn(), 0.0);

    controller.reset();
    EXPECT_EQ(controller.updates, 1);
}

}  // namespace
