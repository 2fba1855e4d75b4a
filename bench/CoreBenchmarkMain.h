// The main of a benchmark that needs an event loop but no windows.
#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

inline int runCoreBenchmarks(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
