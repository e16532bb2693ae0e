// placeholder until the dashboard logic lands: only what other layers need to link
#include "dashboard/DashboardPageState.h"

namespace quorix {

DashboardPageState::DashboardPageState(Timings timings, WallClock clock, GpuProbe probe, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
    , m_clock(std::move(clock))
    , m_probe(std::move(probe))
{
}

DashboardPageState::~DashboardPageState() = default;

} // namespace quorix
