tessmar_add_algo(ID phaser1 NS phase1 CLASS Phaser HEADER phase1/Phaser.h
  SOURCES phase1/Phaser.cpp phase1/PhaserDesc.cpp phase1/PhasedVoice.cpp)
