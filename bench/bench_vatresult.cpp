// Looking up the tax program's result file in a result directory of 100,000 earlier results: the lookup of the
// document's name in every letter case against the bare equivalent, one lstat of the exact name, and against a
// listing of the directory, as each export once made before its wait.

#include "VatExchange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <sys/stat.h>

namespace {

constexpr int kFiles = 100000;
QTemporaryDir *g_dir = nullptr;
const QString kNumber = QStringLiteral("700000000");

void BM_LookUpResultFile(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LookUpExchangeFile(g_dir->path(), VatResultFileName(kNumber)));
}
BENCHMARK(BM_LookUpResultFile)->Unit(benchmark::kMicrosecond);

void BM_BareLstat(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(QDir(g_dir->path()).filePath(VatResultFileName(kNumber)));
    struct stat st {};
    for (auto _ : state)
        benchmark::DoNotOptimize(::lstat(path.constData(), &st));
}
BENCHMARK(BM_BareLstat)->Unit(benchmark::kMicrosecond);

template <typename F>
double secondsPerCall(int calls, F f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e9 / calls;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    for (int i = 0; i < kFiles; ++i) {
        QFile f(dir.filePath(QStringLiteral("6%1_开票结果.txt").arg(i, 8, 10, QLatin1Char('0'))));
        f.open(QIODevice::WriteOnly);
    }

    // Said plainly first: the lookup against one lstat, and the listing it replaces.
    const QString name = VatResultFileName(kNumber);
    const QByteArray bare = QFile::encodeName(QDir(dir.path()).filePath(name));
    const double lookUp = secondsPerCall(2000, [&] { LookUpExchangeFile(dir.path(), name); });
    const double lstat = secondsPerCall(2000, [&] {
        struct stat st {};
        ::lstat(bare.constData(), &st);
    });
    const double listing = secondsPerCall(3, [&] { FindFileNoCase(dir.path(), name); });
    std::printf("result file in %d files: lookup %.1f us, bare lstat %.2f us (ratio %.1f), listing %.0f ms\n", kFiles,
                lookUp * 1e6, lstat * 1e6, lookUp / lstat, listing * 1e3);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
