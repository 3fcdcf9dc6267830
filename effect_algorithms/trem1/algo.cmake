tessmar_add_algo(ID tremolo1 NS trem1 CLASS Tremolo HEADER trem1/Tremolo.h
  SOURCES trem1/Tremolo.cpp trem1/TremoloDesc.cpp)
