#include "raster/CpuFeatures.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(KernelBuild)
Q_DECLARE_METATYPE(std::optional<KernelBuild>)

// Holding the kernel builds, as the benchmark of every kernel's builds does: what the plain names
// run while a hold is set, on any thread, and after it is lifted.
class tst_CpuFeatures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void holdNarrowsThePick_data();
    void holdNarrowsThePick();
};

namespace {

// Three builds of a kernel that say which they are.
KernelBuild scalarBuild() { return KernelBuild::scalar; }
KernelBuild avx2Build() { return KernelBuild::avx2; }
KernelBuild avx512Build() { return KernelBuild::avx512; }

using Build = KernelBuild (*)();

} // namespace

void tst_CpuFeatures::cleanup()
{
    holdKernelBuild(std::nullopt);
}

void tst_CpuFeatures::holdNarrowsThePick_data()
{
    QTest::addColumn<std::optional<KernelBuild>>("hold");
    QTest::newRow("no hold") << std::optional<KernelBuild>();
    QTest::newRow("scalar") << std::optional<KernelBuild>(KernelBuild::scalar);
    QTest::newRow("avx2") << std::optional<KernelBuild>(KernelBuild::avx2);
    QTest::newRow("avx512") << std::optional<KernelBuild>(KernelBuild::avx512);
}

void tst_CpuFeatures::holdNarrowsThePick()
{
    QFETCH(std::optional<KernelBuild>, hold);
    const KernelBuild widest = kernelBuild();
    // Never wider than the processor (and the environment) allow.
    const KernelBuild expected = hold && int(*hold) < int(widest) ? *hold : widest;

    holdKernelBuild(hold);
    QCOMPARE(kernelBuild(), expected);
    QCOMPARE(pickKernelBuild<Build>(scalarBuild, avx2Build, avx512Build)(), expected);
    // A kernel without an AVX-512 build runs its AVX2 build in that one's place.
    QCOMPARE(pickKernelBuild<Build>(scalarBuild, avx2Build)(),
             expected == KernelBuild::avx512 ? KernelBuild::avx2 : expected);
    // The hold is the process's, not the thread's: the bands of a kernel run on the pool's threads.
    QCOMPARE(QtConcurrent::run([] { return kernelBuild(); }).result(), expected);

    holdKernelBuild(std::nullopt);
    QCOMPARE(kernelBuild(), widest);
}

QTEST_GUILESS_MAIN(tst_CpuFeatures)
#include "tst_CpuFeatures.moc"
