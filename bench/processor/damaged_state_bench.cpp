// setStateInformation on damaged and outsized host states, the processor with the default structure:
// each is refused or loaded; the time is that of one call. Refused by the size cap: 100 MB of attributes. Refused by the XML guard:
// 1,000,000 distinct attribute names, 1,000,000 "PR1" elements, a value whose entities JUCE would
// copy it for again and again, 43,600 elements of 8 attributes of 40 characters each (15 MiB).
// Loaded, near the guard's limits (elements, attributes and attribute text counted together):
// 131,000 elements, 20,000 distinct attribute names, 43,000 elements of 8 attributes, a curve of
// 16,384 segments, 15 MiB in one attribute value.
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

juce::MemoryBlock binary_text(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt(static_cast<int>(std::min<size_t>(text.size(), 0x7fffffff)));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

std::string repeated(const std::string& head, int n, const std::function<std::string(int)>& piece,
                     const std::string& tail)
{
    std::string s = head;
    for (int i = 0; i < n; ++i)
        s += piece(i);
    return s + tail;
}

const std::string kData = "<PRESET><Preset_Data SHO=\"1\">";
const std::string kEnd = "</Preset_Data></PRESET>";

std::string make_case(int which)
{
    switch (which)
    {
        case 0: // 100 MB of attributes
        {
            std::string s = kData;
            while (s.size() < 100u * 1000 * 1000)
                s += "<PR1 PA=\"75000\" HS=\"0\" PI=\"1\" PJ=\"2\" PK=\"3\" PL=\"4\" PM=\"5\" PU=\"6\"/>";
            return s + kEnd;
        }
        case 1:
            return repeated(
                "<PRESET><Preset_Data", 1000000, [](int i) { return " n" + std::to_string(i) + "=\"1\""; },
                "/></PRESET>");
        case 2:
            return repeated(
                kData, 1000000, [](int) { return std::string("<PR1/>"); }, kEnd);
        case 3:
            return "<PRESET><Preset_Data LP=\"x" +
                   repeated(
                       "", 1850, [](int) { return std::string("&amp;"); }, "\"/></PRESET>");
        case 4:
            return repeated(
                kData, 131000, [](int) { return std::string("<PR1/>"); }, kEnd);
        case 5:
            return repeated(
                "<PRESET><Preset_Data", 20000, [](int i) { return " n" + std::to_string(i) + "=\"1\""; },
                "/></PRESET>");
        case 6:
            return repeated(
                kData, 43000,
                [](int) { return std::string("<X a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\"/>"); },
                kEnd);
        case 7:
            return repeated(
                kData + "<PR1 HS=\"1\"><all_shapes HS=\"1\"><SH0 nos=\"16384\" ST=\"0.0\" SP=\"1.0\" LI=\"0\">", 16384,
                [](int i)
                {
                    return "<S" + std::to_string(i) + " a=\"" + std::to_string(i / 512.0) +
                           "\" b=\"12345.0\" c=\"23456.0\" d=\"34567.0\" e=\"" + std::to_string((i + 1) / 512.0) +
                           "\" f=\"45678.0\"/>";
                },
                "</SH0></all_shapes></PR1>" + kEnd);
        case 8:
            return "<PRESET><Preset_Data LP=\"" + std::string(15u << 20, 'x') + "\"/></PRESET>";
        default:
        {
            const std::string v = "\"" + std::string(40, 'v') + "\"";
            return repeated(
                kData, 43600,
                [&v](int) {
                    return "<X a=" + v + " b=" + v + " c=" + v + " d=" + v + " e=" + v + " f=" + v + " g=" + v +
                           " h=" + v + "/>";
                },
                kEnd);
        }
    }
}

const char* const kNames[] = { "100MB_attributes",
                               "1M_attribute_names",
                               "1M_PR1_elements",
                               "entities_in_a_value",
                               "131000_elements",
                               "20000_attribute_names",
                               "43000_elements_of_8_attributes",
                               "curve_of_16384",
                               "15MiB_value",
                               "43600_elements_of_8_long_attributes" };

void BM_DamagedState(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(kNames[which]);
    KALPAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    const juce::MemoryBlock blob = binary_text(make_case(which));
    for (auto _ : state)
        p.setStateInformation(blob.getData(), static_cast<int>(std::min<size_t>(blob.getSize(), 0x7fffffff)));
    state.counters["state_mb"] = static_cast<double>(blob.getSize()) / 1e6;
}

} // namespace

BENCHMARK(BM_DamagedState)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->Iterations(5);
