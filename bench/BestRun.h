// The peers' figures are their best runs on a shared machine, the runs that
// others disturbed least; ours report the fastest iteration beside the mean,
// as the counter best_s, so that the two are held alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace zeb::bench
{

class BestRun
{
  public:
    explicit BestRun(benchmark::State& state) : m_state(state)
    {
    }
    ~BestRun()
    {
        m_state.counters["best_s"] = m_best;
    }
    BestRun(const BestRun&) = delete;
    BestRun& operator=(const BestRun&) = delete;

    void Start()
    {
        m_start = std::chrono::steady_clock::now();
    }
    void Stop()
    {
        m_best = std::min(
            m_best,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count());
    }

  private:
    benchmark::State& m_state;
    std::chrono::steady_clock::time_point m_start;
    double m_best = 1e9;
};

} // namespace zeb::bench
