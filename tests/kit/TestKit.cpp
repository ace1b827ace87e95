// The test program's entry: `dunavelt_tests <topic> [QtTest options]` runs one topic, in a
// process of its own as each CTest test is; without a known topic it lists them.
#include "kit/TestMain.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, TestKit::TopicMain>& topics()
{
    static std::map<std::string, TestKit::TopicMain> all;
    return all;
}

}  // namespace

bool TestKit::addTopic(const char* topic, TopicMain run)
{
    return topics().emplace(topic, run).second;
}

int main(int argc, char** argv)
{
    const auto it = argc > 1 ? topics().find(argv[1]) : topics().end();
    if (it == topics().end()) {
        std::fprintf(stderr, "usage: %s <topic> [QtTest options]\ntopics:", argv[0]);
        for (const auto& t : topics())
            std::fprintf(stderr, " %s", t.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The topic takes the program's place in its arguments.
    argv[1] = argv[0];
    return it->second(argc - 1, argv + 1);
}
