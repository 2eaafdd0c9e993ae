// Network settings and the web server's login. The settings are changed
// under designMutex; the shell commands that apply them and the user file
// are run after it is released, so processing never waits for them.
#include "design/designRecord.h"
#include "network/networkApply.h"
#include "network/webCredentials.h"
#include "network/zelNetworking.h"
#include "request/requestContext.h"
#include "request/requestValues.h"

#include <algorithm>
#include <optional>
#include <string>

using tinyxml2::XMLElement;
using namespace requestValues;

namespace {

XMLElement* addText(XMLElement* parent, const char* name, const std::string& text)
{
    XMLElement* child = parent->InsertNewChildElement(name);
    child->SetText(text.c_str());
    return child;
}

// The request child's text, if it has one.
const char* textOf(const XMLElement* el)
{
    return el ? el->GetText() : nullptr;
}

// One address setting of the ip element: set from the request child's text
// when there is one, answered with the value held.
struct addressField {
    const char* name;
    bool (zelNetworking::*set)(const std::string&);
    std::string (zelNetworking::*get)() const;
};

const addressField addressFields[] = {
    {"addr", &zelNetworking::setAddress, &zelNetworking::getAddress},
    {"mask", &zelNetworking::setMask, &zelNetworking::getMask},
    {"gateway", &zelNetworking::setGateway, &zelNetworking::getGateway},
};

}

void requestContext::handleNetwork()
{
    const XMLElement* req = command("network");
    if (!req)
        return;
    XMLElement* out = answer("network");
    const XMLElement* login = req->FirstChildElement("login");
    std::optional<networkApply> toApply;
    webCredentials newLogin;
    loginOutcome loginResult = loginOutcome::nothingAsked;
    {
        std::lock_guard hold(designMutex);
        zelNetworking& net = designRecord().networking();
        bool needsApply = false;
        double value = 0.0;
        if (readNumber(req, "on", value))
            needsApply |= net.setNetworkOn(std::clamp(value, 0.0, 1.0) != 0.0);
        out->SetAttribute("on", net.getNetworkOn() ? 1 : 0);

        if (const XMLElement* mac = req->FirstChildElement("mac")) {
            if (const char* text = textOf(mac))
                needsApply |= net.setMac(text);
            addText(out, "mac", net.getMac());
        }
        if (const XMLElement* host = req->FirstChildElement("hostname")) {
            if (const char* text = textOf(host))
                needsApply |= net.setHostname(text);
            addText(out, "hostname", net.getHostname());
        }
        if (const XMLElement* ip = req->FirstChildElement("ip")) {
            if (readNumber(ip, "dhcp", value))
                needsApply |= net.setDhcp(std::clamp(value, 0.0, 1.0) != 0.0);
            XMLElement* ipOut = out->InsertNewChildElement("ip");
            ipOut->SetAttribute("dhcp", net.getDhcp() ? 1 : 0);
            for (const addressField& field : addressFields) {
                const XMLElement* child = ip->FirstChildElement(field.name);
                if (!child)
                    continue;
                if (const char* text = textOf(child))
                    needsApply |= (net.*field.set)(text);
                addText(ipOut, field.name, (net.*field.get)());
            }
        }
        if (login)
            loginResult = planLogin(net.credentials(), textOf(login->FirstChildElement("username")),
                                    textOf(login->FirstChildElement("password")), newLogin);
        if (needsApply)
            toApply = net.prepareApply();
    }

    if (login) {
        if (loginResult == loginOutcome::changed) {
            if (writeCredentialsFile(newLogin, zelNetworking::credentialsFile) == 0) {
                std::lock_guard hold(designMutex);
                designRecord().networking().useCredentials(newLogin);
            } else {
                loginResult = loginOutcome::notWritten;
            }
        }
        XMLElement* loginOut = out->InsertNewChildElement("login");
        // A change asked for says whether it took effect, and if not, why.
        if (loginResult != loginOutcome::nothingAsked) {
            loginOut->SetAttribute("changed", loginResult == loginOutcome::changed ? 1 : 0);
            if (loginResult != loginOutcome::changed)
                loginOut->SetAttribute("error", loginError(loginResult));
        }
        if (login->FirstChildElement("username")) {
            std::lock_guard hold(designMutex);
            addText(loginOut, "username", designRecord().networking().getUsername());
        }
        // The password is a secret: its element is answered, always empty.
        if (login->FirstChildElement("password"))
            loginOut->InsertNewChildElement("password");
    }
    responseRoot->InsertEndChild(out);
    if (toApply)
        toApply->run();
}
