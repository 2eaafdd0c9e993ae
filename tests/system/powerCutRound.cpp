// One life of the unit between two power cuts, run inside the simulated unit
// by powerCut_test.sh, which cuts the power (kills the whole sandbox) at a
// random moment once this prints "cutting".
//
//   powerCutRound --persist DIR --op store|autosave|upload|login|network|none
//
// DIR outlives the cuts: the unit's /etc/nginx (its user file), the journal
// of what was being changed when the power went, and the two preset sets
// uploads alternate between. The flash is the sandbox's --flash directory.
//
// A round first checks what the last cut left: every preset file whole, the
// one being changed the old or the new version, the unit coming up, the
// login in force the old or the new one (found through the web server, so
// wherever the unit keeps it), the network settings as a fresh start has
// them. Then it starts changing OP over and over until the power goes; with
// "none" it stops the unit and ends (exit status 0) after the checks. Exit
// status 1 and a line on standard error name a broken check.
#include "appProcess.h"
#include "presets/presetFile.h"
#include "unitProbe.h"
#include "websock/wsClient.h"

#include <base64/base64.h>
#include <tinyxml2.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string persist;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "power cut: %s\n", what.c_str());
    std::exit(1);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        fail("failed: " + command);
}

// Written whole and synced before each change, so that after a cut it
// names what may have been half done.
void writeJournal(const std::string& text)
{
    const std::string path = persist + "/journal";
    const std::string temporary = path + ".new";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fflush(f) != 0 || fsync(fileno(f)) != 0)
        fail("cannot write the journal");
    std::fclose(f);
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        fail("cannot write the journal");
}

