// The preclip and the circuit on x86-64, the operations of Preclip::process_plain and CircuitRun::step
// in the same order. Included once per instruction set by ClipStages.cpp, with DCLIP_CIRCUIT_ATTR and
// DCLIP_CIRCUIT_SSE41 set.

// mask ? a : b, lane by lane (mask lanes all ones or all zeros).
DCLIP_CIRCUIT_ATTR static inline __m128 select_ps(__m128 mask, __m128 a, __m128 b) noexcept
{
#if DCLIP_CIRCUIT_SSE41
    return _mm_blendv_ps(b, a, mask);
#else
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
#endif
}

// floor(y) for |y| <= 127.
DCLIP_CIRCUIT_ATTR static inline __m128 floor_ps(__m128 y) noexcept
{
#if DCLIP_CIRCUIT_SSE41
    return _mm_floor_ps(y);
#else
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(y));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, y), _mm_set1_ps(1.0f)));
#endif
}

// log_approx, lane by lane.
DCLIP_CIRCUIT_ATTR static inline __m128 log_ps(__m128 x) noexcept
{
    x = select_ps(_mm_cmpgt_ps(x, _mm_setzero_ps()), x, _mm_set1_ps(1e-8f));
    const __m128i bits = _mm_castps_si128(x);
    const __m128i ex = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(255)), _mm_set1_epi32(127));
    const __m128 m =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(127 << 23)));
    const __m128 l2 =
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(m, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_div_ps(m, _mm_set1_ps(3.0f)))),
                              _mm_set1_ps(5.0f / 3.0f)),
                   _mm_cvtepi32_ps(ex));
    return _mm_mul_ps(l2, _mm_set1_ps(0.6931472f));
}

// One channel's preclip. Lanes 0..3 of a corner vector: the four possible corners of a sample in the
// order the definition applies them (level +lvl then -lvl, each with the root +sqrt then -sqrt). A
// corner that does not occur subtracts +0, which leaves every value as it was.
struct PreclipLanes
{
    float lvl;
    float x1;
    float x2;
    // o1, o2, o3 and the clamped sample: the four values a corner corrects.
    __m128 pend;

    DCLIP_CIRCUIT_ATTR explicit PreclipLanes(const Preclip& p) noexcept
        : lvl(p._lvl)
        , x1(p._x1)
        , x2(p._x2)
        , pend(_mm_setr_ps(p._o1, p._o2, p._o3, 0))
    {
    }

    DCLIP_CIRCUIT_ATTR void store(Preclip& p) const noexcept
    {
        alignas(16) float pa[4];
        _mm_store_ps(pa, pend);
        p._x1 = x1;
        p._x2 = x2;
        p._o1 = pa[0];
        p._o2 = pa[1];
        p._o3 = pa[2];
    }

