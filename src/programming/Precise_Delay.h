// The engine's time base: a calibrated busy wait on the high-resolution
// counter, and the stopwatch that times each job.
//
// Every protocol delay (half clock periods, the delay after a byte write, the
// reset duration and the delay after reset) is a PreciseDelay call. The wait
// spins and never sleeps: a clock half-period may be a few microseconds, far
// below what a thread sleep resolves.
//
// The counter is platform::Counter(), so tests can drive time by hand.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelvanor {

// Waits `ms` milliseconds (fractions allowed) by spinning on the counter,
// shortened by the calibrated call cost. Zero, negative zero and NaN return
// at once without reading the counter. Safe on any thread after
// CalibrateDelay has run.
//
// The wait ends early once `stop` is set: it is read (relaxed) once per pass
// of the spin, between two counter readings, so a stop ends even a wait of
// 1e300 ms within one pass; a stop that is already set returns at once.
void PreciseDelay(double ms, const std::atomic<bool>& stop);
// The same, but a stop ends the wait only once `msAfterStop` have passed since
// its start (the whole `ms` at most): for a wait that the chip needs even when
// the job is stopped, bounded so that the stop still ends it soon.
void PreciseDelay(double ms, const std::atomic<bool>& stop, double msAfterStop);
// The same wait without a stop (a flag that is never set).
void PreciseDelay(double ms);

// The number of counter ticks PreciseDelay(ms) waits for:
// ms / 1000 * frequency - overhead, rounded half to even. Values beyond the
// signed 64-bit range saturate at its ends.
int64_t DelayTicks(double ms);

// Runs once at program start-up (main calls it, before any window exists):
// reads the counter's frequency and measures the mean cost of one delay call
// in ticks, which every later delay subtracts. Without a counter the frequency
// is 0, the overhead stays 0.0 and every delay returns at its first reading.
void CalibrateDelay();

// The calibration's results: ticks per second (0 without a counter) and the
// mean call cost in ticks.
int64_t DelayFrequency();
double DelayOverheadTicks();
// Puts a known frequency and overhead in place of the calibration's, for
// tests. Call it while no delay runs.
void SetDelayCalibration(int64_t ticksPerSecond, double overheadTicks);

// The stopwatch. The job thread calls StartTiming just before a job's own work
// and StopTiming right after it; ElapsedSeconds() then holds the job's
// duration in seconds (0.0 before the first StopTiming, and 0.0 when there is
// no counter). The job thread copies it into JobStatus::ElapsedSeconds. Used by
// one job at a time only.
void StartTiming();
void StopTiming();
double ElapsedSeconds();

}  // namespace zelvanor
