tessmar_add_algo(ID phaser2 NS phase2 CLASS Phaser2 HEADER phase2/Phaser2.h
  SOURCES phase2/Phaser2.cpp phase2/Phaser2Desc.cpp)
