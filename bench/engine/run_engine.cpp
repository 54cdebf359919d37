#include "run_engine.h"

// The generation run is not part of this build yet: report it as unavailable so that the tool
// still measures everything around it.
EngineRun runEngine(const BenchInstance& instance, bool professional, quint64 seed)
{
    Q_UNUSED(instance);
    Q_UNUSED(professional);
    Q_UNUSED(seed);
    return {};
}
