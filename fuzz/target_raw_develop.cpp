// libFuzzer entry of the raw_develop target (built by scripts/fuzz).
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzTargets::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzTargets::run(QStringLiteral("raw_develop"), data, size);
}
