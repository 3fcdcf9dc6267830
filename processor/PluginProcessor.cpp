#include "PluginProcessor.h"

KALPAudioProcessor::KALPAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

KALPAudioProcessor::~KALPAudioProcessor() = default;

void KALPAudioProcessor::prepareToPlay(double, int) {}
void KALPAudioProcessor::releaseResources() {}

bool KALPAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (out == juce::AudioChannelSet::stereo())
        return in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono();
    if (out == juce::AudioChannelSet::mono())
        return in == juce::AudioChannelSet::mono();
    return false;
}

void KALPAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

void KALPAudioProcessor::getStateInformation(juce::MemoryBlock&) {}
void KALPAudioProcessor::setStateInformation(const void*, int) {}