    DCLIP_CIRCUIT_ATTR inline float sample(float x) noexcept
    {
        float xc = x;
        xc = (lvl < x) ? lvl : xc;
        xc = (x < -lvl) ? -lvl : xc;
        pend = _mm_or_ps(pend, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(_mm_set_ss(xc)), 12)));

        const float qa = (x2 + x) * 0.5f - x1;
        const float qb = (x - x2) * 0.5f;
        const float bound = std::fabs(x1) + std::fabs(qb) + std::fabs(qa);
        if (!(bound < lvl))
        {
            const __m128 lvl4 = _mm_setr_ps(lvl, lvl, -lvl, -lvl);
            const __m128 sign_bit = _mm_set1_ps(-0.0f);
            const __m128 zero = _mm_setzero_ps();
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 k120 = _mm_set1_ps(0.008333334f);
            const __m128 k24 = _mm_set1_ps(0.041666668f);
            const __m128 k12 = _mm_set1_ps(0.083333336f);
            const __m128 k40 = _mm_set1_ps(0.025f);
            const __m128 qb4 = _mm_set1_ps(qb);
            const __m128 disc =
                _mm_sub_ps(_mm_mul_ps(qb4, qb4), _mm_mul_ps(_mm_set1_ps(4 * qa), _mm_sub_ps(_mm_set1_ps(x1), lvl4)));
            const __m128 root = _mm_xor_ps(_mm_sqrt_ps(disc), _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f));
            const __m128 tau = _mm_mul_ps(_mm_sub_ps(root, qb4), _mm_set1_ps(0.5f / qa));
            const __m128 valid = _mm_and_ps(_mm_cmpgt_ps(disc, zero),
                                            _mm_and_ps(_mm_cmpge_ps(tau, _mm_set1_ps(-1.0f)), _mm_cmplt_ps(tau, zero)));
            const __m128 t = _mm_add_ps(tau, one);
            const __m128 slope = _mm_add_ps(qb4, _mm_mul_ps(_mm_set1_ps(2 * qa), tau));
            // std::min(|slope|, 8) with the sign of the level
            const __m128 m =
                _mm_or_ps(_mm_min_ps(_mm_set1_ps(8.0f), _mm_andnot_ps(sign_bit, slope)), _mm_and_ps(sign_bit, lvl4));
            const __m128 t2 = _mm_mul_ps(t, t);
            const __m128 t3 = _mm_mul_ps(t2, t);
            const __m128 t4 = _mm_mul_ps(t2, t2);
            const __m128 c0 = _mm_add_ps(
                _mm_add_ps(_mm_sub_ps(k120, _mm_mul_ps(t, k24)), _mm_mul_ps(t2, _mm_sub_ps(k12, _mm_mul_ps(t, k12)))),
                _mm_mul_ps(t4, _mm_sub_ps(k24, _mm_mul_ps(t, k120))));
            const __m128 c1 =
                _mm_add_ps(_mm_add_ps(_mm_sub_ps(_mm_set1_ps(0.23333333f), _mm_mul_ps(t, _mm_set1_ps(0.5f))),
                                      _mm_mul_ps(t3, _mm_set1_ps(1.0f / 3))),
                           _mm_mul_ps(t4, _mm_sub_ps(_mm_mul_ps(t, k40), k12)));
            const __m128 c2 = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(k120, _mm_mul_ps(t, k24)), _mm_mul_ps(_mm_mul_ps(t2, _mm_add_ps(one, t)), k12)),
                _mm_mul_ps(t4, _mm_sub_ps(k24, _mm_mul_ps(t, k40))));
            const __m128 c3 = _mm_mul_ps(_mm_mul_ps(t4, t), k120);
            __m128 d0 = _mm_and_ps(valid, _mm_mul_ps(m, c0));
            __m128 d1 = _mm_and_ps(valid, _mm_mul_ps(m, c1));
            __m128 d2 = _mm_and_ps(valid, _mm_mul_ps(m, c2));
            __m128 d3 = _mm_and_ps(valid, _mm_mul_ps(m, c3));
            // Now one vector per corner, holding its shares of o1, o2, o3 and xc.
            _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
            pend = _mm_sub_ps(pend, d0);
            pend = _mm_sub_ps(pend, d1);
            pend = _mm_sub_ps(pend, d2);
            pend = _mm_sub_ps(pend, d3);
        }

        const float out = _mm_cvtss_f32(pend);
        pend = _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(pend), 4));
        x2 = x1;
        x1 = x;
        return out;
    }
};

// Both channels' circuits, channel 0 in lane 0 and channel 1 in lane 1.
struct CircuitLanes
{
    __m128 inv_rc, k1, m4fs4;
    __m128 ap, bp, cp, dp;
    __m128 an, bn, cn, dn;
    __m128 s;

    DCLIP_CIRCUIT_ATTR CircuitLanes(const CircuitRun& r0, const CircuitRun& r1) noexcept
        : inv_rc(_mm_setr_ps(r0.inv_rc, r1.inv_rc, 0, 0))
        , k1(_mm_setr_ps(r0.k1, r1.k1, 0, 0))
        , m4fs4(_mm_setr_ps(r0.m4fs4, r1.m4fs4, 0, 0))
        , ap(_mm_setr_ps(r0.coef[0][0], r1.coef[0][0], 0, 0))
        , bp(_mm_setr_ps(r0.coef[0][1], r1.coef[0][1], 0, 0))
        , cp(_mm_setr_ps(r0.coef[0][2], r1.coef[0][2], 0, 0))
        , dp(_mm_setr_ps(r0.coef[0][3], r1.coef[0][3], 0, 0))
        , an(_mm_setr_ps(r0.coef[1][0], r1.coef[1][0], 0, 0))
        , bn(_mm_setr_ps(r0.coef[1][1], r1.coef[1][1], 0, 0))
        , cn(_mm_setr_ps(r0.coef[1][2], r1.coef[1][2], 0, 0))
        , dn(_mm_setr_ps(r0.coef[1][3], r1.coef[1][3], 0, 0))
        , s(_mm_setr_ps(r0.s, r1.s, 0, 0))
    {
    }

