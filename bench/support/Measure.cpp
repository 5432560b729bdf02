/*
 * Small measuring helpers for the benchmarks: medians of run times, elapsed and CPU milliseconds,
 * heap and resident-set sizes, and fixed-width table rows printed to stdout. STable::Runs feeds
 * Median into Line, and the QString overload of Line forwards to the char* one.
 */
#include "Measure.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Sorts its own copy, so the caller's vector is untouched; {4,1,3,2} sorts to {1,2,3,4}, and
    // index 4/2=2 gives 3.
    return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

double CpuMs(int who)
{
    struct rusage usage = {};
    ::getrusage(who, &usage);
    // tv_usec is in microseconds, so 2 s and 500000 µs give 2500 ms.
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void Sync()
{
    ::sync();
}

void STable::Line(const char *label, double value, const char *unit, const QString &note) const
{
    std::printf("  %-*s %*.*f %s", labelWidth, label, valueWidth, precision, value, unit);
    if (!note.isEmpty())
        std::printf("  %s", qPrintable(note));
    std::printf("\n");
}

void STable::Line(const QString &label, double value, const char *unit, const QString &note) const
{
    Line(qPrintable(label), value, unit, note);
}

void STable::Runs(const char *label, const std::vector<double> &runs, const char *unit) const
{
    Line(label, Median(runs), unit,
         QString::asprintf("(first %.2f, max %.2f)", runs.empty() ? 0.0 : runs.front(),
                           runs.empty() ? 0.0 : *std::max_element(runs.begin(), runs.end())));
}

SMemory Memory()
{
    SMemory memory;
    const struct mallinfo2 info = mallinfo2();
    memory.heapMb = double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        // The second field of statm is the count of resident pages, turned into MB by the page
        // size; an unreadable file leaves rssMb at 0.
        memory.rssMb
            = fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    return memory;
}

} // namespace bench
