// Texts naming the maker and the product, shared by the frame, the panel and the preset bar.
#pragma once

namespace tessmar::gui
{

// The plug-in's name: the maker's name and the product word.
inline constexpr const char* kPluginName = "TORV Tessmar";
// The maker's web page.
inline constexpr const char* kMakerWebAddress = "https://torv-audio.example/";
// Where users write for help.
inline constexpr const char* kSupportEmail = "support@torv-audio.example";
// The maker's video channel.
inline constexpr const char* kMakerVideoAddress = "https://torv-audio.example/videos/";

} // namespace tessmar::gui