    DCLIP_CIRCUIT_ATTR void store(CircuitRun& r0, CircuitRun& r1) const noexcept
    {
        alignas(16) float sa[4];
        _mm_store_ps(sa, s);
        r0.s = sa[0];
        r1.s = sa[1];
    }

    DCLIP_CIRCUIT_ATTR inline __m128 step(__m128 x) noexcept
    {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 p = _mm_sub_ps(_mm_mul_ps(x, inv_rc), s);
        const __m128 neg = _mm_cmplt_ps(p, _mm_setzero_ps());
        // The diode's coefficients are picked while p k1 is formed, off the chain.
        const __m128 u = _mm_add_ps(select_ps(neg, an, ap), _mm_mul_ps(p, k1));
        const __m128 w = _mm_add_ps(_mm_mul_ps(select_ps(neg, bn, bp), u), select_ps(neg, cn, cp));
        const __m128 d = select_ps(neg, dn, dp);

        // Wright omega: 0 at the low end, the cubic up to 8, w - ln w from 8 up.
        const __m128 cubic = _mm_add_ps(
            _mm_mul_ps(
                _mm_add_ps(
                    _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-0.0013142931f), w), _mm_set1_ps(0.047759313f)), w),
                    _mm_set1_ps(0.36319527f)),
                w),
            _mm_set1_ps(0.63131833f));
        // The logarithm lengthens the chain: it is taken only when a channel needs it.
        const __m128 mid = _mm_cmplt_ps(w, _mm_set1_ps(8.0f));
        __m128 w1 = cubic;
        if ((_mm_movemask_ps(mid) & 3) != 3)
        {
            w1 = select_ps(mid, cubic, _mm_sub_ps(w, log_ps(w)));
        }
        w1 = _mm_andnot_ps(_mm_cmple_ps(w, _mm_set1_ps(-3.3414595f)), w1);

        // exp2 as fnd::Approx::exp2 computes it, the exponent added in the vector register.
        __m128 y = _mm_mul_ps(_mm_sub_ps(w, w1), _mm_set1_ps(1.442695f));
        y = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-126.0f)), _mm_set1_ps(127.0f));
        const __m128 fl = floor_ps(y);
        const __m128i ex = _mm_slli_epi32(_mm_cvttps_epi32(fl), 23);
        const __m128 f = _mm_sub_ps(y, fl);
        const __m128 m = _mm_add_ps(
            _mm_mul_ps(f, _mm_add_ps(_mm_mul_ps(f, _mm_set1_ps(0.33333334f)), _mm_set1_ps(0.6666667f))), one);
        const __m128 e = _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(m), ex));

        const __m128 omega = _mm_sub_ps(w1, _mm_div_ps(_mm_sub_ps(w1, e), _mm_add_ps(w1, one)));
        const __m128 v = _mm_sub_ps(u, _mm_mul_ps(d, omega));
        s = _mm_sub_ps(_mm_mul_ps(m4fs4, v), s);
        return v;
    }
};

#if DCLIP_CIRCUIT_AVX

// Both channels' preclips in one 8-lane vector: lanes 0..3 the corners of channel 0, lanes 4..7
// those of channel 1, in the order of PreclipLanes.
struct PreclipPair
{
    __m128 lvl;    // lanes 0, 1: the levels of channels 0 and 1
    __m128 x1, x2; // likewise
    // o1, o2, o3 and the clamped sample of channel 0, then of channel 1.
    __m256 pend;

    DCLIP_CIRCUIT_ATTR PreclipPair(const Preclip& p0, const Preclip& p1) noexcept
        : lvl(_mm_setr_ps(p0._lvl, p1._lvl, 0, 0))
        , x1(_mm_setr_ps(p0._x1, p1._x1, 0, 0))
        , x2(_mm_setr_ps(p0._x2, p1._x2, 0, 0))
        , pend(_mm256_setr_ps(p0._o1, p0._o2, p0._o3, 0, p1._o1, p1._o2, p1._o3, 0))
    {
    }

    DCLIP_CIRCUIT_ATTR void store(Preclip& p0, Preclip& p1) const noexcept
    {
        alignas(32) float pa[8];
        alignas(16) float a1[4];
        alignas(16) float a2[4];
        _mm256_store_ps(pa, pend);
        _mm_store_ps(a1, x1);
        _mm_store_ps(a2, x2);
        p0._x1 = a1[0];
        p1._x1 = a1[1];
        p0._x2 = a2[0];
        p1._x2 = a2[1];
        p0._o1 = pa[0];
        p0._o2 = pa[1];
        p0._o3 = pa[2];
        p1._o1 = pa[4];
        p1._o2 = pa[5];
        p1._o3 = pa[6];
    }

