// The cost of reading the saver's settings when control.ini is large.
//
// A key that brings the unlock prompt reads the protection flag and the
// password from control.ini, however large the file is.  The file here is
// 1 GiB, sparse: the settings at its start and zeros behind them (a
// `truncate -s 1G` on the real file does the same).  The first read reads
// and parses the whole file; every call after it finds the file unchanged
// and answers from the kept parse, at the cost of a lookup and an fstat.
//
// Benchmarks:
//   first_read     GetPrivateProfileInt with nothing kept: the whole file is
//                  read (what was kept is dropped before each iteration);
//   second_read    GetPrivateProfileInt once the file is kept;
//   lock_settings  kernel::read_lock_settings() once the file is kept;
//   small_first    the same first read of a control.ini of usual size;
//   small_second   and the calls after it.
// first_read reports the peak resident memory of the process after it, in
// MiB: the text is held once, so it is the file's size and little more.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kernel/kernel_internal.h"
#include "windows.h"

namespace {
constexpr off_t kLarge = off_t{1} << 30;
const char kSettings[] = "[VavidoRevad.Ovirizud]\nSpeed=20\nPWProtected=1\n[ScreenSaver]\nPassword=kiC\n";

// The folder the profile files lie in, made once for the process.
const std::string& folder()
{
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quendrik-profile-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return std::string();
        setenv("QUENDRIK_WINDIR", tmpl.c_str(), 1);
        return tmpl;
    }();
    return dir;
}

// Makes `name` hold the settings, then zeros up to `size` bytes, and waits
// until its last change lies well behind the clock: contents read sooner
// would be read again by the next call.
bool make_file(const char* name, off_t size)
{
    std::string path = folder() + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, kSettings, sizeof kSettings - 1) == static_cast<ssize_t>(sizeof kSettings - 1) &&
        ftruncate(fd, std::max<off_t>(size, sizeof kSettings - 1)) == 0;
    struct stat st { };
    ok = ok && fstat(fd, &st) == 0;
    close(fd);
    auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    const long long settled = ns(st.st_ctim) + (st.st_ctim.tv_nsec == 0 ? 3000000000LL : 100000000LL);
    timespec now { };
    do {
        usleep(10000);
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (ns(now) <= settled);
    return ok;
}

double peak_rss_mib()
{
    rusage u { };
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void first_read(benchmark::State& state, const char* name, off_t size)
{
    if (folder().empty() || !make_file(name, size)) {
        state.SkipWithError("cannot make the file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        kernel::forget_profiles();
        state.ResumeTiming();
        benchmark::DoNotOptimize(GetPrivateProfileInt("VavidoRevad.Ovirizud", "PWProtected", 0, name));
    }
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * std::max<off_t>(size, sizeof kSettings - 1));
    kernel::forget_profiles();
}

void second_read(benchmark::State& state, const char* name, off_t size)
{
    if (folder().empty() || !make_file(name, size)) {
        state.SkipWithError("cannot make the file");
        return;
    }
    kernel::forget_profiles();
    if (GetPrivateProfileInt("VavidoRevad.Ovirizud", "PWProtected", 0, name) != 1) {
        state.SkipWithError("the settings do not read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPrivateProfileInt("VavidoRevad.Ovirizud", "PWProtected", 0, name));
    state.counters["peak_rss_MiB"] = peak_rss_mib();
    kernel::forget_profiles();
}

void lock_settings(benchmark::State& state)
{
    if (folder().empty() || !make_file("control.ini", kLarge)) {
        state.SkipWithError("cannot make the file");
        return;
    }
    kernel::forget_profiles();
    if (!kernel::read_lock_settings().protect) {
        state.SkipWithError("the settings do not read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(kernel::read_lock_settings());
    kernel::forget_profiles();
}

BENCHMARK_CAPTURE(first_read, large, "control.ini", kLarge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(second_read, large, "control.ini", kLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(lock_settings)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(first_read, small, "small.ini", 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(second_read, small, "small.ini", 0)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!folder().empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder(), ec);
    }
    return 0;
}
