// libFuzzer entry of the psd_layers target (built by scripts/fuzz).
#include "FuzzTargets.h"
#include "StructuredMutation.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzTargets::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzTargets::run(QStringLiteral("psd_layers"), data, size);
}

// Structure-aware mutation: one field of the header, resources, records or channel data.
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    StructuredMutation::Mutator mutator(LLVMFuzzerMutate, seed);
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    return StructuredMutation::store(mutator.psd(input, maxSize), data, size, maxSize, LLVMFuzzerMutate);
}