std::vector<std::string> journal()
{
    std::istringstream in(readFile(persist + "/journal"));
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// A preset file as the store writes it: one document of eight groups, each
// with its 40 learned records, then exactly one NUL. Its name, or fails.
std::string checkPreset(unsigned n)
{
    const std::string path = "/mnt/fs/" + presetFileName(n);
    const std::string bytes = readFile(path);
    if (bytes.empty() || bytes.back() != '\0' || bytes.find('\0') != bytes.size() - 1)
        fail(path + " is not one document and its NUL (" + std::to_string(bytes.size()) + " bytes)");
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* root = parsePreset(doc, bytes);
    if (!root)
        fail(path + " does not parse");
    int groups = 0;
    for (const auto* g = root->FirstChildElement("group"); g; g = g->NextSiblingElement("group")) {
        const auto* data = g->FirstChildElement("internalData");
        std::vector<LearnedStats> stats;
        if (!data || !parseLearnedData(data->GetText(), stats))
            fail(path + ": group " + std::to_string(groups) + " without its learned data");
        ++groups;
    }
    if (groups != 8)
        fail(path + " has " + std::to_string(groups) + " groups");
    return presetName(root);
}

// The login in force must be one of the candidates, and only one: a cut
// never leaves none, a half line or both.
void checkLogin(const std::vector<std::string>& candidates)
{
    // nginx is started last and may need a moment.
    int status = -1;
    for (int i = 0; i < 300 && (status = pageStatus("")) == -1; ++i)
        std::this_thread::sleep_for(100ms);
    if (status != 401)
        fail("the page without a login gives HTTP " + std::to_string(status));
    std::string inForce;
    for (const std::string& login : candidates) {
        if (pageStatus(login) != 200)
            continue;
        if (!inForce.empty() && inForce != login)
            fail("both " + inForce + " and " + login + " log in");
        inForce = login;
    }
    if (inForce.empty())
        fail("no login in force of those expected");
    std::ofstream(persist + "/login") << inForce << "\n";
}

std::string web(wsClient& client, const std::string& request)
{
    const std::string answer = client.ask(request);
    if (answer.rfind("<zel8d", 0) != 0)
        fail("answer to " + request.substr(0, 60) + ": " + answer.substr(0, 80));
    return answer;
}

// The flash's presets, as the journal says they may be.
void checkPresets(const std::vector<std::string>& j)
{
    for (unsigned n = 0; n < presetSlots; ++n) {
        if (exists("/mnt/fs/" + presetFileName(n)))
            checkPreset(n);
    }
    if (j.size() >= 4 && j[0] == "store" && !(j[2] == "-" && !exists("/mnt/fs/P" + j[1]))) {
        const std::string name = checkPreset(unsigned(std::atoi(j[1].c_str())));
        if (name != j[2] && name != j[3])
            fail("preset " + j[1] + " is named " + name + ", neither " + j[2] + " nor " + j[3]);
    }
    if (!j.empty() && j[0] == "upload") {
        for (unsigned n = 0; n < presetSlots; ++n) {
            const std::string name = presetFileName(n);
            const std::string bytes = readFile("/mnt/fs/" + name);
            const std::string a = readFile(persist + "/setA/" + name);
            const std::string b = readFile(persist + "/setB/" + name);
            if (bytes != a && bytes != b)
                fail(name + " is neither the one of set A nor that of set B");
        }
    }
}

// The unit starts with DHCP on: nothing of a change cut short is in force.
void checkNetwork(wsClient& client)
{
    tinyxml2::XMLDocument doc;
    const std::string answer = web(client, "<r><network><ip dhcp=\"\"/></network></r>");
    doc.Parse(answer.c_str());
    const auto* network = doc.RootElement()->FirstChildElement("network");
    const auto* ip = network ? network->FirstChildElement("ip") : nullptr;
    if (!ip || !ip->Attribute("dhcp", "1"))
        fail("network settings after the cut: " + answer);
}

// The two preset sets that uploads alternate between, made once.
void makeUploadSets(wsClient& client)
{
    if (exists(persist + "/B.tgz"))
        return;
    for (const char* set : {"A", "B"}) {
        run("mkdir -p " + persist + "/set" + set);
        for (int n = 0; n < 5; ++n) {
            const std::string slot = std::to_string(n);
            web(client, "<r><preset store=\"" + slot + "\"><name idx=\"" + slot + "\">" + set + slot +
                            "</name></preset></r>");
            run("cp /mnt/fs/P" + slot + " " + persist + "/set" + set + "/");
        }
        run("tar -czf " + persist + "/" + set + ".tgz.new -C " + persist + "/set" + set + " P0 P1 P2 P3 P4 && mv " +
            persist + "/" + set + ".tgz.new " + persist + "/" + set + ".tgz");
    }
}

std::string uploadRequest(const char* set)
{
    const std::string archive = readFile(persist + "/" + set + ".tgz");
    return "<r><preset><uploaddump>data:application/gzip;base64," +
           base64Encode(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()) +
           "</uploaddump></preset></r>";
}

void cutting()
{
    std::printf("cutting\n");
    std::fflush(stdout);
}

[[noreturn]] void changeUntilTheCut(const std::string& op, wsClient& client)
{
    if (op == "store") {
        std::string old = "-";
        if (exists("/mnt/fs/P5"))
            old = checkPreset(5);
        cutting();
        for (long i = 0;; ++i) {
            const std::string name = "cut" + std::to_string(i);
            writeJournal("store 5 " + old + " " + name + "\n");
            web(client, "<r><preset store=\"5\"><name idx=\"5\">" + name + "</name></preset></r>");
            old = name;
        }
    }
    if (op == "autosave") {
        web(client, "<r><global onBoot=\"0\"/></r>");
        writeJournal("autosave\n");
        cutting();
        for (long i = 0;; ++i) {
            web(client, "<r><chan idx=\"" + std::to_string(i % 8) + "\"><atten dB=\"" + std::to_string(-(i % 20)) +
                            "\"/></chan></r>");
            std::this_thread::sleep_for(20ms);
        }
    }
    if (op == "upload") {
        makeUploadSets(client);
        web(client, uploadRequest("A"));
        writeJournal("upload\n");
        cutting();
        for (long i = 1;; ++i)
            web(client, uploadRequest(i % 2 ? "B" : "A"));
    }
    if (op == "login") {
        std::string old = readFile(persist + "/login");
        old = old.substr(0, old.find('\n'));
        cutting();
        for (long i = 0;; ++i) {
            const std::string user = i % 2 ? "beta" : "alpha";
            const std::string password = "pw" + std::to_string(i);
            writeJournal("login " + old + " " + user + ":" + password + "\n");
            web(client, "<r><network><login><username>" + user + "</username><password>" + password +
                            "</password></login></network></r>");
            old = user + ":" + password;
        }
    }
    if (op == "network") {
        writeJournal("network\n");
        cutting();
        for (long i = 0;; ++i) {
            if (i % 2)
                web(client, "<r><network on=\"1\"><ip dhcp=\"1\"/></network></r>");
            else
                web(client, "<r><network on=\"1\"><ip dhcp=\"0\"><addr>192.168.7." + std::to_string(50 + i % 50) +
                                "</addr><mask>255.255.255.0</mask><gateway>192.168.7.1</gateway></ip></network></r>");
        }
    }
    fail("unknown operation " + op);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string op;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--persist"))
            persist = argv[i + 1];
        else if (!std::strcmp(argv[i], "--op"))
            op = argv[i + 1];
    }
    if (persist.empty() || op.empty()) {
        std::fprintf(stderr, "usage: powerCutRound --persist DIR --op OPERATION\n");
        return 2;
    }

    // The unit's /etc/nginx lives on across cuts, as its root file system
    // does; at the first round it is the sandbox's, with the factory login.
    if (!exists(persist + "/nginx")) {
        run("cp -a /etc/nginx " + persist + "/nginx.new && mv " + persist + "/nginx.new " + persist + "/nginx");
        std::ofstream(persist + "/login") << "admin:zel8d\n";
    }
    run("mount --bind " + persist + "/nginx /etc/nginx");

    const std::vector<std::string> j = journal();
    checkPresets(j);

    appProcess app;
    std::vector<std::string> seen;
    if (!app.readUntil("ZELApp: Starting NGINX web server.", std::chrono::seconds(120), seen))
        fail("the unit did not come up: " + app.errorOutput());
    // The rest of its output is not needed; unread, it would fill the pipe.
    app.closeOutput();

    std::string known = readFile(persist + "/login");
    known = known.substr(0, known.find('\n'));
    if (j.size() >= 3 && j[0] == "login")
        checkLogin({j[1], j[2]});
    else
        checkLogin({known});
    wsClient client(8080);
    checkNetwork(client);

    if (op != "none")
        changeUntilTheCut(op, client);
    app.signal(SIGINT);
    if (!app.waitExit(std::chrono::seconds(60)))
        fail("the unit did not stop");
    std::printf("the unit came up whole\n");
    return 0;
}