    // Lane 0 of each half to the two halves, broadcast: {a0 x4, a1 x4}.
    DCLIP_CIRCUIT_ATTR static inline __m256 spread(__m128 a) noexcept
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_shuffle_ps(a, a, 0)), _mm_shuffle_ps(a, a, 0x55), 1);
    }

    // x: the samples of channels 0 and 1 in lanes 0 and 1; returns the outputs likewise.
    DCLIP_CIRCUIT_ATTR inline __m128 sample(__m128 x) noexcept
    {
        const __m128 sign_bit = _mm_set1_ps(-0.0f);
        const __m128 mlvl = _mm_xor_ps(lvl, sign_bit);
        __m128 xc = select_ps(_mm_cmplt_ps(lvl, x), lvl, x);
        xc = select_ps(_mm_cmplt_ps(x, mlvl), mlvl, xc);
        pend = _mm256_blend_ps(pend, spread(xc), 0x88);

        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 qa = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(x2, x), half), x1);
        const __m128 qb = _mm_mul_ps(_mm_sub_ps(x, x2), half);
        const __m128 bound = _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign_bit, x1), _mm_andnot_ps(sign_bit, qb)),
                                        _mm_andnot_ps(sign_bit, qa));
        const __m128 needed = _mm_cmpnlt_ps(bound, lvl);
        if ((_mm_movemask_ps(needed) & 3) != 0)
        {
            const __m256 sign8 = _mm256_set1_ps(-0.0f);
            const __m256 zero = _mm256_setzero_ps();
            const __m256 one = _mm256_set1_ps(1.0f);
            const __m256 k120 = _mm256_set1_ps(0.008333334f);
            const __m256 k24 = _mm256_set1_ps(0.041666668f);
            const __m256 k12 = _mm256_set1_ps(0.083333336f);
            const __m256 k40 = _mm256_set1_ps(0.025f);
            const __m256 lvl8 =
                _mm256_xor_ps(spread(lvl), _mm256_setr_ps(0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f));
            const __m256 qb8 = spread(qb);
            const __m256 disc =
                _mm256_sub_ps(_mm256_mul_ps(qb8, qb8), _mm256_mul_ps(spread(_mm_mul_ps(_mm_set1_ps(4.0f), qa)),
                                                                     _mm256_sub_ps(spread(x1), lvl8)));
            const __m256 root =
                _mm256_xor_ps(_mm256_sqrt_ps(disc), _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
            const __m256 tau = _mm256_mul_ps(_mm256_sub_ps(root, qb8), spread(_mm_div_ps(half, qa)));
            const __m256 valid = _mm256_and_ps(_mm256_and_ps(spread(needed), _mm256_cmp_ps(disc, zero, _CMP_GT_OQ)),
                                               _mm256_and_ps(_mm256_cmp_ps(tau, _mm256_set1_ps(-1.0f), _CMP_GE_OQ),
                                                             _mm256_cmp_ps(tau, zero, _CMP_LT_OQ)));
            const __m256 t = _mm256_add_ps(tau, one);
            const __m256 slope = _mm256_add_ps(qb8, _mm256_mul_ps(spread(_mm_mul_ps(_mm_set1_ps(2.0f), qa)), tau));
            const __m256 m = _mm256_or_ps(_mm256_min_ps(_mm256_set1_ps(8.0f), _mm256_andnot_ps(sign8, slope)),
                                          _mm256_and_ps(sign8, lvl8));
            const __m256 t2 = _mm256_mul_ps(t, t);
            const __m256 t3 = _mm256_mul_ps(t2, t);
            const __m256 t4 = _mm256_mul_ps(t2, t2);
            const __m256 c0 = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(k120, _mm256_mul_ps(t, k24)),
                                                          _mm256_mul_ps(t2, _mm256_sub_ps(k12, _mm256_mul_ps(t, k12)))),
                                            _mm256_mul_ps(t4, _mm256_sub_ps(k24, _mm256_mul_ps(t, k120))));
            const __m256 c1 = _mm256_add_ps(
                _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(0.23333333f), _mm256_mul_ps(t, _mm256_set1_ps(0.5f))),
                              _mm256_mul_ps(t3, _mm256_set1_ps(1.0f / 3))),
                _mm256_mul_ps(t4, _mm256_sub_ps(_mm256_mul_ps(t, k40), k12)));
            const __m256 c2 = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(k120, _mm256_mul_ps(t, k24)),
                                                          _mm256_mul_ps(_mm256_mul_ps(t2, _mm256_add_ps(one, t)), k12)),
                                            _mm256_mul_ps(t4, _mm256_sub_ps(k24, _mm256_mul_ps(t, k40))));
            const __m256 c3 = _mm256_mul_ps(_mm256_mul_ps(t4, t), k120);
            const __m256 d0 = _mm256_and_ps(valid, _mm256_mul_ps(m, c0));
            const __m256 d1 = _mm256_and_ps(valid, _mm256_mul_ps(m, c1));
            const __m256 d2 = _mm256_and_ps(valid, _mm256_mul_ps(m, c2));
            const __m256 d3 = _mm256_and_ps(valid, _mm256_mul_ps(m, c3));
            // 4x4 transposes within each half: one vector per corner, with its shares of o1, o2, o3, xc.
            const __m256 u0 = _mm256_unpacklo_ps(d0, d1);
            const __m256 u1 = _mm256_unpacklo_ps(d2, d3);
            const __m256 u2 = _mm256_unpackhi_ps(d0, d1);
            const __m256 u3 = _mm256_unpackhi_ps(d2, d3);
            pend = _mm256_sub_ps(pend, _mm256_shuffle_ps(u0, u1, 0x44));
            pend = _mm256_sub_ps(pend, _mm256_shuffle_ps(u0, u1, 0xEE));
            pend = _mm256_sub_ps(pend, _mm256_shuffle_ps(u2, u3, 0x44));
            pend = _mm256_sub_ps(pend, _mm256_shuffle_ps(u2, u3, 0xEE));
        }

        const __m128 out = _mm_unpacklo_ps(_mm256_castps256_ps128(pend), _mm256_extractf128_ps(pend, 1));
        pend = _mm256_permute_ps(pend, _MM_SHUFFLE(3, 3, 2, 1));
        x2 = x1;
        x1 = x;
        return out;
    }
};

