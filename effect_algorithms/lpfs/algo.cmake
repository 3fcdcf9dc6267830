tessmar_add_algo(ID lpfs NS lpfs CLASS Squeezer HEADER lpfs/Squeezer.h
  SOURCES lpfs/Squeezer.cpp lpfs/SqueezerDesc.cpp)
