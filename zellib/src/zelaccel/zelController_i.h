#pragma once

#include <memory>

class zelProcess_i;

// Something attached to one channel's process and called once per
// processing cycle (the channel's noise learner). The switch operations only
// forward to the process; reset and update are what a controller refines.
class zelController_i {
public:
    explicit zelController_i(std::shared_ptr<zelProcess_i> process);
    virtual ~zelController_i();

    zelController_i(const zelController_i&) = delete;
    zelController_i& operator=(const zelController_i&) = delete;

    virtual double setOn(double v);
    virtual double getOn();
    virtual double getDspActive();
    virtual void reset();
    virtual void update();

private:
    const std::shared_ptr<zelProcess_i> attachedProcess;
};
