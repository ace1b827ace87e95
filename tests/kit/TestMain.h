#pragma once
// Every test topic is linked into one program, `dunavelt_tests <topic> [QtTest options]`.
// A topic's file ends with one of these in place of QtTest's QTEST_*MAIN; the topic's name
// comes from the build (DUNAVELT_TOPIC).

#include <QtTest>

namespace TestKit {

using TopicMain = int (*)(int argc, char** argv);
bool addTopic(const char* topic, TopicMain run);

}  // namespace TestKit

#define DUNAVELT_TOPIC_MAIN_(TestObject, ...)                                                       \
    namespace {                                                                                     \
    int runTopic(int argc, char** argv)                                                             \
    {                                                                                               \
        QTest::Internal::callInitMain<TestObject>();                                                \
        __VA_ARGS__                                                                                 \
        TestObject tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                       \
    }                                                                                               \
    const bool topicAdded = TestKit::addTopic(DUNAVELT_TOPIC, &runTopic);                           \
    }

// A QApplication, as QTEST_MAIN makes in a widgets program.
#define TEST_MAIN(TestObject)                                                                       \
    DUNAVELT_TOPIC_MAIN_(TestObject, QApplication app(argc, argv); app.setAttribute(Qt::AA_Use96Dpi, true);)
// A QCoreApplication (QTEST_GUILESS_MAIN).
#define TEST_GUILESS_MAIN(TestObject)                                                               \
    DUNAVELT_TOPIC_MAIN_(TestObject, QCoreApplication app(argc, argv); app.setAttribute(Qt::AA_Use96Dpi, true);)
// No application object (QTEST_APPLESS_MAIN).
#define TEST_APPLESS_MAIN(TestObject) DUNAVELT_TOPIC_MAIN_(TestObject)
