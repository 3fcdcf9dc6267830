// Coefficients of elliptic half-band filters built from two parallel chains of first-order
// all-pass sections in z^-2 (even indices: path 0, odd indices: path 1).
#pragma once

namespace halfband
{

class PolyphaseIir2Designer
{
public:
    // Fills nbr_coefs coefficients (increasing, between 0 and 1) for a transition bandwidth tbw
    // relative to the oversampled rate (0 < tbw < 0.5). Nothing for nbr_coefs < 1.
    static void compute_coefs_spec_order_tbw(double coef_arr[], int nbr_coefs, double tbw);

    // The same design, computed once per (count, tbw) for the whole process and then shared
    // read-only. Safe to call from several threads at once. Returns nullptr for nbr_coefs < 1.
    static const double* use_coefs(int nbr_coefs, double tbw);

    // Group delay in samples (at that stage's rate) of one path at relative frequency f (cycles
    // per sample): the sum over the path's sections of 2 (1 - a^2) / (1 + a^2 + 2 a cos(4 pi f)).
    static double compute_group_delay(const double coef_arr[], int nbr_coefs, double f, bool path_0);

    // Latency in base-rate samples of a 4x up- then down-sampling round trip through two stages
    // (4x <-> 2x with coef_42, 2x <-> 1x with coef_21): the even path's group delay at 1 kHz, rounded.
    static int compute_latency_4x_round_trip(const double coef_42[], int nbr_42, const double coef_21[], int nbr_21,
                                             double sample_freq);
};

} // namespace halfband
