tessmar_add_algo(ID psh1 NS psh1 CLASS PitchShift1 HEADER psh1/PitchShift1.h SOURCES psh1/PitchShift1.cpp psh1/PitchShift1Desc.cpp)
