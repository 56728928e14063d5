#pragma once
// The seconds clock of sliced work made to move only as a test says: each
// reading returns the time and moves it on by the step, so a budget ends a
// slice after a known number of readings however fast the machine is.
#include "game/online/paTimeSeconds.h"

namespace tvtest {

class SteppingClock {
public:
    explicit SteppingClock(double step)
    {
        now() = 0.0;
        stepSize() = step;
        m_previous = setTimeSecondsSource(&read);
    }
    ~SteppingClock() { setTimeSecondsSource(m_previous); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

    void setStep(double step) { stepSize() = step; }

private:
    static double& now()
    {
        static double value = 0.0;
        return value;
    }
    static double& stepSize()
    {
        static double value = 0.0;
        return value;
    }
    static double read()
    {
        const double t = now();
        now() += stepSize();
        return t;
    }

    paTimeSecondsSource m_previous;
};

} // namespace tvtest
