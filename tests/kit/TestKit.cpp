// The test kit: the libraries, definitions and precompiled headers every test program
// shares, built once. The fixtures themselves are the headers in tests/.
#include <QtTest>
