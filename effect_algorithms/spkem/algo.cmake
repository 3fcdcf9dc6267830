tessmar_add_algo(ID spkemu1 NS spkem CLASS SpeakerEmu HEADER spkem/SpeakerEmu.h
  SOURCES spkem/SpeakerEmu.cpp spkem/SpeakerEmuDesc.cpp spkem/BiquadPackSimd.cpp)
