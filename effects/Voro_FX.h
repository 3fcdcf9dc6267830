// Voro_FX: the seed effect (type 17). Its slot builds it and keeps its rate; nothing processes it, so
// a type-17 slot passes its sound unchanged and is never active.
#pragma once

class Voro_FX
{
public:
    explicit Voro_FX(double sample_rate);
    ~Voro_FX();
    Voro_FX(const Voro_FX&) = delete;
    Voro_FX& operator=(const Voro_FX&) = delete;

    void set_Samplerate(double rate) noexcept { sample_rate = rate; }
    bool is_active() const noexcept { return fade_level > 1e-6f; }

    double sample_rate = 44100.0;
    float* work_l = nullptr; // 64 floats, owned
    float* work_r = nullptr; // 64 floats, owned
    float fade_level = 0.0f; // nothing moves it
    bool ready = true;
};
