tessmar_add_algo(ID dtone1 NS dtone1 CLASS DistTone HEADER dtone1/DistTone.h
  SOURCES dtone1/DistTone.cpp dtone1/DistToneDesc.cpp)
