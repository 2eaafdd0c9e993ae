/*
 * A controller forwards the on switch and DSP-active state to the process it was built with, and
 * on destruction removes itself from that process's set; reset just runs update, empty here.
 */
#include "zelaccel/zelController_i.h"

#include "zelaccel/zelProcess_i.h"

zelController_i::zelController_i(std::shared_ptr<zelProcess_i> process)
    : attachedProcess(std::move(process))
{
}

zelController_i::~zelController_i()
{
    attachedProcess->removeController(this);
}

double zelController_i::setOn(double v)
{
    attachedProcess->setOn(v);
    return attachedProcess->getOn();
}

double zelController_i::getOn()
{
    return attachedProcess->getOn();
}

double zelController_i::getDspActive()
{
    return attachedProcess->getDspActive();
}

void zelController_i::reset()
{
    update();
}

void zelController_i::update()
{
}
