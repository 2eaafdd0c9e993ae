/*
 * Forwards one channel's settings and readings to per-channel learners. Setters go through
 * forGroup, which asks the shared group table for this channel's run and applies the change to
 * every learner in it; getters and learned-data calls use only this channel's learner. link
 * rewrites the table first, then copies one learner's settings across the new group.
 */
#include "zelchannelctrl/channelParams.h"

#include "zelchannelctrl/displayName.h"

#include <cassert>
#include <utility>

namespace {

// Learners hold switches as doubles; the getters below treat any nonzero value as true.
double asValue(bool b)
{
    return b ? 1.0 : 0.0;
}

void checkBand(int band)
{
    // Band groups run 0 to 5; the void cast below keeps band used when assertions are compiled
    // out.
    assert(band >= 0 && band < channelParams::bandGroups);
    (void)band;
}

}  // namespace

// The default name is 1-based: index 0 is named "Channel 1". The asserts require one learner per
// channel of the group table, and this channel among them.
channelParams::channelParams(std::uint32_t index,
                             std::vector<std::shared_ptr<zelLearn_i>> learners,
                             std::shared_ptr<channelGroups> groups)
    : index(index),
      name("Channel " + std::to_string(index + 1)),
      groups(std::move(groups)),
      learners(std::move(learners))
{
    assert(this->groups);
    assert(this->learners.size() == this->groups->channelCount());
    assert(index < this->learners.size());
}

zelLearn_i& channelParams::own()
{
    return *learners[index];
}

template <typename F>
void channelParams::forGroup(F f)
{
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // Bounds are fetched on each call, so a link or unlink made through any channel is seen at
    // once.
    groups->groupBounds(index, first, last);
    for (std::uint32_t c = first; c <= last; ++c)
        f(*learners[c]);
}

std::string channelParams::getName() const
{
    return name;
}

std::string channelParams::setName(const std::string& newName)
{
    // A refused name leaves the old one in place; the caller tells which by the returned name.
    if (isDisplayName(newName))
        name = newName;
    return name;
}

bool channelParams::setOn(bool on)
{
    forGroup([on](zelLearn_i& l) { l.setOn(asValue(on)); });
    return getOn();
}

bool channelParams::getOn()
{
    return own().getOn() != 0.0;
}

bool channelParams::getDspActive()
{
    return own().getDspActive() != 0.0;
}

bool channelParams::setLearn(bool learn)
{
    forGroup([learn](zelLearn_i& l) { l.setLearn(asValue(learn)); });
    return getLearn();
}

bool channelParams::getLearn()
{
    return own().getLearn() != 0.0;
}

double channelParams::setBias(double dB)
{
    forGroup([dB](zelLearn_i& l) { l.setBias(dB); });
    return own().getBias();
}

double channelParams::adjustBias(double delta)
{
    // Every group member gets this channel's value plus delta, not its own: with this bias at 3
    // and a member's at 5, adjustBias(-1) leaves both at 2.
    return setBias(own().getBias() + delta);
}

double channelParams::getBias()
{
    return own().getBias();
}

double channelParams::setAtten(double dB)
{
    forGroup([dB](zelLearn_i& l) { l.setAtten(dB); });
    return own().getAtten();
}

double channelParams::adjustAtten(double delta)
{
    return setAtten(own().getAtten() + delta);
}

double channelParams::getAtten()
{
    return own().getAtten();
}

double channelParams::setBandBias(int band, double dB)
{
    checkBand(band);
    forGroup([band, dB](zelLearn_i& l) { l.setBandBias(band, dB); });
    return own().getBandBias(band);
}

double channelParams::adjustBandBias(int band, double delta)
{
    // Checked here as well, because the band is read from the learner before setBandBias checks
    // it.
    checkBand(band);
    return setBandBias(band, own().getBandBias(band) + delta);
}

double channelParams::getBandBias(int band)
{
    checkBand(band);
    return own().getBandBias(band);
}

double channelParams::setBandAtten(int band, double dB)
{
    checkBand(band);
    forGroup([band, dB](zelLearn_i& l) { l.setBandAtten(band, dB); });
    return own().getBandAtten(band);
}

double channelParams::adjustBandAtten(int band, double delta)
{
    checkBand(band);
    return setBandAtten(band, own().getBandAtten(band) + delta);
}

double channelParams::getBandAtten(int band)
{
    checkBand(band);
    return own().getBandAtten(band);
}

double channelParams::getLevelPeak()
{
    return own().getLevelPeak();
}

double channelParams::getNoiseLevel()
{
    return own().getNoiseLevel();
}

double channelParams::getActivityMin()
{
    return own().getActivityMin();
}

double channelParams::getActivityMedian()
{
    return own().getActivityMedian();
}

double channelParams::getBandLevelPeak(int band)
{
    checkBand(band);
    return own().getBandLevelPeak(band);
}

double channelParams::getBandNoiseLevel(int band)
{
    checkBand(band);
    return own().getBandNoiseLevel(band);
}

double channelParams::getBandActivityMin(int band)
{
    checkBand(band);
    return own().getBandActivityMin(band);
}

double channelParams::getBandActivityMedian(int band)
{
    checkBand(band);
    return own().getBandActivityMedian(band);
}

std::vector<LearnedStats> channelParams::getLearnedData()
{
    // Only this channel's statistics; grouping does not share learned data.
    return own().getLearnedData();
}

void channelParams::setLearnedData(const std::vector<LearnedStats>& data)
{
    own().setLearnedData(data);
}

void channelParams::restartLearning()
{
    own().restartLearning();
}

std::uint8_t channelParams::groupBounds(std::uint32_t& first, std::uint32_t& last) const
{
    return groups->groupBounds(index, first, last);
}

void channelParams::link(std::uint32_t first, std::uint32_t last)
{
    // The table changes first so that forGroup below spans the joined group, including channels
    // that followed last in its old group.
    groups->addGrouping(first, last);

    // All values are captured from channel first before any write, then written to every member,
    // first included; learn and on are copied as the stored doubles.
    zelLearn_i& source = *learners[first];
    const double atten = source.getAtten();
    const double bias = source.getBias();
    const double learn = source.getLearn();
    const double on = source.getOn();
    double bandBias[bandGroups];
    double bandAtten[bandGroups];
    for (int b = 0; b < bandGroups; ++b) {
        bandBias[b] = source.getBandBias(b);
        bandAtten[b] = source.getBandAtten(b);
    }

    // forGroup uses this object's channel, so this must be channel first or another member of the
    // new group.
    forGroup([&](zelLearn_i& l) {
        l.setAtten(atten);
        l.setBias(bias);
        l.setLearn(learn);
        l.setOn(on);
        for (int b = 0; b < bandGroups; ++b) {
            l.setBandBias(b, bandBias[b]);
            l.setBandAtten(b, bandAtten[b]);
        }
    });
}

void channelParams::unlink(std::uint32_t startIdx, std::uint32_t endIdx)
{
    // Only the table changes; learners keep their values, so the split channels start out with the
    // group's settings.
    groups->removeGrouping(startIdx, endIdx);
}
