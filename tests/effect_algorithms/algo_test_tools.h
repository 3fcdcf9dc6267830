// Helpers for the algorithm tests: running a registered algorithm on whole signals, test signals,
// and measuring the steady-state gain of a sine through an algorithm.
#pragma once

#include "common/AlgoRunner.h"

#include <complex>
#include <memory>
#include <vector>

namespace algo_test
{

using Signal = std::vector<float>;

struct Stereo
{
    Signal _l;
    Signal _r;
};

// A runner of the registered algorithm, reset at this rate; null when the id is unknown.
std::unique_ptr<mfx::pi::AlgoRunner> make_runner(const char* id, double sample_freq);

// Runs both channels through the runner (two in, two out) in blocks of at most 64.
Stereo run(mfx::pi::AlgoRunner& runner, const Signal& l, const Signal& r);
// Mono source duplicated on both inputs; returns the left output.
Signal run_mono(mfx::pi::AlgoRunner& runner, const Signal& x);

Signal make_sine(double freq, double sample_freq, int nbr_spl, double amp = 1.0);
Signal make_noise(int nbr_spl, unsigned seed, float amp = 1.0f);

// Complex amplitude of frequency freq in y[beg..end), relative to a unit cosine/sine probe.
std::complex<double> probe(const Signal& y, double freq, double sample_freq, int beg, int end);

// Magnitude of the response at freq: a small sine, measured after settle_s seconds over measure_s.
double measure_gain(mfx::pi::AlgoRunner& runner, double freq, double sample_freq, double amp = 0.01,
                    double settle_s = 0.5, double measure_s = 1.0);

double to_db(double g);

} // namespace algo_test
