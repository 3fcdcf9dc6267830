#include "PluginProcessor.h"

#include "platform_paths.h"
#include "preferences.h"

#include "docs/xml_guard.h"

namespace
{

constexpr int kPostPreferenceChanged = 573;

} // namespace

KALPAudioProcessor::KALPAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    _wrapper_kind = wrapperType == wrapperType_AudioUnit ? 3 : 0;
    _host_description = juce::PluginHostType().getHostDescription();

    _get_path_TORV_CURRENT_PLUGIN_Preferences(_prefs_path);
    _opt_fast_animation = tessmar::read_preference(_prefs_path, tessmar::kPrefFastAnimation);
    _opt_midi_preset_switch = tessmar::read_preference(_prefs_path, tessmar::kPrefMidiPresetSwitch);

    _work.setSize(2, _host_block_size);
    _last_callback_ms.store(juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

KALPAudioProcessor::~KALPAudioProcessor()
{
    _destroying.store(true);
}

void KALPAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    EngineOwner::Scope engine(_engine_owner, true);

    // The engine's timing never runs below 44.1 kHz.
    _sample_rate = std::max(sampleRate, 44100.0);
    _host_block_size = samplesPerBlock;
    _ms_per_sample = 1000.0 / _sample_rate;
    _seconds_per_sample = 1.0 / _sample_rate;

    const auto m = static_cast<float>(_ms_per_sample);
    _stop_fade_step = 0.01f * m;    // full transport fade in 100 ms
    _start_fade_step = 0.2f * m;    // 5 ms
    _preset_fade_step = 0.023f * m; // about 43.5 ms

    _latency = 0;
    _work.setSize(2, std::max(samplesPerBlock, 1), false, false, true);
    setLatencySamples(_latency);
    _resync_request = true;
    _last_callback_ms.store(juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

void KALPAudioProcessor::releaseResources() {}

bool KALPAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

void KALPAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/)
{
    const juce::ScopedNoDenormals no_denormals;
    _block_counter.fetch_add(1, std::memory_order_relaxed);
    _last_callback_ms.store(juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    const int n = buffer.getNumSamples();
    const int num_in = getTotalNumInputChannels();
    const int num_out = getTotalNumOutputChannels();
    if (n <= 0)
        return;

    EngineOwner::Scope engine(_engine_owner, false);
    if (!engine.held())
    {
        // Another thread is changing the engine: this block is silent rather than waiting.
        buffer.clear();
        return;
    }

    // A host may exceed the block size it announced; growing here is the rare exception.
    if (_work.getNumSamples() < n)
        _work.setSize(2, n, false, false, true);

    // The work buffer is always stereo: a mono input feeds both sides.
    for (int ch = 0; ch < 2; ++ch)
    {
        const int src = std::min(ch, num_in - 1);
        if (src >= 0)
            _work.copyFrom(ch, 0, buffer, src, 0, n);
        else
            _work.clear(ch, 0, n);
    }

    // The effect tree runs on _work here once the engine is attached.

    for (int ch = 0; ch < num_out && ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom(ch, 0, _work, std::min(ch, 1), 0, n);
}

juce::AudioProcessorEditor* KALPAudioProcessor::createEditor()
{
    // The plug-in's own editor replaces this generic one when it lands.
    return new juce::GenericAudioProcessorEditor(*this);
}

void KALPAudioProcessor::fill_preset_state(juce::XmlElement& root) const
{
    auto* data = root.createNewChildElement("Preset_Data");
    data->setAttribute("SHO", 1);
    if (_editor_height >= 1)
        data->setAttribute("GUIH", _editor_height);
    data->setAttribute("LP", _current_preset_name);
    data->setAttribute("FV", _favourite ? 1 : 0);
    if (_stored_values != nullptr)
        for (auto* child : _stored_values->getChildIterator())
            data->addChildElement(new juce::XmlElement(*child));
}

void KALPAudioProcessor::load_preset_state(const juce::XmlElement& preset_data)
{
    const int height = preset_data.getIntAttribute("GUIH", 0);
    const juce::String name = preset_data.getStringAttribute("LP");
    _favourite = preset_data.getBoolAttribute("FV", false);
    if (height >= 1 && name.length() >= 3)
    {
        _editor_height = height;
        _current_preset_name = name;
    }
    _stored_values = std::make_unique<juce::XmlElement>("Preset_Data");
    for (auto* child : preset_data.getChildIterator())
        _stored_values->addChildElement(new juce::XmlElement(*child));
}

void KALPAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    EngineOwner::Scope engine(_engine_owner, true);
    juce::XmlElement root("PRESET");
    fill_preset_state(root);
    copyXmlToBinary(root, destData);
}

void KALPAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    // Anything but JUCE's wrapper around a "PRESET" element is ignored and the current state stays.
    // The guarded reader refuses documents that would hang or overrun JUCE's XML parser.
    const std::unique_ptr<juce::XmlElement> xml = sgxml::parse_binary_xml(data, static_cast<size_t>(sizeInBytes));
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase("PRESET"))
        return;

    EngineOwner::Scope engine(_engine_owner, true);
    if (const auto* first = xml->getFirstChildElement())
        load_preset_state(*first);
}

bool KALPAudioProcessor::get_TORV_Preference(int index)
{
    const bool on = tessmar::read_preference(_prefs_path, index);
    if (index == tessmar::kPrefMidiPresetSwitch)
        _opt_midi_preset_switch = on;
    return on;
}

void KALPAudioProcessor::set_TORV_Preference(int index, bool on, char* path)
{
    if (tessmar::preference_info(index) == nullptr)
        return;
    tessmar::write_preference(_prefs_path, index, on, path);

    // Report and apply the value now in effect: after a failed write the old file still decides.
    const bool now = tessmar::read_preference(_prefs_path, index);
    ___POST(false, kPostPreferenceChanged, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, index, now ? 1 : 0, 0, nullptr,
            nullptr);
    if (index == tessmar::kPrefMidiPresetSwitch)
        _opt_midi_preset_switch = now;
    else if (index == tessmar::kPrefFastAnimation)
        _opt_fast_animation = now;
    // Index 9 switches waveform computing over the effect tree once the engine is attached.
}