DCLIP_CIRCUIT_ATTR void run_pair(Preclip& p0, CircuitRun& r0, float* b0, Preclip& p1, CircuitRun& r1, float* b1,
                                 int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
    {
        return;
    }
    PreclipPair pp(p0, p1);
    CircuitLanes cl(r0, r1);
    // As below, the preclip one sample ahead; its output goes to the circuit without a trip through the
    // buffers.
    __m128 next = pp.sample(_mm_unpacklo_ps(_mm_load_ss(b0), _mm_load_ss(b1)));
    for (int i = 0; i < nbr_spl; ++i)
    {
        const __m128 cur = next;
        if (i + 1 < nbr_spl)
        {
            next = pp.sample(_mm_unpacklo_ps(_mm_load_ss(b0 + i + 1), _mm_load_ss(b1 + i + 1)));
        }
        const __m128 v = cl.step(cur);
        _mm_store_ss(b0 + i, v);
        _mm_store_ss(b1 + i, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    pp.store(p0, p1);
    cl.store(r0, r1);
}

#else

DCLIP_CIRCUIT_ATTR void run_pair(Preclip& p0, CircuitRun& r0, float* b0, Preclip& p1, CircuitRun& r1, float* b1,
                                 int nbr_spl) noexcept
{
    if (nbr_spl <= 0)
    {
        return;
    }
    PreclipLanes pl0(p0);
    PreclipLanes pl1(p1);
    CircuitLanes cl(r0, r1);
    // The preclip runs one sample ahead of the circuit: it does not depend on the circuit, so the
    // processor works on it while the circuit's long chain of dependent operations runs.
    b0[0] = pl0.sample(b0[0]);
    b1[0] = pl1.sample(b1[0]);
    for (int i = 0; i < nbr_spl; ++i)
    {
        if (i + 1 < nbr_spl)
        {
            b0[i + 1] = pl0.sample(b0[i + 1]);
            b1[i + 1] = pl1.sample(b1[i + 1]);
        }
        const __m128 v = cl.step(_mm_unpacklo_ps(_mm_load_ss(b0 + i), _mm_load_ss(b1 + i)));
        _mm_store_ss(b0 + i, v);
        _mm_store_ss(b1 + i, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    pl0.store(p0);
    pl1.store(p1);
    cl.store(r0, r1);
}

#endif
